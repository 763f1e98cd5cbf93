/*
 * Plays a modem behind a port: turns command codes and data into framed replies, with the caller
 * bringing the time on each call. onCommand() first ends a restart that is over, then picks the
 * command set by mode. The handlers act on one stored configuration image, one event log and two
 * separate firmware transfers, local and remote. A restart silences the modem until its time is
 * up, and a firmware version taken earlier becomes current when the application next starts.
 * Replies made while a firmware block is being written wait in a queue that the caller drains,
 * using nextChange() as its timer.
 */
#include "sim/Modem.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <ctime>

#include "base/LittleEndian.h"
#include "link/Frame.h"
#include "sim/Diagnostics.h"
#include "sim/StoredImage.h"

namespace qx::sim {

using base::le16;
using base::le32;
namespace {

// Status bytes of this modem's replies besides 0 (done) and 4 (password required).
constexpr std::uint8_t kStatusMalformed = 1;     // data too short or a wrong length field
constexpr std::uint8_t kStatusBadParameter = 2;  // block index, port, baud rate or firmware length out of range
constexpr std::uint8_t kStatusRejected = 3;      // block seal or CRC wrong, firmware out of sequence or not agreeing
constexpr std::uint8_t kStatusPassword = 4;
constexpr std::uint8_t kReplyUnknown = 255;
constexpr std::uint8_t kStatusUnknownCommand = 254;

// When the log is full the oldest code gives way. At 64 codes a reply, emptying a full log takes
// at least four requests.
constexpr std::size_t kLogCapacity = 256;
constexpr std::size_t kLogCodesPerReply = 64;
constexpr std::string_view kEscape = ";;++b+m=n;";

// The buffer starts ten bytes larger than the data to leave room for the framing, and is then cut
// to the length encodeReplyFrame() returns.
Bytes frame(std::uint8_t code, std::span<const std::uint8_t> data) {
  Bytes out(data.size() + 10);
  out.resize(link::encodeReplyFrame(code, data, out));
  return out;
}

// Lets handlers pass short literal data such as {0}. The span points into the list's temporary
// array, which lives until the call ends, so it must not be kept.
Bytes frame(std::uint8_t code, std::initializer_list<std::uint8_t> data) {
  return frame(code, std::span<const std::uint8_t>(data.begin(), data.size()));
}

template <typename T>
T clampTo(long v, long low, long high) {
  return static_cast<T>(std::clamp(v, low, high));
}

}  // namespace

// m_configStatus is read from m_settings, not from the parameter, which has been moved from by
// then. This relies on m_settings being declared before it in the class.
Modem::Modem(ModemSettings settings, const config::ConfigImage& image, std::uint32_t seed, TimePoint now)
    : m_settings(std::move(settings)),
      m_image(image),
      m_random(seed),
      m_createdAt(now),
      m_startedAt(now),
      m_updatedAt(now),
      m_configStatus(m_settings.configStatus) {
  if (m_settings.resumeOffset) {
    const std::size_t held = *m_settings.resumeOffset;
    const auto& file = m_settings.resumeFile;
    // Copies no more than the file has, then resize() fills up with zeros: an offset of 2048 with
    // a 1000-byte file gives 1000 real bytes and 1048 zeros.
    m_remoteFile.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min(held, file.size())));
    m_remoteFile.resize(held);
    m_resumeOffered = true;
  }
  if (m_settings.startInBootloader) {
    m_mode = ModemMode::Bootloader;
  } else {
    startRunning(now, Diag::PowerOn);
  }
}

