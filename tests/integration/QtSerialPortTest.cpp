// The Qt serial port on the simulated modem's pseudo-terminal: a write only queues, so a line
// that drains slowly never stalls the event loop, and every way the port can fail (a device
// that is missing, unplugged, or stops taking bytes) closes it and says so once.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QtCore.h"
#include "config/ConfigImage.h"
#include "link/Commands.h"
#include "link/Frame.h"
#include "qtplatform/QtSerialPort.h"
#include "sim/PtyTransport.h"
#include "sim/SimulatedModem.h"
#include "sim/StoredImage.h"

using namespace qx;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kKiB = 1024;

platform::SerialSettings lineAt(int baud) {
  platform::SerialSettings settings;
  settings.baudRate = baud;
  return settings;
}

// Configuration write messages (command 33: block index, block length, block) for both
// blocks, one after the other, as many as asked: what the port carries during the longest
// exchange.
Bytes configurationWrites(int count) {
  const config::ConfigImage image = sim::defaultImage();
  link::CommandFrameBuilder builder;
  Bytes stream;
  for (int i = 0; i < count; ++i) {
    const auto index = static_cast<std::uint8_t>(i % 2);
    const config::Block& block = index == 0 ? image.block1 : image.block2;
    Bytes message{index, static_cast<std::uint8_t>(config::kBlockSize & 0xFF),
                  static_cast<std::uint8_t>(config::kBlockSize >> 8)};
    message.insert(message.end(), block.begin(), block.end());
    const auto frame = builder.build(link::kCmdWriteBlock, message);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  return stream;
}

// The longest pause between two turns of the event loop, seen by a 5 ms timer.
class StallMeter {
 public:
  StallMeter() {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      const qint64 now = m_clock.elapsed();
      m_longestMs = std::max(m_longestMs, now - m_lastMs);
      m_lastMs = now;
    });
    m_clock.start();
    m_timer.start();
  }
  [[nodiscard]] qint64 longestMs() const { return std::max(m_longestMs, m_clock.elapsed() - m_lastMs); }

 private:
  QTimer m_timer;
  QElapsedTimer m_clock;
  qint64 m_lastMs = 0;
  qint64 m_longestMs = 0;
};

// The device's end of the pseudo-terminal, read on its own thread no faster than a given
// rate: a slow line, whatever the baud rate the port was opened with (a pseudo-terminal
// carries bytes as fast as they are read).
class SlowReader {
 public:
  SlowReader(int fd, std::size_t bytesPerSecond, std::size_t expected)
      : m_thread([this, fd, bytesPerSecond, expected] { run(fd, bytesPerSecond, expected); }) {}
  ~SlowReader() {
    m_stop = true;
    m_thread.join();
  }
  SlowReader(const SlowReader&) = delete;
  SlowReader& operator=(const SlowReader&) = delete;

  [[nodiscard]] bool done() const { return m_done; }
  // Only once done().
  [[nodiscard]] const Bytes& received() const { return m_received; }

 private:
  void run(int fd, std::size_t bytesPerSecond, std::size_t expected) {
    constexpr auto kSlice = 10ms;
    const std::size_t perSlice = std::max<std::size_t>(1, bytesPerSecond / 100);
    std::vector<std::uint8_t> buffer(perSlice);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!m_stop && m_received.size() < expected && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kSlice);
      std::size_t taken = 0;
      while (taken < perSlice) {
        const ssize_t n = ::read(fd, buffer.data(), perSlice - taken);
        if (n <= 0) {
          break;
        }
        m_received.insert(m_received.end(), buffer.begin(), buffer.begin() + n);
        taken += static_cast<std::size_t>(n);
      }
    }
    m_done = true;
  }

  Bytes m_received;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

// Everything the device's end holds now, without waiting.
Bytes drain(int fd) {
  Bytes bytes;
  std::array<std::uint8_t, 4096> buffer{};
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) {
      return bytes;
    }
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n <= 0) {
      return bytes;
    }
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
  }
}

struct PtyFixture : ::testing::Test {
  sim::PtyTransport pty;
  qt::QtSerialPort port;
  int errors = 0;
  std::string lastError;

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pty.open(error)) << error;
    port.setErrorHandler([this](const std::string& reason) {
      ++errors;
      lastError = reason;
    });
  }
  void openAt(int baud) { ASSERT_TRUE(port.open(pty.slavePath(), lineAt(baud)).ok()); }
};

}  // namespace

TEST_F(PtyFixture, SlowLineWriteReturnsAtOnceAndTheEventLoopKeepsTurningWhileItDrains) {
  openAt(1200);
  // Far more than the pseudo-terminal holds (some 20 KiB), drained at 64 KiB a second: the
  // port must keep most of it queued for about a second.
  const Bytes stream = configurationWrites(128);
  ASSERT_GT(stream.size(), 64 * kKiB);
  SlowReader device(pty.fd(), 64 * kKiB, stream.size());

  StallMeter meter;
  test::runEventsFor(50);
  QElapsedTimer clock;
  clock.start();
  const std::size_t half = stream.size() / 2;
  EXPECT_EQ(port.write(std::span(stream).first(half)), static_cast<int>(half));
  EXPECT_EQ(port.write(std::span(stream).subspan(half)), static_cast<int>(stream.size() - half));
  const qint64 writeMs = clock.elapsed();
  ASSERT_TRUE(test::runEventsUntil([&] { return device.done(); }, 20000));
  const qint64 drainMs = clock.elapsed();

  ASSERT_EQ(device.received().size(), stream.size());
  EXPECT_TRUE(device.received() == stream) << "the bytes arrive whole and in order";
  EXPECT_TRUE(port.isOpen());
  EXPECT_EQ(errors, 0) << lastError;
  EXPECT_GT(drainMs, 300) << "the line was not slow: the test proves nothing";
  EXPECT_LT(meter.longestMs(), 250) << "the event loop stalled while the write drained";
  std::printf(
      "[ measured ] %zu bytes: write() returned after %lld ms, drained in %lld ms, longest event loop stall %lld ms\n",
      stream.size(), static_cast<long long>(writeMs), static_cast<long long>(drainMs),
      static_cast<long long>(meter.longestMs()));
}

