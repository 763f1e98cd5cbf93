#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "config/ConfigImage.h"
#include "sim/Diagnostics.h"
#include "sim/FirmwareFile.h"
#include "sim/StatusRecord.h"

namespace qx::sim {

using SimClock = std::chrono::steady_clock;
using TimePoint = SimClock::time_point;
using Bytes = std::vector<std::uint8_t>;

// Who the modem is and how it behaves, independent of the wire.
struct ModemSettings {
  std::string imei = "356938035643809";
  std::uint8_t deviceType = 10;
  std::array<std::uint16_t, 4> firmwareVersion{2, 4, 12, 1};
  std::uint8_t bootloaderVersion = 0x23;  // high four bits major, low four minor
  std::chrono::milliseconds restartTime{3000};
  double diagnosticsPerMinute = 6.0;  // routine codes added to the log besides the events
  bool startInBootloader = false;
  std::optional<std::uint8_t> configStatus;        // answer every configuration read and write with it
  std::optional<int> signal;                       // signal quality held at this value; it drifts when unset
  std::optional<std::int64_t> networkTimeAtStart;  // UTC seconds its clock shows at start; the PC's time when unset
  // Writing one firmware block (command 20, or 209 over GPRS): its reply, and every reply
  // behind it, waits this long.
  std::chrono::milliseconds flashBlockTime{0};
  // For tests: the bootloader refuses the image block (20) at this image offset with status
  // 3, as it refuses a block out of sequence.
  std::optional<std::uint32_t> refuseImageBlockAt;
  // A remote update cut off at this offset can be resumed: the status record offers it.
  std::optional<std::uint32_t> resumeOffset;
  // The file that update carried: its bytes before resumeOffset count as received. Zeros
  // when it is shorter (or empty), and then the header is no firmware header.
  Bytes resumeFile;
};

enum class ModemMode { Application, Bootloader, Restarting, Transparent };

// The device behind the port: answers checked command frames the way the modem's firmware
// (or its bootloader) does. No I/O and no clock of its own; every call brings the time.
class Modem {
 public:
  using WrittenHandler = std::function<void(const config::ConfigImage&)>;

  Modem(ModemSettings settings, const config::ConfigImage& image, std::uint32_t seed, TimePoint now);

  // Acts on one command frame whose CRC and marker were checked; appends the reply frames.
  void onCommand(std::uint8_t code, std::span<const std::uint8_t> data, TimePoint now, std::vector<Bytes>& replies);
  // Every received byte, frame or not: in transparent mode they are watched for the escape text.
  void onBytes(std::span<const std::uint8_t> bytes, TimePoint now);
  // Ends a restart whose silent time is over.
  void advance(TimePoint now);
  // Appends the replies held back while a firmware block was written, as far as due by now.
  void releaseReplies(TimePoint now, std::vector<Bytes>& replies);
  [[nodiscard]] bool holdsReplies() const { return !m_held.empty(); }
  // When advance() or releaseReplies() has something to do, if ever.
  [[nodiscard]] std::optional<TimePoint> nextChange() const;

  [[nodiscard]] ModemMode mode() const { return m_mode; }
  void restart(bool intoBootloader, TimePoint now);
  // The link to the configurator went away: a password given on it no longer counts, and
  // replies still held for it are lost.
  void endSession();

  void setSignal(std::optional<int> quality) { m_settings.signal = quality; }
  void setInputs(std::optional<std::array<std::uint16_t, 2>> values) { m_inputs = values; }
  void queueDiagnostic(std::uint8_t code);
  // Every configuration read and write is answered with this status while it is set.
  void setConfigStatus(std::optional<std::uint8_t> status) { m_configStatus = status; }
  void setReadPassword(std::uint16_t password, bool required);
  void setImage(const config::ConfigImage& image) { m_image = image; }
  [[nodiscard]] const config::ConfigImage& image() const { return m_image; }
  // Called after each accepted configuration write.
  void onConfigurationWritten(WrittenHandler handler) { m_written = std::move(handler); }

  // The status record as a status request at this moment would report it.
  [[nodiscard]] std::array<std::uint8_t, kStatusRecordSize> statusRecord(TimePoint now);
  [[nodiscard]] std::size_t pendingDiagnostics() const { return m_log.size(); }
  // The last firmware file taken whole, locally or remotely (header and image); empty when none.
  [[nodiscard]] const Bytes& flashedFirmware() const { return m_flashedFile; }

 private:
  void application(std::uint8_t code, std::span<const std::uint8_t> data, TimePoint now, std::vector<Bytes>& replies);
  void bootloader(std::uint8_t code, std::span<const std::uint8_t> data, TimePoint now, std::vector<Bytes>& replies);
  Bytes identification() const;
  std::uint8_t flashLength(std::span<const std::uint8_t> data);
  std::uint8_t flashHeader(std::span<const std::uint8_t> data);
  std::uint8_t flashBlock(std::span<const std::uint8_t> data);
  std::uint8_t flashFinish();
  std::uint8_t remoteBlock(std::span<const std::uint8_t> data, TimePoint now);
  // When a firmware block that arrives now is written: after the one being written, if any.
  [[nodiscard]] TimePoint blockWrittenAt(TimePoint now) const;
  Bytes readBlock(std::span<const std::uint8_t> data);
  Bytes writeBlock(std::span<const std::uint8_t> data);
  // The refusals a read and a write share (no index, forced status, bad index, password
  // gate); nullopt when the request may go on.
  [[nodiscard]] std::optional<Bytes> refuseBlockRequest(std::span<const std::uint8_t> data) const;
  Bytes password(std::span<const std::uint8_t> data);
  Bytes logReply(TimePoint now);
  Bytes transparent(std::span<const std::uint8_t> data);
  void startRunning(TimePoint now, Diag reason);
  // Brings the drifting values and the event log up to the moment now.
  void update(TimePoint now);
  StatusFields statusFields(TimePoint now);
  double seconds(TimePoint now) const;
  int noise(int spread);

  ModemSettings m_settings;
  config::ConfigImage m_image;
  std::mt19937 m_random;
  ModemMode m_mode = ModemMode::Application;
  bool m_restartIntoBootloader = false;
  TimePoint m_restartEnds{};
  TimePoint m_createdAt;
  TimePoint m_startedAt;  // last power-on or restart, for the operating time
  TimePoint m_updatedAt;
  bool m_authorised = false;
  std::optional<std::uint8_t> m_configStatus;
  std::optional<std::array<std::uint16_t, 2>> m_inputs;
  std::deque<std::uint8_t> m_log;
  double m_diagnosticsDue = 0;
  std::array<bool, 3> m_connectionsUp{};
  bool m_signalLow = false;
  std::string m_escapeWindow;
  WrittenHandler m_written;
  // Replies waiting for a firmware block to be written, in the order they were made.
  struct HeldReply {
    TimePoint due;
    Bytes frame;
  };
  std::deque<HeldReply> m_held;
  TimePoint m_busyUntil{};  // the last block written by then
  // Local flashing through the bootloader: the length (18), the header (19), and the file
  // so far, header first, then the blocks (20).
  bool m_flashStarted = false;
  std::optional<std::uint32_t> m_flashLength;
  std::optional<FirmwareHeader> m_flashHeader;
  Bytes m_flashFile;
  // A remote update in the application: the file so far, from its first byte.
  Bytes m_remoteFile;
  bool m_resumeOffered = false;
  // The last file taken whole, and the version it runs from the next start on.
  Bytes m_flashedFile;
  std::optional<std::array<std::uint16_t, 4>> m_nextVersion;
};

}  // namespace qx::sim