// Replies already due go out before the new command is handled, so the order of the commands is
// kept. While restarting or transparent, a command gets no answer at all.
void Modem::onCommand(std::uint8_t code, std::span<const std::uint8_t> data, TimePoint now,
                      std::vector<Bytes>& replies) {
  advance(now);
  releaseReplies(now, replies);
  // Kept from before the dispatch because a handler may change m_mode: the last remote block
  // starts a restart, yet must still count as a block write below.
  const ModemMode mode = m_mode;
  // Taken before m_busyUntil moves, so it equals the time remoteBlock() works out for its restart.
  // With 100 ms per block, blocks arriving at 0, 10 and 20 ms are written at 100, 200 and 300 ms.
  const TimePoint written = blockWrittenAt(now);
  std::vector<Bytes> answers;
  switch (mode) {
    case ModemMode::Application:
      application(code, data, now, answers);
      break;
    case ModemMode::Bootloader:
      bootloader(code, data, now, answers);
      break;
    case ModemMode::Restarting:
    case ModemMode::Transparent:
      break;
  }
  // A firmware block is answered once it is written; whatever comes behind it waits too.
  const bool blockWrite =
      (mode == ModemMode::Bootloader && code == 20) || (mode == ModemMode::Application && code == 209);
  if (blockWrite) {
    m_busyUntil = written;
  }
  // Applies to other commands too: one that arrives during a write is acted on at once, but its
  // answer waits until the write ends.
  const TimePoint due = std::max(now, m_busyUntil);
  for (auto& answer : answers) {
    if (due <= now && m_held.empty()) {
      replies.push_back(std::move(answer));
    } else {
      m_held.push_back({due, std::move(answer)});
    }
  }
}

// Stopping at the first reply not yet due is enough, because replies are queued in the order of
// their due times.
void Modem::releaseReplies(TimePoint now, std::vector<Bytes>& replies) {
  while (!m_held.empty() && m_held.front().due <= now) {
    replies.push_back(std::move(m_held.front().frame));
    m_held.pop_front();
  }
}

TimePoint Modem::blockWrittenAt(TimePoint now) const {
  return std::max(now, m_busyUntil) + m_settings.flashBlockTime;
}

// m_busyUntil stays as it is: a block being written goes on without its link, and answers in a new
// session still wait for it.
void Modem::endSession() {
  m_authorised = false;
  m_held.clear();
  if (!m_remoteFile.empty()) {
    m_resumeOffered = true;
  }
}

void Modem::application(std::uint8_t code, std::span<const std::uint8_t> data, TimePoint now,
                        std::vector<Bytes>& replies) {
  switch (code) {
    case 0:
      replies.push_back(frame(0, identification()));
      break;
    // The acknowledgement is made before the restart and still goes out, since restart() leaves
    // replies alone. Only a first data byte of 1 leads to the bootloader; empty data or another
    // value restarts the application.
    case 4:
      replies.push_back(frame(4, {0}));
      restart(!data.empty() && data[0] == 1, now);
      break;
    case 32:
      replies.push_back(frame(32, readBlock(data)));
      break;
    case 33:
      replies.push_back(frame(33, writeBlock(data)));
      break;
    // The reply is status 0, the record's size with the low byte first, then the record. Building
    // the record also brings the log up to date.
    case 34: {
      const auto record = statusRecord(now);
      Bytes reply{0, static_cast<std::uint8_t>(kStatusRecordSize & 0xFFU),
                  static_cast<std::uint8_t>(kStatusRecordSize >> 8)};
      reply.insert(reply.end(), record.begin(), record.end());
      replies.push_back(frame(34, reply));
      break;
    }
    case 37:
      replies.push_back(frame(37, password(data)));
      break;
    case 41:
      replies.push_back(frame(41, logReply(now)));
      break;
    case 52:
      replies.push_back(frame(52, transparent(data)));
      break;
    case 209:
      replies.push_back(frame(209, {remoteBlock(data, now)}));
      break;
    // An unknown command is answered under code 255, not under its own code.
    default:
      replies.push_back(frame(kReplyUnknown, {kStatusUnknownCommand}));
      break;
  }
}

