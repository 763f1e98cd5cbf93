// The device link against the simulated modem, end to end over a pseudo-terminal:
//  - configuration read and write at 19200 baud, as a ratio to the wire time of the bytes
//    exchanged (1.0 would be a link that never waits);
//  - a local flash of a 256 KiB image through the bootloader: at 19200 baud both ways, as a
//    share of the stop-and-wait ceiling (every frame's wire time, summed), and unpaced with
//    5 ms to write each block, as a ratio to the modelled ideal;
//  - the host's added latency per reply without pacing: the round trip through the core and
//    the Qt platform, less the round trip of a bare descriptor client to the same modem;
//  - the qxctl process, start to exit, reading and writing at 19200 baud, as a share of the
//    wire time of the replies its operation needs;
//  - the start of qxconf to its first mapped window, and its memory then, against an empty
//    Qt main window started in the same run (on an X display, xvfb-run);
//  - the CPU use and wake-ups of an idle, connected qxconf --demo (offscreen), read from
//    /proc for each of its threads.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#ifdef QX_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "PortClient.h"
#include "QtCore.h"
#include "app/App.h"
#include "firmware/Flashing.h"
#include "link/Dispatcher.h"
#include "qtplatform/QtSerialPort.h"
#include "sim/FirmwareFile.h"
#include "sim/SimulatedModem.h"

extern char** environ;

using namespace qx;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBaud = 19200;

// The real serial port, counting what crosses it and noting when each write was made and
// when the bytes before it came. With paceBaud set, what the core writes reaches the
// pseudo-terminal at that rate, 10 bits a byte, as a UART would send it (the simulator paces
// only its own direction).
class CountingPort : public platform::SerialPort {
 public:
  CountingPort() {
    m_pacer.setSingleShot(true);
    m_pacer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_pacer, &QTimer::timeout, [this] { release(); });
  }
  platform::OpenResult open(const std::string& name, const platform::SerialSettings& settings) override {
    return m_port.open(name, settings);
  }
  void close() override {
    m_pacer.stop();
    m_line.clear();
    m_port.close();
  }
  [[nodiscard]] bool isOpen() const override { return m_port.isOpen(); }
  int write(std::span<const std::uint8_t> bytes) override {
    const auto now = Clock::now();
    writes.push_back({now, m_lastReceived, bytes.size(), m_receivedSince});
    m_lastReceived.reset();
    m_receivedSince = 0;
    written += bytes.size();
    if (paceBaud == 0) {
      return m_port.write(bytes);
    }
    if (!m_port.isOpen()) {
      return 0;
    }
    queue(bytes, now);
    return static_cast<int>(bytes.size());
  }
  void setReceiveHandler(ReceiveHandler handler) override {
    m_port.setReceiveHandler([this, handler = std::move(handler)](std::span<const std::uint8_t> bytes) {
      received += bytes.size();
      m_receivedSince += bytes.size();
      m_lastReceived = Clock::now();
      handler(bytes);
    });
  }
  void setErrorHandler(ErrorHandler handler) override { m_port.setErrorHandler(std::move(handler)); }

  void resetCounts() {
    written = received = 0;
    writes.clear();
    m_lastReceived.reset();
    m_receivedSince = 0;
  }

  int paceBaud = 0;
  std::size_t written = 0;
  std::size_t received = 0;
  // Each write: when it was made, when the last bytes received before it were handed to the
  // core (the reply it may answer), if any came since the write before, its size and how many
  // bytes came since the write before.
  struct Write {
    Clock::time_point at;
    std::optional<Clock::time_point> afterReceived;
    std::size_t bytes = 0;
    std::size_t receivedBefore = 0;
  };
  std::vector<Write> writes;

 private:
  struct Piece {
    Clock::time_point due;  // when its last stop bit is through
    std::vector<std::uint8_t> bytes;
  };
  // Pieces of about 5 ms of wire time each, as the simulator's replies come.
  void queue(std::span<const std::uint8_t> bytes, Clock::time_point now) {
    const auto byteTime = std::chrono::nanoseconds(10'000'000'000LL / paceBaud);
    const std::size_t slice = std::max<std::size_t>(1, std::chrono::milliseconds(5) / byteTime);
    m_lineFree = std::max(m_lineFree, now);
    for (std::size_t at = 0; at < bytes.size(); at += slice) {
      const std::size_t n = std::min(slice, bytes.size() - at);
      m_lineFree += byteTime * static_cast<long>(n);
      m_line.push_back(
          {m_lineFree,
           {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n)}});
    }
    arm();
  }
  void release() {
    const auto now = Clock::now();
    while (!m_line.empty() && m_line.front().due <= now) {
      m_port.write(m_line.front().bytes);
      m_line.pop_front();
    }
    arm();
  }
  void arm() {
    if (m_line.empty() || m_pacer.isActive()) {
      return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_line.front().due - Clock::now());
    m_pacer.start(static_cast<int>(std::max<long long>(0, wait.count())));
  }

  qt::QtSerialPort m_port;
  std::optional<Clock::time_point> m_lastReceived;
  std::size_t m_receivedSince = 0;
  std::deque<Piece> m_line;
  Clock::time_point m_lineFree{};
  QTimer m_pacer;
};

