// The device link against the simulated modem, end to end over a pseudo-terminal:
//  - configuration read and write at 19200 baud, as a ratio to the wire time of the bytes
//    exchanged (1.0 would be a link that never waits);
//  - the host's added latency per reply without pacing: the round trip through the core and
//    the Qt platform, less the round trip of a bare descriptor client to the same modem;
//  - the CPU use and wake-ups of an idle, connected qxconf --demo (offscreen), read from
//    /proc for each of its threads.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "PortClient.h"
#include "QtCore.h"
#include "app/App.h"
#include "link/Dispatcher.h"
#include "qtplatform/QtSerialPort.h"
#include "sim/SimulatedModem.h"

extern char** environ;

using namespace qx;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBaud = 19200;

// The real serial port, counting what crosses it and when the last reply byte came.
class CountingPort : public platform::SerialPort {
 public:
  platform::OpenResult open(const std::string& name, const platform::SerialSettings& settings) override {
    return m_port.open(name, settings);
  }
  void close() override { m_port.close(); }
  [[nodiscard]] bool isOpen() const override { return m_port.isOpen(); }
  int write(std::span<const std::uint8_t> bytes) override {
    written += bytes.size();
    return m_port.write(bytes);
  }
  void setReceiveHandler(ReceiveHandler handler) override {
    m_port.setReceiveHandler([this, handler = std::move(handler)](std::span<const std::uint8_t> bytes) {
      received += bytes.size();
      handler(bytes);
    });
  }
  void setErrorHandler(ErrorHandler handler) override { m_port.setErrorHandler(std::move(handler)); }

  std::size_t written = 0;
  std::size_t received = 0;

 private:
  qt::QtSerialPort m_port;
};

bool runUntil(const std::function<bool()>& condition, int timeoutMs) {
  return test::runEventsUntil(condition, timeoutMs, 1);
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
    std::string error;
    if (!modem->start(error))
      throw std::runtime_error(error);
    app->search.setExplicitPort(modem->devicePath());
    app->search.startSearch();
    app->Find_deviceTimer();
    if (!runUntil([this] { return app->search.state().device_connected(); }, 5000)) {
      throw std::runtime_error("the core did not connect to the simulated modem");
    }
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
BENCHMARK(BM_StatusRoundTripThroughCore)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);
BENCHMARK(BM_StatusRoundTripBareDescriptor)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);
BENCHMARK(BM_IdleConnectedQxconf)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1)->Arg(20);

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
