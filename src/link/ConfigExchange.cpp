/*
 * Moves the modem's two configuration blocks as a chain in which a good reply sends the next
 * request, and handles the password question that may interrupt it. The steps share m_transfer:
 * start() fills it once the operation slot is taken, the reply handlers advance it, and finish()
 * clears it and fires the result. A write sends block 1, then block 2, and with verifyWrites reads
 * both back. A request that cannot leave ends the transfer inside request(), so code after that
 * call must check m_transfer before using it.
 */
#include "link/ConfigExchange.h"

#include <algorithm>

#include "link/Commands.h"

namespace qx::link {
namespace {

constexpr std::uint8_t kStatusOk = 0;
constexpr std::uint8_t kStatusPassword = 4;
constexpr std::uint8_t kStatusNothingToDo = 5;

// Reads a number sent low byte first; a byte past the end of the reply counts as zero. Bytes 0 and
// 2 give 0 | 2 << 8 = 512.
std::uint16_t u16At(std::span<const std::uint8_t> d, std::size_t offset) {
  const auto byte = [&d](std::size_t i) { return i < d.size() ? d[i] : std::uint8_t{0}; };
  return static_cast<std::uint16_t>(byte(offset) | (byte(offset + 1) << 8));
}

}  // namespace

ConfigExchange::ConfigExchange(Link& link, config::ConfigImage& image, const shell::Settings& settings,
                               OperationSlot& slot)
    : m_link(link), m_image(image), m_settings(settings), m_slot(slot) {}

std::vector<std::uint8_t> ConfigExchange::writeMessage(std::uint8_t index, const config::Block& block) {
  std::vector<std::uint8_t> message;
  message.reserve(3 + block.size());
  message.push_back(index);
  message.push_back(static_cast<std::uint8_t>(config::kBlockSize & 0xFF));
  message.push_back(static_cast<std::uint8_t>(config::kBlockSize >> 8));
  message.insert(message.end(), block.begin(), block.end());
  return message;
}

// The handlers read d[0] without a check because the protocol table asks for at least one data
// byte in these replies and the dispatcher drops shorter ones. They capture this, so the exchange
// must outlive their use by the router.
void ConfigExchange::registerReplies(ReplyRouter& router) {
  router.route(kCmdReadBlock, [this](std::span<const std::uint8_t> d) { readReply(d); });
  router.route(kCmdWriteBlock, [this](std::span<const std::uint8_t> d) { writeReply(d); });
  router.route(kCmdPassword, [this](std::span<const std::uint8_t> d) {
    GetPassword(d[0] == kStatusOk ? PasswordKind::Accepted : PasswordKind::Refused);
  });
}

bool ConfigExchange::start(DeviceOperation operation, const config::ConfigImage& blocks) {
  // A busy slot is reported without touching m_transfer, so a transfer already running goes on
  // undisturbed.
  if (!m_slot.acquire(operation)) {
    finished.fire(OperationResult{operation, Outcome::Busy});
    return false;
  }
  m_transfer = Transfer{operation, m_link.remoteMode() ? kRemoteTicks : kTransferTicks, blocks};
  m_remotePending = m_link.remoteMode();
  step.fire(ExchangeStep::Started, operation);
  return true;
}

void ConfigExchange::finish(DeviceOperation operation, Outcome outcome, std::uint8_t status, bool stored) {
  // The flags are worked out before m_transfer is cleared, since they come from it. A write whose
  // block 1 was acknowledged and whose block 2 was refused is partial; one that timed out before
  // that acknowledgement is unconfirmed instead.
  const bool partial = outcome != Outcome::Completed && m_transfer && m_transfer->block1Taken && !m_transfer->verifying;
  // No answer to block 1 (none in time, or the link gone with it) says nothing of whether
  // the modem stored it.
  const bool unconfirmed = (outcome == Outcome::TimedOut || outcome == Outcome::LinkLost) && m_transfer &&
                           m_transfer->block1Sent && !m_transfer->block1Taken;
  const bool verified = outcome == Outcome::Completed && m_transfer && m_transfer->verifying;
  const std::uint8_t differing = m_transfer ? m_transfer->differing : 0;
  if (m_transfer) {
    m_slot.release(m_transfer->operation);
  }
  // Slot and transfer are given up before finished fires, so a listener that starts the next
  // operation finds both free.
  m_transfer.reset();
  m_remotePending = false;
  m_awaitingImei = false;
  OperationResult result{operation, outcome, status, stored, partial, verified, differing};
  result.block1Unconfirmed = unconfirmed;
  finished.fire(result);
}

void ConfigExchange::finishUnverified() {
  // Cleared first because finish() reports a completed transfer that is still verifying as
  // verified.
  m_transfer->verifying = false;
  finish(DeviceOperation::Write, Outcome::Completed);
}

void ConfigExchange::endTransfer(Outcome outcome) {
  if (m_transfer->verifying) {
    finishUnverified();
  } else {
    finish(m_transfer->operation, outcome);
  }
}

void ConfigExchange::ReadFromDevice() {
  if (start(DeviceOperation::Read, {})) {
    request(kCmdReadBlock, {0});
  }
}

void ConfigExchange::compareRead() {
  if (start(DeviceOperation::CompareRead, {})) {
    request(kCmdReadBlock, {0});
  }
}

void ConfigExchange::LoadToDevice() {
  if (hooks.encodeImage && !hooks.encodeImage()) {
    return;
  }
  writeBlocks(m_image);
  if (hooks.autoSendConfig && hooks.autoSendConfig() && hooks.cloudUpload) {
    hooks.cloudUpload();
  }
}

void ConfigExchange::writeBlocks(const config::ConfigImage& blocks) {
  // Block 1 counts as sent only once it left: a write that could not send it changed nothing.
  if (start(DeviceOperation::Write, blocks) && request(kCmdWriteBlock, writeMessage(0, blocks.block1)) && m_transfer) {
    m_transfer->block1Sent = true;
  }
}

bool ConfigExchange::request(std::uint8_t code, std::span<const std::uint8_t> data) {
  if (Link::sent(m_link.SendCommand(code, data))) {
    return true;
  }
  // A failed write has already ended the transfer through the lost link.
  if (m_transfer) {
    endTransfer(Outcome::LinkLost);
  }
  return false;
}

void ConfigExchange::tick200ms() {
  // The count covers the whole transfer, not one reply: block 2 gets what block 1 left over, and
  // only the read-back starts a new count. From 15, the fifteenth tick ends it.
  if (m_transfer && --m_transfer->ticksLeft <= 0) {
    endTransfer(Outcome::TimedOut);
  }
}

void ConfigExchange::linkLost() {
  m_modbusTableKnown = false;
  if (m_transfer) {
    endTransfer(Outcome::LinkLost);
  }
}

void ConfigExchange::copyBlock(std::span<const std::uint8_t> d, config::Block& block) {
  // The reply holds the status, the block index, the length in two bytes and then the data from
  // offset 4. The count copied is the least of the claimed length, the block size and the bytes
  // present: a claim of 512 with 104 bytes in d copies 100, and the rest of block keeps what it
  // held.
  std::size_t length = u16At(d, 2);
  if (length > config::kBlockSize) {
    step.fire(ExchangeStep::BlockTooLong, DeviceOperation::Read);
    length = config::kBlockSize;
  }
  const std::size_t held = d.size() > 4 ? d.size() - 4 : 0;
  length = std::min(length, held);
  std::copy_n(d.begin() + 4, length, block.begin());
}

void ConfigExchange::verifyReply(std::span<const std::uint8_t> d) {
  const int index = d.size() > 1 ? d[1] : -1;
  if (d[0] != kStatusOk || (index != 0 && index != 1)) {
    finishUnverified();
    return;
  }
  config::Block back{};
  copyBlock(d, back);
  // The claimed length is compared too, because copyBlock() cuts an overlong block to size and the
  // cut copy could still match.
  const bool differs =
      u16At(d, 2) != config::kBlockSize || back != (index == 0 ? m_transfer->blocks.block1 : m_transfer->blocks.block2);
  if (differs) {
    // The value 1 marks block 1 and 2 marks block 2, so both differing gives 3. A difference in
    // block 1 does not stop the read-back, so that the result can name both.
    m_transfer->differing = static_cast<std::uint8_t>(m_transfer->differing | (index == 0 ? 1U : 2U));
  }
  if (index == 0) {
    request(kCmdReadBlock, {1});
  } else {
    finish(DeviceOperation::Write, m_transfer->differing != 0 ? Outcome::VerifyMismatch : Outcome::Completed);
  }
}

void ConfigExchange::compareReply(std::span<const std::uint8_t> d) {
  const int index = d.size() > 1 ? d[1] : -1;
  if (index == 0) {
    copyBlock(d, m_transfer->blocks.block1);
    request(kCmdReadBlock, {1});
  } else if (index == 1) {
    copyBlock(d, m_transfer->blocks.block2);
    // Replaced only when both blocks are in, so an unfinished compare read leaves the earlier
    // image whole; and before finish(), which discards the transfer's copy and tells the
    // listeners.
    m_compared = m_transfer->blocks;
    finish(DeviceOperation::CompareRead, Outcome::Completed);
  } else {
    finish(DeviceOperation::CompareRead, Outcome::UnknownBlock);
  }
}

bool ConfigExchange::belongsToTransfer(std::uint8_t code) const {
  // A reply that comes after its operation ended (a time-out, the link lost) while another
  // kind of transfer runs is not that transfer's: taken, it would end it as the other kind
  // or change the image under it. With nothing running it is taken as it always was.
  if (!m_transfer) {
    return true;
  }
  // During the read-back a write counts as reading: reply 32 is its own and a late reply 33 is
  // dropped.
  const bool writing = m_transfer->operation == DeviceOperation::Write && !m_transfer->verifying;
  return code == kCmdWriteBlock ? writing : !writing;
}

void ConfigExchange::readReply(std::span<const std::uint8_t> d) {
  if (!belongsToTransfer(kCmdReadBlock)) {
    return;
  }
  if (m_transfer && m_transfer->verifying) {
    verifyReply(d);
    return;
  }
  const DeviceOperation operation = m_transfer && m_transfer->operation == DeviceOperation::CompareRead
                                        ? DeviceOperation::CompareRead
                                        : DeviceOperation::Read;
  if (operation == DeviceOperation::CompareRead && d[0] == kStatusOk) {
    compareReply(d);
    return;
  }
  const std::uint8_t status = d[0];
  if (status == kStatusOk) {
    step.fire(ExchangeStep::BlockArrived, DeviceOperation::Read);
    const int index = d.size() > 1 ? d[1] : -1;
    if (index == 0) {
      copyBlock(d, m_image.block1);
      if (hooks.Read_config) {
        hooks.Read_config();
      }
      request(kCmdReadBlock, {1});
    } else if (index == 1) {
      copyBlock(d, m_image.block2);
      if (hooks.Read_config2) {
        hooks.Read_config2();
      }
      m_modbusTableKnown = true;
      finish(DeviceOperation::Read, Outcome::Completed);
    } else {
      finish(DeviceOperation::Read, Outcome::UnknownBlock);
    }
  } else if (status == kStatusPassword) {
    GetPassword(PasswordKind::Asked);
  } else if (status == kStatusNothingToDo) {
    finish(operation, Outcome::EndedWithoutData, status);
  } else {
    finish(operation, Outcome::Refused, status);
  }
}

void ConfigExchange::writeReply(std::span<const std::uint8_t> d) {
  if (!belongsToTransfer(kCmdWriteBlock)) {
    return;
  }
  const std::uint8_t status = d[0];
  if (status == kStatusOk) {
    const int index = d.size() > 1 ? d[1] : -1;
    if (index == 0 && m_transfer && m_transfer->operation == DeviceOperation::Write) {
      // Set before block 2 is sent: if that request cannot leave, finish() must already know that
      // the modem took block 1.
      m_transfer->block1Taken = true;
      request(kCmdWriteBlock, writeMessage(1, m_transfer->blocks.block2));
    } else if (index == 1 && m_transfer && m_transfer->operation == DeviceOperation::Write) {
      m_modbusTableKnown = true;
      if (verifyWrites && m_transfer && m_transfer->operation == DeviceOperation::Write) {
        // Read back what the modem now holds, in a transfer's own time.
        m_transfer->verifying = true;
        m_transfer->ticksLeft = m_link.remoteMode() ? kRemoteTicks : kTransferTicks;
        request(kCmdReadBlock, {0});
      } else {
        finish(DeviceOperation::Write, Outcome::Completed);
      }
    }
  } else if (status == kStatusPassword) {
    GetPassword(PasswordKind::Asked);
  } else if (status == kStatusNothingToDo) {
    finish(DeviceOperation::Write, Outcome::EndedWithoutData, status);
  } else {
    finish(DeviceOperation::Write, Outcome::Refused, status);
  }
}

void ConfigExchange::sendPassword(std::uint16_t password) {
  // A refusal that follows then counts against the typed password and does not bar the stored one.
  m_storedPasswordPending = false;
  sendPasswordRequest(password);
}

void ConfigExchange::sendPasswordRequest(std::uint16_t password) {
  // Noted beforehand because a failed request ends a running transfer and reports it; asking
  // afterwards would add a second result for the password.
  const bool transfer = m_transfer.has_value();
  if (request(kCmdPassword, {static_cast<std::uint8_t>(password & 0xFFU), static_cast<std::uint8_t>(password >> 8)})) {
    return;
  }
  m_storedPasswordPending = false;
  if (!transfer) {
    finish(DeviceOperation::Password, Outcome::LinkLost);
  }
}

void ConfigExchange::statusArrived() {
  if (m_awaitingImei && m_transfer) {
    GetPassword(PasswordKind::Asked);
  }
}

void ConfigExchange::GetPassword(PasswordKind kind) {
  const DeviceOperation operation = m_transfer ? m_transfer->operation : DeviceOperation::Password;
  if (kind == PasswordKind::Refused) {
    const bool stored = m_storedPasswordPending;
    m_storedPasswordPending = false;
    if (stored) {
      // A stored password the modem refused is not tried again: the next request asks.
      m_refusedStoredPasswords.insert(m_storedPasswordSent);
    }
    finish(operation, Outcome::PasswordRefused, 0, stored);
    return;
  }
  if (kind == PasswordKind::Accepted) {
    m_storedPasswordPending = false;
    // A transfer that waited for a stored password is taken up again by the repeat that
    // follows: it gives the slot back for it.
    if (m_transfer) {
      // Done here and not through finish(), which would report a result for an operation that is
      // about to be repeated.
      m_slot.release(m_transfer->operation);
      m_transfer.reset();
      m_remotePending = false;
    }
    step.fire(ExchangeStep::PasswordAccepted, DeviceOperation::Password);
    return;
  }
  const std::string imei = hooks.imei ? hooks.imei() : std::string();
  if (imei.empty() && m_transfer && hooks.requestStatus && !m_awaitingImei && m_settings.HasStoredPasswords()) {
    // Once per question: a status that brings no IMEI leaves the user to be asked.
    m_awaitingImei = true;
    // The transfer stays alive while the status is awaited and its time runs on, so a status that
    // does not come ends in a time-out.
    hooks.requestStatus();
    return;
  }
  m_awaitingImei = false;
  const auto stored =
      static_cast<std::uint16_t>(static_cast<std::uint32_t>(m_settings.ReadStoredPassword(imei)) & 0xFFFFU);
  const std::pair<std::string, std::uint16_t> candidate{imei, stored};
  // Zero counts as no stored password. Refusals are kept by IMEI and value, so a different
  // password stored later for the same modem is still tried.
  if (stored != 0 && m_refusedStoredPasswords.count(candidate) == 0) {
    m_storedPasswordPending = true;
    m_storedPasswordSent = candidate;
    sendPasswordRequest(stored);
    return;
  }
  m_storedPasswordPending = false;
  // The operation waits for the user: its own time no longer runs.
  finish(operation, Outcome::PasswordRequired);
}

}  // namespace qx::link
