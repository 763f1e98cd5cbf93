#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/ConfigImage.h"
#include "link/FrameReassembler.h"
#include "sim/Modem.h"
#include "sim/StoredImage.h"
#include "sim/Transport.h"
#include "sim/WireShaper.h"

namespace qx::sim {

// A command frame as the modem received it (checked, without the filler byte).
struct ReceivedFrame {
  std::uint8_t code = 0;
  Bytes data;
  Bytes bytes;
};

struct SimulatorOptions {
  ModemSettings modem;
  WireFaults faults;
  config::ConfigImage image = defaultImage();
  std::optional<std::uint32_t> seed;  // random faults and drift repeat with the same seed
  std::size_t unplugAfterFrames = 0;  // 0: never; otherwise once, after that many frames
  std::chrono::milliseconds replugDelay{2000};
  // The host's bytes reach the modem at this rate, 10 bits a byte, as a UART takes them off
  // a serial line (a pseudo-terminal would hand them over at once); 0: as they come.
  int receiveBaud = 0;
};

// A simulated modem running on its own thread behind a transport. Every public function may
// be called from any thread. The handlers run on the simulator's thread, outside its lock:
// they may call back into it.
class SimulatedModem {
 public:
  using PlugHandler = std::function<void(bool plugged, const std::string& whereOrError)>;
  using FrameHandler = std::function<void(const ReceivedFrame&)>;
  using WrittenHandler = std::function<void(const config::ConfigImage&)>;

  SimulatedModem(SimulatorOptions options, std::unique_ptr<Transport> transport);
  ~SimulatedModem();
  SimulatedModem(const SimulatedModem&) = delete;
  SimulatedModem& operator=(const SimulatedModem&) = delete;

  // A modem on a new pseudo-terminal; linkPath, when given, is kept pointing at its device.
  static std::unique_ptr<SimulatedModem> onPty(SimulatorOptions options, std::string linkPath = {});

  // A GPRS modem that connects to the remote configuration server at host:port, and
  // connects again whenever the connection is refused or lost.
  static std::unique_ptr<SimulatedModem> overTcp(SimulatorOptions options, std::string host, std::string port);

  // Handlers are set before start().
  void onPlugChange(PlugHandler handler) { m_plugHandler = std::move(handler); }
  void onFrame(FrameHandler handler) { m_frameHandler = std::move(handler); }
  void onConfigurationWritten(WrittenHandler handler) { m_writtenHandler = std::move(handler); }

  // Opens the transport and starts the thread; false with a reason when the transport fails
  // (a TCP connection that fails is tried again instead, and reported to the plug handler).
  bool start(std::string& error);
  // Stops the thread and makes the device disappear. Called by the destructor too.
  void stop();

  // Where the configurator finds the modem; empty while it is unplugged.
  [[nodiscard]] std::string devicePath() const;
  [[nodiscard]] bool plugged() const;

  [[nodiscard]] std::vector<ReceivedFrame> receivedFrames() const;
  // Waits until at least count frames were received in all; false on time-out.
  bool waitForFrames(std::size_t count, std::chrono::milliseconds timeout) const;
  void clearReceivedFrames();

  void setSignal(std::optional<int> quality);
  void setInputs(std::optional<std::array<std::uint16_t, 2>> values);
  void queueDiagnostic(std::uint8_t code);
  void setConfigStatus(std::optional<std::uint8_t> status);
  void setReadPassword(std::uint16_t password, bool required);
  void setFaults(const WireFaults& faults);
  [[nodiscard]] config::ConfigImage configuration() const;
  void setConfiguration(const config::ConfigImage& image);
  void restart(bool intoBootloader);
  [[nodiscard]] ModemMode mode() const;
  // The last firmware file the modem took whole (header and image); empty when none.
  [[nodiscard]] Bytes flashedFirmware() const;
  // The device disappears now and comes back after the re-plug delay.
  void unplug();

 private:
  struct Notice {
    enum class Kind { Plug, Frame, Written };
    Kind kind = Kind::Plug;
    bool plugged = false;
    std::string text;
    ReceivedFrame frame;
    config::ConfigImage image;
  };

  void run();
  // One pass over everything due at now; runs under the lock.
  void step(TimePoint now);
  void receive(TimePoint now);
  void pullOut(std::size_t count);
  void plugOut(TimePoint now);
  void plugIn(TimePoint now);
  [[nodiscard]] std::chrono::nanoseconds pollTimeout(TimePoint now) const;
  void wake() const;
  void writeOutbox();

  SimulatorOptions m_options;
  std::unique_ptr<Transport> m_transport;
  PlugHandler m_plugHandler;
  FrameHandler m_frameHandler;
  WrittenHandler m_writtenHandler;

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_framesArrived;
  Modem m_modem;
  WireShaper m_shaper;
  WireShaper m_arrival;  // the host's bytes on their way in, with receiveBaud
  link::FrameReassembler m_reassembler{link::kCommandMarker};
  std::vector<ReceivedFrame> m_frames;
  std::size_t m_frameCount = 0;  // all frames since start, for the unplug fault
  bool m_plugged = false;
  std::string m_where;
  bool m_unplugRequested = false;
  std::optional<TimePoint> m_unplugArmedAt;
  TimePoint m_replugAt{};
  TimePoint m_lastReceived{};
  Bytes m_inbox;                  // bytes read, not yet scanned
  std::vector<Notice> m_notices;  // handed to the handlers outside the lock
  bool m_stopping = false;

  // Owned by the simulator's thread alone.
  Bytes m_outbox;
  std::thread m_thread;
  int m_wakeRead = -1;
  int m_wakeWrite = -1;
};

}  // namespace qx::sim