void Modem::bootloader(std::uint8_t code, std::span<const std::uint8_t> data, TimePoint now,
                       std::vector<Bytes>& replies) {
  // Shared by the flashing commands, which answer with their own code and one status byte. The
  // cases with other replies return early.
  std::uint8_t status = 0;
  switch (code) {
    case 0:
      replies.push_back(frame(0, identification()));
      return;
    case 4:
      replies.push_back(frame(4, {0}));
      restart(!data.empty() && data[0] == 1, now);
      return;
    // Accepted at any point, and drops a transfer that was under way. A file already taken whole
    // and its pending version are not touched.
    case 16:
      m_flashStarted = true;
      m_flashLength.reset();
      m_flashHeader.reset();
      m_flashFile.clear();
      break;
    case 18:
      status = flashLength(data);
      break;
    case 19:
      status = flashHeader(data);
      break;
    case 20:
      status = flashBlock(data);
      break;
    case 21:
      status = flashFinish();
      break;
    default:
      replies.push_back(frame(kReplyUnknown, {kStatusUnknownCommand}));
      return;
  }
  replies.push_back(frame(code, {status}));
}

// The file's length, header included. It must agree with a header already given.
std::uint8_t Modem::flashLength(std::span<const std::uint8_t> data) {
  if (!m_flashStarted) {
    return kStatusRejected;
  }
  if (data.size() < 4) {
    return kStatusMalformed;
  }
  const std::uint32_t length = le32(data, 0);
  // Must come before the subtraction below, which is unsigned: a length of 100 would wrap to a
  // huge number and be refused with status 2 instead of 3.
  if (length < kFirmwareHeaderSize) {
    return kStatusRejected;  // no room for the header
  }
  if (length - kFirmwareHeaderSize > kMaxFirmwareImage) {
    return kStatusBadParameter;
  }
  // Length and header may come in either order; whichever comes second is checked against the
  // first.
  if (m_flashHeader && m_flashHeader->fileSize() != length) {
    return kStatusRejected;
  }
  m_flashLength = length;
  return 0;
}

// The header: u16 length 512, then the file's first 512 bytes. It comes before the blocks and
// must be a firmware header whose size agrees with the length given.
std::uint8_t Modem::flashHeader(std::span<const std::uint8_t> data) {
  if (!m_flashStarted) {
    return kStatusRejected;
  }
  if (data.size() < 2 + kFirmwareHeaderSize || le16(data, 0) != kFirmwareHeaderSize) {
    return kStatusMalformed;
  }
  const auto bytes = data.subspan(2, kFirmwareHeaderSize);
  const auto header = parseFirmwareHeader(bytes);
  // A stored file longer than the header means image bytes have arrived, and the assignment below
  // would discard them. Until then the header may be sent again.
  if (!header || m_flashFile.size() > kFirmwareHeaderSize || header->imageSize > kMaxFirmwareImage ||
      (m_flashLength && header->fileSize() != *m_flashLength)) {
    return kStatusRejected;
  }
  m_flashHeader = header;
  // The file now holds exactly 512 bytes, so the first image block is expected at offset 0.
  m_flashFile.assign(bytes.begin(), bytes.end());
  return 0;
}

// An image block: u32 offset in the image, u16 count up to 1024, the bytes. It must come at
// the end of what was received, after the length and the header, and stay within the image.
std::uint8_t Modem::flashBlock(std::span<const std::uint8_t> data) {
  // The size is tested first so that the count at bytes 4 and 5 can be read. Bytes beyond the
  // count are ignored.
  if (data.size() < 6 || le16(data, 4) > 1024 || data.size() < 6 + le16(data, 4)) {
    return kStatusMalformed;
  }
  if (!m_flashStarted || !m_flashLength || !m_flashHeader) {
    return kStatusRejected;
  }
  // Cannot go below zero, since a stored header means its 512 bytes are in the file. With 2560
  // bytes held, the next block must carry offset 2048.
  const std::size_t received = m_flashFile.size() - kFirmwareHeaderSize;
  const std::size_t count = le16(data, 4);
  // An unset refuseImageBlockAt equals no offset, so the comparison then refuses nothing.
  if (le32(data, 0) != received || received + count > m_flashHeader->imageSize ||
      m_settings.refuseImageBlockAt == le32(data, 0)) {
    return kStatusRejected;
  }
  m_flashFile.insert(m_flashFile.end(), data.begin() + 6, data.begin() + 6 + static_cast<std::ptrdiff_t>(count));
  return 0;
}