// CPU time of the whole process (every thread, the simulated modem's included) so far.
double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool runUntil(const std::function<bool()>& condition, int timeoutMs) {
  return test::runEventsUntil(condition, timeoutMs, 1);
}

// The same, with the event loop sleeping until something comes, as a program's does (the
// loop above never sleeps).
bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
  QTimer look;
  look.start(50);
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Starts the simulated modem and lets the core's search find it on its pseudo-terminal
// until `found`; throws with `failure` when it does not within 5 s.
void startAndFind(sim::SimulatedModem& modem, app::App& app, const std::function<bool()>& found, const char* failure) {
  std::string error;
  if (!modem.start(error))
    throw std::runtime_error(error);
  app.search.setExplicitPort(modem.devicePath());
  app.search.startSearch();
  app.Find_deviceTimer();
  if (!runUntil(found, 5000))
    throw std::runtime_error(failure);
}

// The simulated modem and the configurator's core connected to it, without the window and
// without the poll timers, so that only the exchanges under measure cross the link.
struct Bench : test::QtCore<CountingPort> {
  std::unique_ptr<sim::SimulatedModem> modem;

  explicit Bench(int baud) : test::QtCore<CountingPort>("1.0.0.0") {
    sim::SimulatorOptions options;
    options.seed = 3;
    options.modem.diagnosticsPerMinute = 0;
    options.faults.baud = baud;
    modem = sim::SimulatedModem::onPty(options);
    startAndFind(
        *modem, *app, [this] { return app->search.state().device_connected(); },
        "the core did not connect to the simulated modem");
  }
  ~Bench() {
    app->search.ClosePort();
    modem->stop();
  }

  // Runs one transfer (read or write of both blocks) to its end; false on time-out.
  bool transfer(const std::function<void()>& start) {
    start();
    return runUntil([this] { return app->messages.progress_ticks() == 0; }, 20000);
  }
};

void transferBenchmark(benchmark::State& state, bool write) {
  Bench bench(kBaud);
  // The write alone: its read-back is a read, measured as one.
  bench.app->exchange.verifyWrites = false;
  double wireSeconds = 0;
  double replySeconds = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    bench.serial.written = bench.serial.received = 0;
    const auto begin = Clock::now();
    const bool done =
        bench.transfer([&] { write ? bench.app->exchange.LoadToDevice() : bench.app->exchange.ReadFromDevice(); });
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    if (!done) {
      state.SkipWithError("the transfer did not end");
      break;
    }
    state.SetIterationTime(seconds);
    bytes = bench.serial.written + bench.serial.received;
    wireSeconds = static_cast<double>(bytes) * 10 / kBaud;
    replySeconds = static_cast<double>(bench.serial.received) * 10 / kBaud;
    state.counters["ratio_to_wire"] += seconds / wireSeconds;
    state.counters["ratio_to_reply_wire"] += seconds / replySeconds;
  }
  state.counters["ratio_to_wire"] /= static_cast<double>(state.iterations());
  state.counters["ratio_to_reply_wire"] /= static_cast<double>(state.iterations());
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["wire_ms"] = wireSeconds * 1000;
}

void BM_ConfigurationRead19200(benchmark::State& state) {
  transferBenchmark(state, false);
}
void BM_ConfigurationWrite19200(benchmark::State& state) {
  transferBenchmark(state, true);
}

