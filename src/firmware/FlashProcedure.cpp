#include "firmware/FlashProcedure.h"

#include <algorithm>
#include <vector>

#include "base/LittleEndian.h"
#include "link/Commands.h"

namespace qx::firmware {
namespace {

constexpr std::uint8_t kStatusOk = 0;
constexpr std::uint8_t kResetToBootloader = 1;
constexpr std::uint8_t kResetToApplication = 0;

// A block command: offset, count, bytes.
std::vector<std::uint8_t> blockMessage(std::uint32_t offset, std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> out;
  out.reserve(bytes.size() + 6);
  base::appendLe32(out, offset);
  base::appendLe16(out, static_cast<std::uint32_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

}  // namespace

FlashProcedure::FlashProcedure(link::Link& link) : m_link(link) {}

void FlashProcedure::registerReplies(link::ReplyRouter& router) {
  for (const std::uint8_t code :
       {link::kCmdFlashBegin, link::kCmdImageLength, link::kCmdImageHeader, link::kCmdImageBlock, link::kCmdImageEnd}) {
    router.route(code, [this, code](std::span<const std::uint8_t> d) { localReply(code, d); });
  }
  router.route(link::kCmdRemoteImageBlock, [this](std::span<const std::uint8_t> d) { remoteReply(d); });
}

std::uint64_t FlashProcedure::total() const {
  if (!m_file) {
    return 0;
  }
  return m_stage == FlashStage::Remote ? std::uint64_t{m_file->image_size} + kHeaderSize : m_file->image_size;
}

std::uint64_t FlashProcedure::done() const {
  return m_offset;
}

void FlashProcedure::setRunning(bool running) {
  if (m_running == running) {
    return;
  }
  m_running = running;
  runningChanged.fire(running);
}

void FlashProcedure::end(FlashOutcome outcome, std::uint8_t status, bool byWatchdog) {
  FlashResult result;
  result.outcome = outcome;
  result.stage = m_stage;
  result.code = m_code;
  result.status = status;
  result.watchdogEnded = byWatchdog;
  result.bytesSent = done();
  result.total = total();
  if (m_file) {
    result.version = m_file->versionText();
  }
  // A bootloader that still answers an image the watchdog gave up on takes it on.
  m_lateAnswersTaken =
      m_stage == FlashStage::Transferring && (outcome == FlashOutcome::Abandoned || outcome == FlashOutcome::LinkLost);
  m_stage = FlashStage::Idle;
  m_restartSeconds = 0;
  m_linkLostInImage = false;
  m_watchdog = 0;
  if (outcome == FlashOutcome::Completed) {
    m_file.reset();
  }
  setRunning(false);
  finished.fire(result);
}

bool FlashProcedure::send(std::uint8_t code, std::span<const std::uint8_t> data, std::size_t advance) {
  m_code = code;
  m_watchdog = m_stage == FlashStage::Remote ? kRemoteWatchdog : kLocalWatchdog;
  if (!link::Link::sent(m_link.SendCommand(code, data))) {
    // Nothing can reach the modem: waiting for the watchdog would tell nothing more.
    end(FlashOutcome::LinkLost);
    return false;
  }
  m_offset += static_cast<std::uint32_t>(advance);
  step.fire(FlashStep{m_stage, code, done(), total()});
  return true;
}

void FlashProcedure::start(std::optional<FirmwareFile> file) {
  if (!mayBegin()) {
    FlashResult busy;
    busy.outcome = FlashOutcome::Busy;
    finished.fire(busy);
    return;
  }
  if (!file) {
    m_file.reset();
    m_stage = FlashStage::Idle;
    setRunning(true);
    end(FlashOutcome::NoFile);
    return;
  }
  m_file = std::move(file);
  m_code = 0;
  m_offset = 0;
  m_linkLostInImage = false;
  m_lateAnswersTaken = false;
  m_expectedVersion.reset();
  m_stage = remoteLink() ? FlashStage::Remote : FlashStage::Restarting;
  setRunning(true);
  // What cannot be sent whole is not begun: the modem keeps what it runs.
  if (!m_file->complete()) {
    end(FlashOutcome::FileIncomplete);
    return;
  }
  if (m_stage == FlashStage::Remote) {
    const ResumeOffer offer = resumeOffer ? resumeOffer() : ResumeOffer{};
    if (offer.offered && acceptResume && acceptResume(offer)) {
      m_offset = offer.offset;
    }
    remoteBlock();
    return;
  }
  if (inBootloader && inBootloader()) {
    beginImage();
    return;
  }
  if (!restart) {
    end(FlashOutcome::NoBootloader);
    return;
  }
  // The procedure goes on when the bootloader identifies itself, if it does so soon.
  m_restartSeconds = 0;
  m_watchdog = 0;
  step.fire(FlashStep{m_stage, 0, 0, total()});
  restart(kResetToBootloader);
}

void FlashProcedure::beginImage() {
  // 16 begins the image anew in the bootloader: the transfer starts at its first byte, also
  // when a flash that lost the modem on the way resumes here.
  m_offset = 0;
  m_stage = FlashStage::Transferring;
  m_linkLostInImage = false;
  send(link::kCmdFlashBegin);
}

void FlashProcedure::bootloaderIdentified() {
  if (m_running && m_stage != FlashStage::Remote && m_file) {
    beginImage();
  }
}

void FlashProcedure::localReply(std::uint8_t code, std::span<const std::uint8_t> d) {
  if (!m_running) {
    if (!m_lateAnswersTaken || !m_file) {
      return;
    }
    // The bootloader answers an image the watchdog gave up on: the transfer goes on (or
    // ends with the bootloader's refusal).
    m_lateAnswersTaken = false;
    m_stage = FlashStage::Transferring;
    setRunning(true);
  }
  if (m_stage != FlashStage::Transferring || !m_file) {
    return;
  }
  if (d[0] != kStatusOk) {
    m_code = code;
    end(FlashOutcome::Refused, d[0]);
    return;
  }
  switch (code) {
    case link::kCmdFlashBegin: {
      std::vector<std::uint8_t> length;
      base::appendLe32(length, static_cast<std::uint32_t>(std::uint64_t{m_file->image_size} + kHeaderSize));
      send(link::kCmdImageLength, length);
      break;
    }
    case link::kCmdImageLength: {
      std::vector<std::uint8_t> header = {0x00, 0x02};
      const auto h = m_file->header();
      header.insert(header.end(), h.begin(), h.end());
      send(link::kCmdImageHeader, header);
      break;
    }
    case link::kCmdImageHeader:
    case link::kCmdImageBlock:
      if (m_offset < m_file->image_size) {
        localBlock();
      } else {
        send(link::kCmdImageEnd);
      }
      break;
    case link::kCmdImageEnd:
      m_expectedVersion = m_file->versionText();
      m_code = code;
      end(FlashOutcome::Completed);
      if (restart) {
        restart(kResetToApplication);
      }
      break;
    default:
      break;
  }
}

void FlashProcedure::localBlock() {
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(kLocalBlock, std::uint64_t{m_file->image_size} - m_offset));
  const auto bytes = m_file->slice(std::uint64_t{m_offset} + kHeaderSize, wanted);
  if (bytes.empty()) {
    // The file ends before its stated size: no empty block, and never the end command.
    end(FlashOutcome::FileIncomplete);
    return;
  }
  send(link::kCmdImageBlock, blockMessage(m_offset, bytes), bytes.size());
}

void FlashProcedure::remoteBlock() {
  const std::uint64_t whole = total();
  if (m_offset >= whole) {
    end(FlashOutcome::Completed);
    return;
  }
  const auto bytes =
      m_file->slice(m_offset, static_cast<std::size_t>(std::min<std::uint64_t>(kRemoteBlock, whole - m_offset)));
  if (bytes.empty()) {
    end(FlashOutcome::FileIncomplete);
    return;
  }
  send(link::kCmdRemoteImageBlock, blockMessage(m_offset, bytes), bytes.size());
}

void FlashProcedure::remoteReply(std::span<const std::uint8_t> d) {
  if (!m_running || m_stage != FlashStage::Remote) {
    return;
  }
  if (d[0] != kStatusOk) {
    m_code = link::kCmdRemoteImageBlock;
    end(FlashOutcome::Refused, d[0]);
    return;
  }
  remoteBlock();
}

void FlashProcedure::watchdogTick() {
  if (m_running && m_stage == FlashStage::Restarting && ++m_restartSeconds >= kRestartWait) {
    end(FlashOutcome::NoBootloader, 0, true);
    return;
  }
  if (m_watchdog != 0 && m_running && --m_watchdog == 0) {
    end(m_linkLostInImage ? FlashOutcome::LinkLost : FlashOutcome::Abandoned, 0, true);
  }
}

void FlashProcedure::linkLost() {
  // The restart into the bootloader takes the port away by itself; only a loss while the
  // image goes is one.
  if (m_running && m_stage == FlashStage::Transferring) {
    m_linkLostInImage = true;
  }
}

void FlashProcedure::remoteLinkDropped() {
  m_watchdog = 0;
}

void FlashProcedure::connectionEnded() {
  if (m_running) {
    end(FlashOutcome::LinkLost);
  }
}

void FlashProcedure::modemReturned() {
  // The modem runs its firmware: no bootloader answers an image any more.
  m_lateAnswersTaken = false;
  if (m_running) {
    // It came back in its own firmware before the bootloader took over: nothing was flashed.
    end(FlashOutcome::ModemInFirmware);
  }
}

void FlashProcedure::firmwareReported(const std::string& version) {
  if (!m_expectedVersion) {
    return;
  }
  const std::string expected = *m_expectedVersion;
  m_expectedVersion.reset();
  versionChecked.fire(version == expected, version, expected);
}

}  // namespace qx::firmware