// The end of the image: the blocks must fill the length, and the image must have the CRC-32
// of its header. The new firmware runs from the next start on; an image that fails is
// dropped, and the bootloader waits for a new start (16).
std::uint8_t Modem::flashFinish() {
  // A refusal here keeps the transfer, so missing blocks can still follow. Only the CRC failure
  // below discards it.
  if (!m_flashStarted || !m_flashLength || !m_flashHeader || m_flashFile.size() != *m_flashLength) {
    return kStatusRejected;
  }
  if (!imageCrcMatches(m_flashFile)) {
    m_flashStarted = false;
    m_flashFile.clear();
    m_flashLength.reset();
    m_flashHeader.reset();
    return kStatusRejected;
  }
  m_flashStarted = false;
  // Read before the header is reset below. The bootloader keeps running; startRunning() takes up
  // the version later, even if another bootloader start comes between.
  m_nextVersion = m_flashHeader->runningVersion();
  m_flashedFile = std::move(m_flashFile);
  m_flashFile.clear();
  m_flashLength.reset();
  m_flashHeader.reset();
  queueDiagnostic(sim::code(Diag::FirmwareReceived));
  return 0;
}

// A remote block: u32 offset in the file, u16 count up to 512, the bytes. It continues the
// file where the received bytes end (which is the resume offset after a cut), or starts it
// anew at offset 0. Once the header is in, it decides the file's size; the last byte makes
// the modem take the file and restart into it.
std::uint8_t Modem::remoteBlock(std::span<const std::uint8_t> data, TimePoint now) {
  if (data.size() < 6 || le16(data, 4) > 512 || data.size() < 6 + le16(data, 4)) {
    return kStatusMalformed;
  }
  const std::uint32_t offset = le32(data, 0);
  // Offset 0 throws away what an earlier update left, so a sender can start over without a
  // separate command.
  if (offset == 0) {
    m_remoteFile.clear();
  } else if (offset != m_remoteFile.size()) {
    return kStatusRejected;
  }
  const auto bytes = data.subspan(6, le16(data, 4));
  m_remoteFile.insert(m_remoteFile.end(), bytes.begin(), bytes.end());
  std::optional<FirmwareHeader> header;
  // Small blocks are accepted unchecked until 512 bytes are in. From then on the header is parsed
  // again with each block, as it is not stored.
  if (m_remoteFile.size() >= kFirmwareHeaderSize) {
    header = parseFirmwareHeader(m_remoteFile);
    if (!header || header->imageSize > kMaxFirmwareImage || m_remoteFile.size() > header->fileSize()) {
      // Takes back only the bytes just appended: a block refused at offset 1024 leaves 1024 bytes,
      // and the sender can go on from there.
      m_remoteFile.resize(offset);
      return kStatusRejected;
    }
  }
  // An accepted block withdraws the offer while the update is moving. endSession() or restart()
  // makes it again if a partial file is left.
  m_resumeOffered = false;
  if (header && m_remoteFile.size() == header->fileSize() && !imageCrcMatches(m_remoteFile)) {
    // The whole file is in, but its image is not the one its header describes: the modem
    // keeps the firmware it runs.
    m_remoteFile.clear();
    return kStatusRejected;
  }
  if (header && m_remoteFile.size() == header->fileSize()) {
    m_nextVersion = header->runningVersion();
    // The partial file must be empty before restart() runs, or the finished update would be
    // offered for resuming. The restart counts from the end of the write, when the reply falls
    // due.
    m_flashedFile = std::move(m_remoteFile);
    m_remoteFile.clear();
    queueDiagnostic(code(Diag::FirmwareReceived));
    restart(false, blockWrittenAt(now));
  }
  return 0;
}

