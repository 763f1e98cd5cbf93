// Two modem sessions in one process, driven by interleaved input: operations started on
// either, bytes from either modem in pieces, ticks, a connection lost. Neither may crash,
// every result must answer a start of its own session (a flash the bootloader takes up again
// with a late answer, and a late block reply that comes while nothing runs, are such starts),
// and once their times have run out no operation may still hold either session.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "firmware/FirmwareFile.h"
#include "session/ModemSession.h"

namespace {

using namespace qx;

class Port : public platform::SerialPort {
 public:
  platform::OpenResult open(const std::string&, const platform::SerialSettings&) override {
    m_open = true;
    return {};
  }
  void close() override { m_open = false; }
  [[nodiscard]] bool isOpen() const override { return m_open; }
  int write(std::span<const std::uint8_t> bytes) override { return static_cast<int>(bytes.size()); }
  void setReceiveHandler(ReceiveHandler) override {}
  void setErrorHandler(ErrorHandler) override {}

 private:
  bool m_open = false;
};

// A small firmware file, whole: a header and the image it announces.
firmware::FirmwareFile smallFirmware() {
  firmware::FirmwareFile file;
  file.path = "fw.bin";
  file.hardware_type = 10;
  file.image_size = 1500;
  file.bytes.assign(firmware::kHeaderSize + file.image_size, 0);
  const char magic[] = "ZKFW";
  std::copy(magic, magic + 4, file.bytes.begin());
  for (std::size_t i = firmware::kHeaderSize; i < file.bytes.size(); ++i) {
    file.bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  return file;
}

struct Side {
  Side(const shell::Settings& settings, shell::TickRegistry& ticks, bool dialledIn) : session(port, settings) {
    (void)port.open("fuzz", {});
    session.link.setPortFound([] { return true; });
    if (dialledIn) {
      session.serveConnection([](std::span<const std::uint8_t> frame) { return static_cast<int>(frame.size()); });
    } else {
      session.modemConnected = [] { return true; };
    }
    session.joinTicks(ticks);
    session.slot.changed.connect([this](bool taken) { released = !taken; });
    session.exchange.finished.connect([this](const link::OperationResult& r) {
      ++results;
      // A transfer's result follows the slot it gave back; a start refused as Busy never
      // had it. Any other result answers a late reply that came while nothing ran.
      if (!released && r.outcome != link::Outcome::Busy) {
        ++starts;
      }
      released = false;
    });
    session.flash.finished.connect([this](const firmware::FlashResult&) {
      ++results;
      released = false;
    });
    session.flash.runningChanged.connect([this](bool running) {
      if (running && !starting) {
        ++starts;
      }
    });
  }
  void startFlash(const firmware::FirmwareFile& file) {
    ++starts;
    starting = true;
    session.flash.start(file);
    starting = false;
  }
  void receive(std::span<const std::uint8_t> bytes) {
    if (dialledIn()) {
      session.received(bytes);
    } else {
      session.link.Receive_analyse(bytes);
    }
  }
  [[nodiscard]] bool dialledIn() const { return session.link.remoteClientConnected() || !session.modemConnected; }

  Port port;
  session::ModemSession session;
  int starts = 0;
  int results = 0;
  bool starting = false;
  bool released = false;  // the slot was given back, and no result followed yet
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const firmware::FirmwareFile firmware = smallFirmware();
  static const shell::Settings settings(std::filesystem::temp_directory_path() / "qx-fuzz-sessions.ini", "localhost");
  shell::TickRegistry ticks;
  Side a(settings, ticks, false);
  Side b(settings, ticks, true);
  std::size_t pos = 0;
  while (pos < size) {
    const std::uint8_t op = data[pos++];
    Side& side = (op & 0x80) != 0 ? b : a;
    switch (op & 0x07) {
      case 0:
        ++side.starts;
        side.session.exchange.ReadFromDevice();
        break;
      case 1:
        ++side.starts;
        side.session.exchange.writeBlocks(side.session.image);
        break;
      case 2:
        side.startFlash(firmware);
        break;
      case 3:
        ticks.tick(shell::TickPeriod::Fast);
        break;
      case 4:
        ticks.tick((op & 0x08) != 0 ? shell::TickPeriod::Second : shell::TickPeriod::Progress);
        break;
      case 5:
        if (&side == &b) {
          b.session.connectionLost();
        }
        break;
      default: {
        // Bytes from that side's modem: the next byte says how many follow.
        const std::size_t n = pos < size ? data[pos++] % 128U : 0;
        const std::size_t take = n < size - pos ? n : size - pos;
        side.receive(std::span<const std::uint8_t>(data + pos, take));
        pos += take;
        break;
      }
    }
    if (a.results > a.starts || b.results > b.starts) {
      std::abort();
    }
  }
  // A minute of time: every operation's own deadline, and the flash watchdog's, has passed.
  for (int second = 0; second < 60; ++second) {
    for (int i = 0; i < 5; ++i) {
      ticks.tick(shell::TickPeriod::Progress);
    }
    ticks.tick(shell::TickPeriod::Second);
  }
  if (a.session.slot.busy() || b.session.slot.busy() || a.results > a.starts || b.results > b.starts) {
    std::abort();
  }
  return 0;
}