TEST_F(PtyFixture, CloseRightAfterAWriteStillSendsIt) {
  // A restart command goes out just before the port is closed.
  openAt(19200);
  const Bytes frame = configurationWrites(1);
  ASSERT_EQ(port.write(frame), static_cast<int>(frame.size()));
  port.close();
  EXPECT_FALSE(port.isOpen());
  EXPECT_EQ(drain(pty.fd()), frame);
  EXPECT_EQ(errors, 0) << lastError;
}

TEST_F(PtyFixture, WriteToAClosedPortReturnsZeroAndReportsNothing) {
  const Bytes frame = configurationWrites(1);
  EXPECT_EQ(port.write(frame), 0) << "never opened";
  openAt(19200);
  port.close();
  EXPECT_EQ(port.write(frame), 0) << "closed";
  test::runEventsFor(100);
  EXPECT_EQ(errors, 0);
  EXPECT_TRUE(drain(pty.fd()).empty());
}

TEST(QtSerialPortOpen, MissingDeviceIsNotFound) {
  test::TempDir dir;
  qt::QtSerialPort port;
  int errors = 0;
  port.setErrorHandler([&](const std::string&) { ++errors; });
  const platform::OpenResult result = port.open((dir / "ttyACM9").string(), lineAt(19200));
  EXPECT_EQ(result.error, platform::OpenError::NotFound);
  EXPECT_FALSE(result.detail.empty());
  EXPECT_FALSE(port.isOpen());
  EXPECT_EQ(errors, 0) << "a failed open is answered by its result, not the error handler";
}

// Every way an open port stops being usable: it closes, and the error handler hears of it
// exactly once, however many of the port's own signals follow.
TEST(QtSerialPortFailure, ClosesThePortAndReportsOnce) {
  enum class DeviceEnd { Simulator, Unread };
  struct Case {
    const char* what;
    DeviceEnd device;
    int baud;
    std::size_t queued;  // bytes written before the fault
    bool unplug;
    bool polled;  // a short command written every 300 ms meanwhile, as the poll does
    qint64 notBeforeMs;
    int withinMs;
  };
  const Case cases[] = {
      {"unplugged while idle", DeviceEnd::Simulator, 19200, 0, true, false, 0, 3000},
      // More than the pseudo-terminal holds (some 20 KiB), so that the port keeps some queued.
      {"unplugged with a write queued", DeviceEnd::Unread, 19200, 128 * kKiB, true, false, 0, 3000},
      // Twice the line time of what is left queued plus 2 s: under 3 s at this rate. New
      // writes add their own time but never start the wait afresh.
      {"takes no bytes though written to", DeviceEnd::Unread, 4000000, 128 * kKiB, false, true, 2000, 8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    std::unique_ptr<sim::SimulatedModem> modem;
    sim::PtyTransport unread;  // a device end nobody reads, unlike the simulator's
    std::string path;
    if (c.device == DeviceEnd::Simulator) {
      sim::SimulatorOptions options;
      options.modem.diagnosticsPerMinute = 0;
      options.replugDelay = 60s;
      modem = sim::SimulatedModem::onPty(options);
      ASSERT_TRUE(modem->start(error)) << error;
      path = modem->devicePath();
    } else {
      ASSERT_TRUE(unread.open(error)) << error;
      path = unread.slavePath();
    }

    qt::QtSerialPort port;
    int errors = 0;
    std::string reason;
    port.setErrorHandler([&](const std::string& r) {
      ++errors;
      reason = r;
      EXPECT_FALSE(port.isOpen()) << "closed before it is reported";
    });
    ASSERT_TRUE(port.open(path, lineAt(c.baud)).ok());
    QElapsedTimer clock;
    clock.start();
    if (c.queued > 0) {
      const Bytes bytes(c.queued, 0x5A);
      ASSERT_EQ(port.write(bytes), static_cast<int>(bytes.size()));
    }
    test::runEventsFor(100);
    ASSERT_EQ(errors, 0) << reason;

    QTimer poller;
    QObject::connect(&poller, &QTimer::timeout, [&] { port.write(Bytes(10, 0x22)); });
    if (c.polled) {
      poller.start(300);
    }
    if (c.unplug) {
      if (modem) {
        modem->unplug();
      } else {
        unread.close();
      }
    }
    EXPECT_TRUE(test::runEventsUntil([&] { return errors > 0; }, c.withinMs));
    EXPECT_GE(clock.elapsed(), c.notBeforeMs) << "a queue that drains slowly is given its time";
    test::runEventsFor(300);
    EXPECT_EQ(errors, 1) << reason;
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.write(Bytes{1, 2, 3}), 0);
  }
}