Bytes Modem::identification() const {
  const std::uint8_t mode = m_mode == ModemMode::Bootloader ? 0 : 1;
  return {mode, m_settings.bootloaderVersion, 0, 0, m_settings.deviceType};
}

// The order decides which status wins: a forced status hides a bad index, and a bad index is
// reported before a missing password. With no data there is no index to echo, so 0 is sent.
std::optional<Bytes> Modem::refuseBlockRequest(std::span<const std::uint8_t> data) const {
  if (data.empty()) {
    return Bytes{kStatusMalformed, 0};
  }
  const std::uint8_t index = data[0];
  if (m_configStatus) {
    return Bytes{*m_configStatus, index};
  }
  if (index > 1) {
    return Bytes{kStatusBadParameter, index};
  }
  // Read from the image at each request, so a configuration write that changes the setting takes
  // effect with the next one.
  if (readPasswordRequired(m_image) && !m_authorised) {
    return Bytes{kStatusPassword, index};
  }
  return std::nullopt;
}

Bytes Modem::readBlock(std::span<const std::uint8_t> data) {
  if (auto refused = refuseBlockRequest(data)) {
    return *refused;
  }
  const std::uint8_t index = data[0];
  const config::Block& block = index == 0 ? m_image.block1 : m_image.block2;
  Bytes reply{0, index, static_cast<std::uint8_t>(config::kBlockSize & 0xFFU),
              static_cast<std::uint8_t>(config::kBlockSize >> 8)};
  reply.insert(reply.end(), block.begin(), block.end());
  // Only the second block is logged, so reading both blocks leaves one event rather than two.
  if (index == 1) {
    queueDiagnostic(code(Diag::ConfigurationRead));
  }
  return reply;
}

Bytes Modem::writeBlock(std::span<const std::uint8_t> data) {
  if (auto refused = refuseBlockRequest(data)) {
    return *refused;
  }
  const std::uint8_t index = data[0];
  // The request is the index, a u16 length and the block, hence the three extra bytes.
  if (data.size() < 3 + config::kBlockSize || le16(data, 1) != config::kBlockSize) {
    return {kStatusMalformed, index};
  }
  config::Block block;
  std::copy_n(data.begin() + 3, config::kBlockSize, block.begin());
  // The seal is checked on a copy, so a refused write leaves the stored block as it was. Seals
  // number the blocks from 1, while the index starts at 0.
  if (!blockIsSealed(block, static_cast<std::uint8_t>(index + 1))) {
    return {kStatusRejected, index};
  }
  (index == 0 ? m_image.block1 : m_image.block2) = block;
  if (index == 1) {
    queueDiagnostic(code(Diag::ConfigurationWritten));
  }
  // Runs once per accepted block. After the first of two writes the handler sees the new block
  // beside the old other one.
  if (m_written) {
    m_written(m_image);
  }
  return {0, index};
}

Bytes Modem::password(std::span<const std::uint8_t> data) {
  if (data.size() < 2) {
    return {kStatusMalformed};
  }
  if (le16(data, 0) == readPassword(m_image)) {
    // Holds until restart() or endSession() clears it.
    m_authorised = true;
    queueDiagnostic(code(Diag::PasswordAccepted));
    return {0};
  }
  queueDiagnostic(code(Diag::PasswordRejected));
  return {kStatusMalformed};
}

// Reading empties the log, oldest code first. With 150 codes waiting and none added, three
// requests bring 64, 64 and 22.
Bytes Modem::logReply(TimePoint now) {
  update(now);
  const std::size_t n = std::min(m_log.size(), kLogCodesPerReply);
  Bytes reply{static_cast<std::uint8_t>(n)};
  reply.insert(reply.end(), m_log.begin(), m_log.begin() + static_cast<std::ptrdiff_t>(n));
  m_log.erase(m_log.begin(), m_log.begin() + static_cast<std::ptrdiff_t>(n));
  return reply;
}