// A GPRS modem dialled in to the core's remote configuration server on loopback, each reply
// 300 ms behind its command (and, with the argument 1, cut into random pieces with pauses up
// to 40 ms): a configuration read from its start to its result. The ideal is the round trips
// (the commands the modem received) times the latency; the wire takes no time here.
void BM_RemoteConfigurationRead300ms(benchmark::State& state) {
  test::QtCore<> core("1.0.0.0");
  core.app->search.setExplicitPort((core.dir / "no-modem-here").string());
  const int port = 14000 + static_cast<int>(::getpid() % 500);
  core.app->form.edit("RconfPort").setText(std::to_string(port));
  core.app->remote.Button1Click();
  if (!core.tcpServer.isListening()) {
    state.SkipWithError("the server did not open");
    return;
  }
  sim::SimulatorOptions options;
  options.seed = 3;
  options.modem.diagnosticsPerMinute = 0;
  options.faults.latency = std::chrono::milliseconds(300);
  options.faults.chunk = state.range(0) != 0;
  auto modem = sim::SimulatedModem::overTcp(options, "127.0.0.1", std::to_string(port));
  std::string error;
  if (!modem->start(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  // The identification runs on the search's one-second tick.
  QElapsedTimer waited;
  waited.start();
  while (!core.app->search.state().device_connected() && waited.elapsed() < 15000) {
    runUntil([] { return false; }, 1000);
    core.app->Find_deviceTimer();
  }
  if (!core.app->search.state().device_connected()) {
    state.SkipWithError("the remote modem was not identified");
    return;
  }
  bool ended = false;
  bool read = false;
  const int id = core.app->exchange.finished.connect([&](const link::OperationResult& r) {
    ended = true;
    read = r.operation == link::DeviceOperation::Read && r.outcome == link::Outcome::Completed;
  });
  double ideal = 0;
  std::size_t commands = 0;
  for (auto _ : state) {
    modem->clearReceivedFrames();
    ended = false;
    const auto begin = Clock::now();
    core.app->exchange.ReadFromDevice();
    if (!runUntil([&] { return ended; }, 30000) || !read) {
      state.SkipWithError("the read did not succeed");
      break;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    state.SetIterationTime(seconds);
    commands = modem->receivedFrames().size();
    ideal = static_cast<double>(commands) * 0.3;
    state.counters["ratio_to_ideal"] += seconds / ideal;
  }
  core.app->exchange.finished.disconnect(id);
  state.counters["ratio_to_ideal"] /= static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["round_trips"] = static_cast<double>(commands);
  state.counters["ideal_ms"] = ideal * 1000;
  core.app->remote.StopConfigServer();
  modem->stop();
}

// A modem waiting in its bootloader, the core connected to it (without the poll timers) and a
// 256 KiB firmware file opened on the firmware page.
struct FlashBench : test::QtCore<CountingPort> {
  static constexpr std::uint32_t kImageSize = 256U * 1024U;
  std::unique_ptr<sim::SimulatedModem> modem;
  test::TempDir files;
  std::vector<std::uint8_t> file;
  std::optional<firmware::FlashOutcome> outcome;
  Clock::time_point endedAt{};
  std::size_t bytesAtEnd = 0;
  double cpuSeconds = 0;  // of the process, from the click to the end
  int baud;
  std::chrono::milliseconds blockTime;

  FlashBench(int baudRate, std::chrono::milliseconds blockWriteTime)
      : test::QtCore<CountingPort>("1.0.0.0"), baud(baudRate), blockTime(blockWriteTime) {
    serial.paceBaud = baud;
    sim::SimulatorOptions options;
    options.seed = 3;
    options.modem.diagnosticsPerMinute = 0;
    options.modem.startInBootloader = true;
    options.modem.flashBlockTime = blockTime;
    options.faults.baud = baud;
    modem = sim::SimulatedModem::onPty(options);
    modem->onFrame([this](const sim::ReceivedFrame& frame) {
      if (frame.code == 20) {
        std::lock_guard lock(mutex);
        blockArrivals.push_back(Clock::now());
      }
    });
    startAndFind(
        *modem, *app, [this] { return app->search.state().bootloader_present(); },
        "the core did not find the simulated bootloader");
    sim::FirmwareRecipe recipe;
    recipe.imageSize = kImageSize;
    file = sim::makeFirmwareFile(recipe);
    const auto path = files.write("fw.bin", std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
    if (!app->flashing.OpenFWFileSTM(path.string()))
      throw std::runtime_error("the firmware file was not taken");
    // The end is taken before the restart command that follows it goes out.
    app->flash.finished.connect([this](const firmware::FlashResult& r) {
      outcome = r.outcome;
      endedAt = Clock::now();
      cpuSeconds += processCpuSeconds();
      bytesAtEnd = serial.written + serial.received;
    });
  }
  ~FlashBench() {
    app->search.ClosePort();
    modem->stop();
  }

  // Programs the file; the seconds from the click to the bootloader's last acknowledgement,
  // or nothing when the flash did not complete with the modem holding the file.
  std::optional<double> flash(int timeoutMs) {
    serial.resetCounts();
    {
      std::lock_guard lock(mutex);
      blockArrivals.clear();
    }
    cpuSeconds = -processCpuSeconds();
    const auto begin = Clock::now();
    app->form.button("Program_flash").click();
    if (!waitUntil([this] { return outcome.has_value(); }, timeoutMs) || outcome != firmware::FlashOutcome::Completed ||
        modem->flashedFirmware() != file) {
      return std::nullopt;
    }
    return std::chrono::duration<double>(endedAt - begin).count();
  }
  [[nodiscard]] double blocks() const { return std::ceil(kImageSize / double(firmware::FlashProcedure::kLocalBlock)); }
  // Where a block's step goes beyond the model (wire time both ways and the block's write
  // time), in mean microseconds: from the core's write until the modem has the frame, from
  // then until the core has the reply, and from then until the core writes the next block.
  struct Breakdown {
    double toModem = 0;
    double modemToCore = 0;
    double coreReaction = 0;
  };
  [[nodiscard]] Breakdown breakdown() const {
    const auto& w = serial.writes;
    std::vector<Clock::time_point> had;
    {
      std::lock_guard lock(mutex);
      had = blockArrivals;
    }
    // The writes are 16, 18, 19, the blocks, 21.
    const std::size_t n = static_cast<std::size_t>(blocks());
    Breakdown b;
    if (w.size() < n + 4 || had.size() < n)
      return b;
    const auto us = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
    const auto wireUs = [this](std::size_t bytes) { return baud == 0 ? 0.0 : static_cast<double>(bytes) * 1e7 / baud; };
    const double blockUs = std::chrono::duration<double, std::micro>(blockTime).count();
    for (std::size_t j = 0; j < n; ++j) {
      const auto& block = w[3 + j];
      const auto& next = w[4 + j];
      if (!next.afterReceived)
        return {};
      b.toModem += us(had[j] - block.at) - wireUs(block.bytes);
      b.modemToCore += us(*next.afterReceived - had[j]) - blockUs - wireUs(next.receivedBefore);
      b.coreReaction += us(next.at - *next.afterReceived);
    }
    b.toModem /= static_cast<double>(n);
    b.modemToCore /= static_cast<double>(n);
    b.coreReaction /= static_cast<double>(n);
    return b;
  }
  // When the modem's thread had each image block (its frame handler ran), in order.
  mutable std::mutex mutex;
  std::vector<Clock::time_point> blockArrivals;
};

// At 19200 baud both ways, no time to write a block: stop and wait can do no better than the
// wire time of every frame, sent and received. share_of_ceiling is that time over the time
// taken (1.0: the line never idles).
void BM_Flash256KiB19200(benchmark::State& state) {
  for (auto _ : state) {
    FlashBench bench(kBaud, std::chrono::milliseconds(0));
    const auto seconds = bench.flash(600000);
    if (!seconds) {
      state.SkipWithError("the flash did not complete");
      return;
    }
    state.SetIterationTime(*seconds);
    const double ceiling = static_cast<double>(bench.bytesAtEnd) * 10 / kBaud;
    state.counters["share_of_ceiling"] = ceiling / *seconds;
    state.counters["ceiling_s"] = ceiling;
    state.counters["extra_us_per_block"] = (*seconds - ceiling) * 1e6 / bench.blocks();
    const auto b = bench.breakdown();
    state.counters["to_modem_extra_us"] = b.toModem;
    state.counters["modem_to_core_extra_us"] = b.modemToCore;
    state.counters["core_reaction_us"] = b.coreReaction;
    state.counters["bytes"] = static_cast<double>(bench.bytesAtEnd);
  }
}

// Unpaced (the pseudo-terminal's own speed both ways), 5 ms to write each block: the ideal is
// the blocks' write time, the wire taking no time. ratio_to_ideal is the time taken over it.
void BM_Flash256KiBUnpacedBlockTime5ms(benchmark::State& state) {
  constexpr double kBlockSeconds = 0.005;
  double ratio = 0;
  double overhead = 0;
  double cpu = 0;
  FlashBench::Breakdown sum;
  for (auto _ : state) {
    FlashBench bench(0, std::chrono::milliseconds(5));
    const auto seconds = bench.flash(60000);
    if (!seconds) {
      state.SkipWithError("the flash did not complete");
      return;
    }
    state.SetIterationTime(*seconds);
    const double ideal = bench.blocks() * kBlockSeconds;
    ratio += *seconds / ideal;
    overhead += (*seconds - ideal) * 1e6 / bench.blocks();
    cpu += bench.cpuSeconds * 1e6 / bench.blocks();
    const auto b = bench.breakdown();
    sum.toModem += b.toModem;
    sum.modemToCore += b.modemToCore;
    sum.coreReaction += b.coreReaction;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["ratio_to_ideal"] = ratio / n;
  state.counters["extra_us_per_block"] = overhead / n;
  state.counters["cpu_us_per_block"] = cpu / n;
  state.counters["to_modem_extra_us"] = sum.toModem / n;
  state.counters["modem_to_core_extra_us"] = sum.modemToCore / n;
  state.counters["core_reaction_us"] = sum.coreReaction / n;
}

// The same flash from a bare descriptor and poll, without the configurator: what the modem's
// thread and the pseudo-terminal cost for the same steps.
void BM_Flash256KiBUnpacedBlockTime5msBareDescriptor(benchmark::State& state) {
  constexpr std::uint32_t kImageSize = 256U * 1024U;
  constexpr std::size_t kBlock = firmware::FlashProcedure::kLocalBlock;
  sim::FirmwareRecipe recipe;
  recipe.imageSize = kImageSize;
  const auto file = sim::makeFirmwareFile(recipe);
  const double blocks = std::ceil(kImageSize / double(kBlock));
  double ratio = 0;
  double cpu = 0;
  for (auto _ : state) {
    sim::SimulatorOptions options;
    options.seed = 3;
    options.modem.diagnosticsPerMinute = 0;
    options.modem.startInBootloader = true;
    options.modem.flashBlockTime = std::chrono::milliseconds(5);
    auto modem = sim::SimulatedModem::onPty(options);
    std::string error;
    if (!modem->start(error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    test::PortClient client(modem->devicePath());
    const auto step = [&client](std::uint8_t code, const std::vector<std::uint8_t>& data) {
      if (!client.send(code, data))
        return false;
      const auto replies = client.replies(1);
      return replies.size() == 1 && replies[0].code == code && !replies[0].data.empty() && replies[0].data[0] == 0;
    };
    const auto le = [](std::vector<std::uint8_t>& out, std::uint32_t v, int n) {
      for (int i = 0; i < n; ++i)
        out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFFU));
    };
    const double cpuBefore = processCpuSeconds();
    const auto begin = Clock::now();
    std::vector<std::uint8_t> length;
    le(length, static_cast<std::uint32_t>(file.size()), 4);
    std::vector<std::uint8_t> header{0x00, 0x02};
    header.insert(header.end(), file.begin(), file.begin() + sim::kFirmwareHeaderSize);
    bool ok = step(16, {}) && step(18, length) && step(19, header);
    for (std::uint32_t at = 0; ok && at < kImageSize; at += kBlock) {
      const std::size_t n = std::min<std::size_t>(kBlock, kImageSize - at);
      std::vector<std::uint8_t> block;
      le(block, at, 4);
      le(block, static_cast<std::uint32_t>(n), 2);
      const auto from = file.begin() + static_cast<std::ptrdiff_t>(sim::kFirmwareHeaderSize + at);
      block.insert(block.end(), from, from + static_cast<std::ptrdiff_t>(n));
      ok = step(20, block);
    }
    ok = ok && step(21, {});
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    cpu += (processCpuSeconds() - cpuBefore) * 1e6 / blocks;
    if (!ok || modem->flashedFirmware() != file) {
      state.SkipWithError("the flash did not complete");
      return;
    }
    state.SetIterationTime(seconds);
    ratio += seconds / (blocks * 0.005);
    modem->stop();
  }
  state.counters["ratio_to_ideal"] = ratio / static_cast<double>(state.iterations());
  state.counters["cpu_us_per_block"] = cpu / static_cast<double>(state.iterations());
}

// One status request and its reply through the core and the Qt serial port, unpaced.
void BM_StatusRoundTripThroughCore(benchmark::State& state) {
  Bench bench(0);
  auto& history = bench.app->monitor.history();
  std::vector<double> micros;
  for (auto _ : state) {
    const std::size_t before = history.size();
    const auto begin = Clock::now();
    bench.app->link.SendCommand(link::kCmdStatus, {});
    if (!runUntil([&] { return history.size() != before; }, 2000)) {
      state.SkipWithError("no status reply");
      break;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    state.SetIterationTime(seconds);
    micros.push_back(seconds * 1e6);
    if (history.size() == history.capacity())
      history.clear();
  }
  if (!micros.empty()) {
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  }
}

// The same request from a bare descriptor on the same kind of modem: what the modem and the
// pseudo-terminal cost without the configurator.
void BM_StatusRoundTripBareDescriptor(benchmark::State& state) {
  sim::SimulatorOptions options;
  options.seed = 3;
  options.modem.diagnosticsPerMinute = 0;
  auto modem = sim::SimulatedModem::onPty(options);
  std::string error;
  if (!modem->start(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  test::PortClient client(modem->devicePath());
  std::vector<double> micros;
  for (auto _ : state) {
    const auto begin = Clock::now();
    client.send(link::kCmdStatus);
    if (client.replies(1).empty()) {
      state.SkipWithError("no status reply");
      break;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    state.SetIterationTime(seconds);
    micros.push_back(seconds * 1e6);
  }
  if (!micros.empty()) {
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  }
  modem->stop();
}

// Runs a program to its end; its exit status, or -1 when it could not be started.
int runProgram(const std::vector<std::string>& args) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  // Its output would mix with the figures.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0)
    return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The sizes of the modem's reply frames: 8 bytes of head and 2 of CRC around the data.
constexpr std::size_t kReplyFrame = 10;
constexpr std::size_t kIdentificationReply = kReplyFrame + 5;
constexpr std::size_t kBlockReply = kReplyFrame + 4 + 512;
constexpr std::size_t kWriteAck = kReplyFrame + 2;

// The whole qxctl process, from its start to its exit, reading (command read) or writing
// without the read-back (write --no-verify) a modem that paces its replies at 19200 baud,
// 10 bits a byte. The limit is the wire time of the replies the operation itself needs: the
// identification and the two blocks' replies (1067 bytes, 556 ms) for a read, the
// identification and two acknowledgements (39 bytes, 20 ms) for a write, whose 1 KiB goes
// unpaced from the host. share_of_wire_limit is that time over the time taken (1.0: the
// process costs nothing beyond the replies' wire time), min, median and max over the runs.
// With bothWays the modem also takes the host's bytes at 19200 baud, as on a serial line,
// and the limit adds the wire time of the commands the operation needs (the identification
// and the two blocks' requests or writes, counted as the modem received them).
void qxctlBenchmark(benchmark::State& state, bool write, bool bothWays = false) {
  sim::SimulatorOptions options;
  options.seed = 3;
  options.modem.diagnosticsPerMinute = 0;
  options.faults.baud = kBaud;
  options.receiveBaud = bothWays ? kBaud : 0;
  auto modem = sim::SimulatedModem::onPty(options);
  std::string error;
  if (!modem->start(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  test::TempDir home;
  const std::string file = (home / "modem.fcg").string();
  // QX_QXCTL names another build of the program (an earlier one, say).
  const char* program = std::getenv("QX_QXCTL") != nullptr ? std::getenv("QX_QXCTL") : QXCTL_PATH;
  const std::vector<std::string> head{program, "--home", home.path().string()};
  const std::vector<std::string> tail{"--port", modem->devicePath(), "--timeout", "10"};
  const auto command = [&](std::vector<std::string> words) {
    std::vector<std::string> args = head;
    args.insert(args.end(), words.begin(), words.end());
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
  };
  // A write writes what a read gave.
  if (write && runProgram(command({"read", "-o", file})) != 0) {
    state.SkipWithError("qxctl read failed");
    modem->stop();
    return;
  }
  const auto args = write ? command({"write", file, "--no-verify"}) : command({"read", "-o", file});
  const std::size_t replyBytes = write ? kIdentificationReply + 2 * kWriteAck : kIdentificationReply + 2 * kBlockReply;
  double limit = 0;
  std::vector<double> shares;
  for (auto _ : state) {
    modem->clearReceivedFrames();
    const auto begin = Clock::now();
    const int status = runProgram(args);
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    if (status != 0) {
      state.SkipWithError("qxctl failed");
      break;
    }
    std::size_t commandBytes = 0;
    if (bothWays) {
      for (const auto& frame : modem->receivedFrames()) {
        if (frame.code == link::kCmdIdentify || frame.code == link::kCmdReadBlock || frame.code == link::kCmdWriteBlock)
          commandBytes += frame.bytes.size();
      }
    }
    limit = static_cast<double>(replyBytes + commandBytes) * 10 / kBaud;
    state.SetIterationTime(seconds);
    shares.push_back(limit / seconds);
  }
  modem->stop();
  if (shares.empty())
    return;
  std::sort(shares.begin(), shares.end());
  state.counters["share_of_wire_limit_min"] = shares.front();
  state.counters["share_of_wire_limit_median"] = shares[shares.size() / 2];
  state.counters["share_of_wire_limit_max"] = shares.back();
  state.counters["wire_limit_ms"] = limit * 1000;
}

void BM_QxctlRead19200(benchmark::State& state) {
  qxctlBenchmark(state, false);
}
void BM_QxctlWriteNoVerify19200(benchmark::State& state) {
  qxctlBenchmark(state, true);
}
void BM_QxctlRead19200BothWays(benchmark::State& state) {
  qxctlBenchmark(state, false, true);
}
void BM_QxctlWriteNoVerify19200BothWays(benchmark::State& state) {
  qxctlBenchmark(state, true, true);
}

// The resident memory of a process now, in MiB; 0 when it cannot be read.
double residentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0)
      return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

#ifdef QX_HAVE_XCB
// Start-up against an empty Qt main window, both started in turn on the X display the
// benchmark runs on (xvfb-run, with no window manager): from the spawn to the first map of a
// top-level window (the root's MapNotify), and the resident memory a second after it.
// Reported: the medians and their ratio, and the memory beyond the empty window's.
void BM_StartToFirstMapAgainstAnEmptyWindow(benchmark::State& state) {
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  if (x == nullptr || xcb_connection_has_error(x) != 0) {
    state.SkipWithError("no X display: run under xvfb-run");
    if (x != nullptr)
      xcb_disconnect(x);
    return;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(x);
  // Milliseconds until a top-level window is mapped; negative on time-out.
  const auto awaitMap = [x](Clock::time_point begin, int timeoutMs) -> double {
    pollfd fd{xcb_get_file_descriptor(x), POLLIN, 0};
    for (;;) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
        const bool mapped = (event->response_type & 0x7F) == XCB_MAP_NOTIFY;
        std::free(event);
        if (mapped)
          return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
      }
      const auto left = timeoutMs - std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
      if (left <= 0)
        return -1;
      ::poll(&fd, 1, static_cast<int>(left));
    }
  };
  struct Program {
    const char* name;
    std::vector<std::string> args;
    std::vector<double> mapMs;
    std::vector<double> rssMiB;
  };
  test::TempDir home;
  Program programs[] = {
      {"empty_window", {QX_EMPTY_WINDOW_PATH}, {}, {}},
      // QX_QXCONF names another build of the program (a release build, say).
      {"qxconf",
       {std::getenv("QX_QXCONF") != nullptr ? std::getenv("QX_QXCONF") : QXCONF_PATH, "--home", home.path().string()},
       {},
       {}},
  };
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  for (auto _ : state) {
    double iteration = 0;
    for (auto& program : programs) {
      std::vector<char*> argv;
      for (auto& a : program.args)
        argv.push_back(a.data());
      argv.push_back(nullptr);
      const auto begin = Clock::now();
      pid_t pid = 0;
      if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        state.SkipWithError("a program did not start");
        xcb_disconnect(x);
        return;
      }
      const double ms = awaitMap(begin, 20000);
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const double rss = residentMiB(pid);
      kill(pid, SIGTERM);
      int status = 0;
      waitpid(pid, &status, 0);
      // Events of the window's closing are not the next program's map.
      while (xcb_generic_event_t* event = xcb_poll_for_event(x))
        std::free(event);
      if (ms < 0) {
        state.SkipWithError("no window was mapped within 20 s");
        xcb_disconnect(x);
        return;
      }
      program.mapMs.push_back(ms);
      program.rssMiB.push_back(rss);
      iteration += ms;
    }
    state.SetIterationTime(iteration / 1000);
  }
  xcb_disconnect(x);
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  for (const auto& program : programs) {
    const std::string name = program.name;
    state.counters["map_ms_median:" + name] = median(program.mapMs);
    state.counters["map_ms_min:" + name] = *std::min_element(program.mapMs.begin(), program.mapMs.end());
    state.counters["map_ms_max:" + name] = *std::max_element(program.mapMs.begin(), program.mapMs.end());
    state.counters["rss_mib_median:" + name] = median(program.rssMiB);
  }
  state.counters["map_ratio_to_empty"] = median(programs[1].mapMs) / median(programs[0].mapMs);
  state.counters["rss_mib_beyond_empty"] = median(programs[1].rssMiB) - median(programs[0].rssMiB);
}
#endif

// Per thread of a process: CPU ticks and context switches so far.
struct ThreadUse {
  std::string name;
  long long ticks = 0;
  long long switches = 0;
};

std::map<int, ThreadUse> threadUse(pid_t pid) {
  std::map<int, ThreadUse> out;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(tasks, ec)) {
    ThreadUse use;
    std::ifstream comm(entry.path() / "comm");
    std::getline(comm, use.name);
    std::ifstream statFile(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), {});
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
      continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // Fields 3 to 13 come before utime (14) and stime (15).
    for (int i = 3; i <= 13; ++i)
      fields >> field;
    long long utime = 0;
    long long stime = 0;
    fields >> utime >> stime;
    use.ticks = utime + stime;
    std::ifstream status(entry.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        use.switches += std::stoll(line.substr(line.find(':') + 1));
      }
    }
    out[std::stoi(entry.path().filename().string())] = use;
  }
  return out;
}

// qxconf --demo, offscreen, connected and left alone; measured over state.range(0) seconds.
void BM_IdleConnectedQxconf(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    test::TempDir home;
    // QX_QXCONF names another build of the program (a release build, say).
    const char* program = std::getenv("QX_QXCONF") != nullptr ? std::getenv("QX_QXCONF") : QXCONF_PATH;
    std::vector<std::string> args{program, "--demo", "--home", home.path().string()};
    std::vector<char*> argv;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    pid_t pid = 0;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("qxconf did not start");
      return;
    }
    // Start-up, the search and the connection settle first.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const auto before = threadUse(pid);
    const auto begin = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto after = threadUse(pid);
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    state.SetIterationTime(elapsed);

    const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
    double ticks = 0;
    double switches = 0;
    std::map<std::string, std::pair<double, double>> byName;
    for (const auto& [tid, use] : after) {
      const auto it = before.find(tid);
      const ThreadUse start = it == before.end() ? ThreadUse{} : it->second;
      const double t = static_cast<double>(use.ticks - start.ticks);
      const double s = static_cast<double>(use.switches - start.switches);
      ticks += t;
      switches += s;
      // Every thread inherits the program's name: the event loop is the one whose id is the
      // process's, the others are the demo modem and Qt's helpers.
      const std::string which = tid == pid ? "event_loop" : "other_threads";
      byName[which].first += t;
      byName[which].second += s;
    }
    state.counters["cpu_percent"] = 100.0 * ticks / hz / elapsed;
    state.counters["wakeups_per_s"] = switches / elapsed;
    for (const auto& [name, use] : byName) {
      state.counters["cpu_percent:" + name] = 100.0 * use.first / hz / elapsed;
      state.counters["wakeups_per_s:" + name] = use.second / elapsed;
    }
  }
}

}  // namespace

BENCHMARK(BM_ConfigurationRead19200)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ConfigurationWrite19200)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_QxctlRead19200)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_QxctlWriteNoVerify19200)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_QxctlRead19200BothWays)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_QxctlWriteNoVerify19200BothWays)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_RemoteConfigurationRead300ms)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Arg(0)
    ->Arg(1);
BENCHMARK(BM_Flash256KiB19200)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_Flash256KiBUnpacedBlockTime5ms)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Flash256KiBUnpacedBlockTime5msBareDescriptor)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_StatusRoundTripThroughCore)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);
BENCHMARK(BM_StatusRoundTripBareDescriptor)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);
#ifdef QX_HAVE_XCB
BENCHMARK(BM_StartToFirstMapAgainstAnEmptyWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
#endif
BENCHMARK(BM_IdleConnectedQxconf)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1)->Arg(20);

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