Bytes Modem::transparent(std::span<const std::uint8_t> data) {
  if (data.size() < 5) {
    return {kStatusMalformed};
  }
  const std::uint32_t baud = le32(data, 1);
  if (data[0] > 4 || baud < 9600 || baud > 115200) {
    return {kStatusBadParameter};
  }
  // The answer to this command still goes out, but later commands get none until the escape text
  // restarts the modem.
  m_mode = ModemMode::Transparent;
  m_escapeWindow.clear();
  queueDiagnostic(code(Diag::TransparentModeOpened));
  return {0};
}

void Modem::onBytes(std::span<const std::uint8_t> bytes, TimePoint now) {
  if (m_mode != ModemMode::Transparent) {
    return;
  }
  for (std::uint8_t b : bytes) {
    m_escapeWindow.push_back(static_cast<char>(b));
    // Sliding by one byte finds the text at any position, even split over several calls or right
    // after a byte that looks like its beginning.
    if (m_escapeWindow.size() > kEscape.size()) {
      m_escapeWindow.erase(m_escapeWindow.begin());
    }
    if (m_escapeWindow == kEscape) {
      // Bytes behind the escape text are dropped, since the modem is now restarting.
      restart(false, now);
      return;
    }
  }
}

void Modem::restart(bool intoBootloader, TimePoint now) {
  m_mode = ModemMode::Restarting;
  m_restartIntoBootloader = intoBootloader;
  m_restartEnds = now + m_settings.restartTime;
  m_authorised = false;
  // Local flashing must begin again with command 16 after a restart; that command also clears the
  // length, header and bytes left here.
  m_flashStarted = false;
  m_escapeWindow.clear();
  if (!m_remoteFile.empty()) {
    m_resumeOffered = true;  // what came of a remote update is kept in flash
  }
}

void Modem::advance(TimePoint now) {
  if (m_mode != ModemMode::Restarting || now < m_restartEnds) {
    return;
  }
  if (m_restartIntoBootloader) {
    m_mode = ModemMode::Bootloader;
    // Counts from the call that notices the end of the restart, not from m_restartEnds, so a late
    // call shortens the operating time.
    m_startedAt = now;
    queueDiagnostic(code(Diag::BootloaderStarted));
  } else {
    startRunning(now, Diag::RestartedOnCommand);
  }
}

// Looking at the front reply is enough, as none behind it is due earlier.
std::optional<TimePoint> Modem::nextChange() const {
  std::optional<TimePoint> next;
  if (m_mode == ModemMode::Restarting) {
    next = m_restartEnds;
  }
  if (!m_held.empty() && (!next || m_held.front().due < *next)) {
    next = m_held.front().due;
  }
  return next;
}

void Modem::startRunning(TimePoint now, Diag reason) {
  m_mode = ModemMode::Application;
  if (m_nextVersion) {
    m_settings.firmwareVersion = *m_nextVersion;
    m_nextVersion.reset();
  }
  m_startedAt = now;
  // Cleared without logging a loss, so connections are logged as up again once they return.
  m_connectionsUp = {};
  queueDiagnostic(code(reason));
  queueDiagnostic(code(Diag::GsmRegistered));
  queueDiagnostic(code(Diag::GprsAttached));
}

void Modem::queueDiagnostic(std::uint8_t code) {
  // Code 0 is not stored.
  if (code == 0) {
    return;
  }
  if (m_log.size() >= kLogCapacity) {
    m_log.pop_front();
  }
  m_log.push_back(code);
}

void Modem::setReadPassword(std::uint16_t password, bool required) {
  // The qualifier is needed: without it the name would find this member instead of the free
  // function that edits the image.
  sim::setReadPassword(m_image, password, required);
}

// Counts from construction, not from the last restart, so the simulated curves run on across
// restarts.
double Modem::seconds(TimePoint now) const {
  return std::chrono::duration<double>(now - m_createdAt).count();
}

// Both ends are included. All randomness comes from m_random, so the same seed and the same
// sequence of calls give the same values.
int Modem::noise(int spread) {
  return std::uniform_int_distribution<int>(-spread, spread)(m_random);
}

void Modem::update(TimePoint now) {
  advance(now);
  const double elapsed = std::chrono::duration<double>(now - m_updatedAt).count();
  // Moves on before the mode is checked, so time seen here in another mode yields no codes later.
  // A call with an earlier time does not set it back.
  m_updatedAt = std::max(m_updatedAt, now);
  if (m_mode != ModemMode::Application || elapsed < 0) {
    return;
  }
  // The fraction is carried over: at 6 codes a minute, 25 seconds add 2.5, which gives two codes
  // now and leaves 0.5 for the next call.
  m_diagnosticsDue += elapsed / 60.0 * m_settings.diagnosticsPerMinute;
  static constexpr std::array<Diag, 3> kRoutine = {Diag::TimeSynchronised, Diag::ConnectionCheckPassed,
                                                   Diag::ModbusNoResponse};
  while (m_diagnosticsDue >= 1.0) {
    m_diagnosticsDue -= 1.0;
    queueDiagnostic(code(kRoutine[std::uniform_int_distribution<std::size_t>(0, kRoutine.size() - 1)(m_random)]));
  }
}

std::array<std::uint8_t, kStatusRecordSize> Modem::statusRecord(TimePoint now) {
  update(now);
  return encodeStatusRecord(statusFields(now));
}

// Not a pure query: it draws random numbers and logs changes of signal and connections since the
// previous record. A change that comes and goes between two records is not logged.
StatusFields Modem::statusFields(TimePoint now) {
  const double t = seconds(now);
  const double running = std::chrono::duration<double>(now - m_startedAt).count();
  const auto& b1 = m_image.block1;
  const auto& b2 = m_image.block2;
  StatusFields f;
  f.deviceId = static_cast<std::uint16_t>(b1[kDeviceNumberOffset] + 256U * b1[kDeviceNumberOffset + 1]);
  f.imei = m_settings.imei;
  f.deviceType = m_settings.deviceType;
  f.firmwareVersion = m_settings.firmwareVersion;
  if (m_resumeOffered) {
    f.resumeOffset = static_cast<std::uint32_t>(m_remoteFile.size());
    const auto header = parseFirmwareHeader(m_remoteFile);
    // 2560 bytes of a 10240-byte file give 25. Without a readable header the total is unknown, so
    // 0 is sent.
    f.resumePercent =
        header ? static_cast<std::uint8_t>(std::min<std::uint64_t>(100, m_remoteFile.size() * 100 / header->fileSize()))
               : 0;
  }

  // Ranges from 13 to 23, so only a fixed signal can fall below the low limit of 8 or lose the
  // network at 0. The noise is drawn even when the signal is fixed.
  const long drifting = std::lround(18 + 4 * std::sin(t / 45)) + noise(1);
  f.signalQuality = clampTo<std::uint8_t>(m_settings.signal ? *m_settings.signal : drifting, 0, 31);
  const bool registered = f.signalQuality > 0;
  f.gsmRegistration = registered ? 1 : 2;
  f.gprsRegistration = registered ? 1 : 0;
  const bool low = f.signalQuality < 8;
  // Logs the fall, not the state: 10, 5, 4 gives one code, and the signal must reach 8 again
  // before another.
  if (low && !m_signalLow) {
    queueDiagnostic(code(Diag::LowSignal));
  }
  m_signalLow = low;

  const std::time_t clock =
      static_cast<std::time_t>(m_settings.networkTimeAtStart.value_or(0) + static_cast<std::int64_t>(t));
  std::tm utc{};
  gmtime_r(&clock, &utc);
  // tm_year counts from 1900 and tm_mon from 0, hence the additions.
  f.networkTime = {static_cast<std::uint16_t>(utc.tm_year + 1900), static_cast<std::uint8_t>(utc.tm_mon + 1),
                   static_cast<std::uint8_t>(utc.tm_mday),         static_cast<std::uint8_t>(utc.tm_hour),
                   static_cast<std::uint8_t>(utc.tm_min),          static_cast<std::uint8_t>(utc.tm_sec)};
  f.operatingSeconds = static_cast<std::uint32_t>(running);
  // Bits 4 and 5 of the flags, shifted to 1..4: flags of 0x10 give 2.
  f.simIndicator = static_cast<std::uint8_t>(((b1[kAccessFlagsOffset] >> 4) & 0x03U) + 1);

  // Connections come up one after another a few seconds after start, while the network is there.
  for (std::size_t i = 0; i < 3; ++i) {
    const bool enabled = (b1[kFirstConnectionOffset + kConnectionRecordSize * i] & 0x01U) != 0;
    // The three connections are due 3, 4 and 5 seconds after the start. Losing the network takes
    // all of them down at once.
    const bool up = enabled && registered && running >= 3.0 + static_cast<double>(i);
    if (up != m_connectionsUp[i]) {
      // Relies on the codes for connections 2 and 3 following directly after those for connection
      // 1, both for up and for lost.
      queueDiagnostic(static_cast<std::uint8_t>((up ? code(Diag::Connection1Up) : code(Diag::Connection1Lost)) + i));
    }
    m_connectionsUp[i] = up;
  }
  f.connectionsUp = m_connectionsUp;

  f.temperature = clampTo<std::int8_t>(std::lround(27 + 3 * std::sin(t / 600)), -128, 127);
  f.supplyMillivolts = clampTo<std::uint16_t>(std::lround(12000 + 150 * std::sin(t / 120)) + noise(20), 0, 65535);
  for (std::size_t n = 0; n < 2; ++n) {
    const std::size_t at = kFirstInputOffset + kInputRecordSize * n;
    const unsigned type = b1[at] & 0x0FU;
    f.inputKinds[n] = static_cast<std::uint8_t>(type);
    long value = 0;
    if (type == 1) {
      value = std::lround(4000 + 1500 * std::sin(t / 30 + static_cast<double>(n))) + noise(10);
    } else if (type == 2) {
      value = 50 + noise(1);
    }
    // Set inputs replace only the value; the kind still comes from the configuration.
    f.inputValues[n] = m_inputs ? (*m_inputs)[n] : clampTo<std::uint16_t>(value, 0, 65535);
  }

  const bool engineOn = (b2[kModbusSwitchOffset] & 0x01U) != 0;
  for (std::size_t i = 0; i < kModbusEntries; ++i) {
    const std::size_t at = kFirstModbusEntryOffset + kModbusEntrySize * i;
    // A zero in the entry's third byte marks it as unused, and its value keeps its defaults.
    if (!engineOn || b2[at + 2] == 0) {
      continue;  // "not shown"
    }
    const bool wide = (b2[at] & 0x03U) != 0;
    const unsigned type = (b2[at] >> 4) & 0x03U;
    const double wave = std::sin(t / 20 + static_cast<double>(i));
    ModbusValue& v = f.modbus[i];
    if (type == 2) {
      v.flags = 0x08;
      v.value = std::bit_cast<std::uint32_t>(static_cast<float>(20 + 5 * wave));
    } else if (type == 0) {
      v.flags = wide ? 0x00 : 0x02;
      // The 16-bit value passes through uint16_t to keep the upper half zero: -300 becomes
      // 0x0000FED4, not 0xFFFFFED4.
      v.value = wide ? static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(100000 * wave)))
                     : static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(300 * wave)));
    } else {
      v.flags = wide ? 0x04 : 0x06;
      // Types 1 and 3 both land here. The waves stay positive, 50000 to 150000 or 500 to 1500, so
      // the unsigned cast loses nothing.
      v.value = static_cast<std::uint32_t>(wide ? std::lround(100000 + 50000 * wave) : std::lround(1000 + 500 * wave));
    }
    // Now and then a slave misses a poll and its value is no longer current.
    if (std::uniform_int_distribution<int>(0, 99)(m_random) >= 3) {
      // Set in 97 of 100 draws on average; without it the value is still sent, only not marked as
      // current.
      v.flags |= 0x10;
    }
  }
  return f;
}

}  // namespace qx::sim
