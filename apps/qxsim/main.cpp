// qxsim: a simulated Kestrel QXT402 modem on a pseudo-terminal, for demos, tests and benchmarks.
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "config/FcgFile.h"
#include "link/Frame.h"
#include "base/FileRead.h"
#include "base/IniFile.h"
#include "sim/SimulatedModem.h"
#include "sim/StoredImage.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void printUsage(std::FILE* out) {
  std::fputs(
      "Usage: qxsim modem (--pty PATH | --connect HOST:PORT) [OPTIONS]\n"
      "\n"
      "A simulated Kestrel QXT402 modem. It serves on a new pseudo-terminal and keeps PATH a\n"
      "symbolic link to its device, so 'qxconf --port PATH' or 'qxctl --port PATH' finds it.\n"
      "As a GPRS modem it connects to the configurator's remote configuration server instead.\n"
      "Stop it with Ctrl+C; 'kill -USR1 PID' unplugs it (it comes back after --replug-delay).\n"
      "\n"
      "Transport:\n"
      "  --pty PATH               serve on a pseudo-terminal, PATH linked to its device\n"
      "  --connect HOST:PORT      be a GPRS modem: connect to the remote configuration server\n"
      "                           (again after --replug-delay when refused or dropped)\n"
      "\n"
      "The modem:\n"
      "  --config FILE.fcg        start with this configuration (default: a built-in one)\n"
      "  --save FILE.fcg          keep the configuration there after every write and at exit\n"
      "  --imei DIGITS            IMEI, up to 15 digits (default 356938035643809)\n"
      "  --password N             configuration password 0-65535; reads and writes need it\n"
      "  --type N                 device type byte 0-255 (default 10)\n"
      "  --fw-version A.B.C.D     firmware version (default 2.4.12.1)\n"
      "  --bootloader-version M.N bootloader version, 0-15 each (default 2.3)\n"
      "  --boot                   start in the bootloader\n"
      "  --signal N               hold the signal quality at N, 0-31 (default: it drifts)\n"
      "  --log-rate N             routine diagnostic codes a minute (default 6)\n"
      "  --restart-time MS        silent time of a restart (default 3000)\n"
      "  --config-status N        answer every configuration read and write with status N\n"
      "\n"
      "Faults and realism:\n"
      "  --baud N                 pace replies at N baud, 10 bits a byte (default: unpaced)\n"
      "  --latency MS             wait before each reply\n"
      "  --chunk                  send replies in pieces of random size\n"
      "  --chunk-gap MS           longest pause between pieces (default 40)\n"
      "  --corrupt RATE           chance 0-1 that a reply byte is damaged\n"
      "  --drop RATE              chance 0-1 that a reply is lost\n"
      "  --unplug-after N         unplug once after N received frames\n"
      "  --replug-delay MS        time the device stays away when unplugged (default 2000)\n"
      "  --seed N                 repeat the same random faults and drift\n"
      "  --verbose                print every received frame\n",
      out);
}

bool parseNumber(std::string_view text, long long low, long long high, long long& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && value >= low && value <= high;
}

bool parseRate(const std::string& text, double& value) {
  try {
    std::size_t used = 0;
    value = std::stod(text, &used);
    return used == text.size() && value >= 0 && value <= 1;
  } catch (const std::exception&) {
    return false;
  }
}

// "A.B.C.D" with each part within its limit.
template <std::size_t N>
bool parseDotted(std::string_view text, const std::array<long long, N>& limits, std::array<long long, N>& parts) {
  for (std::size_t i = 0; i < N; ++i) {
    const std::size_t dot = i + 1 < N ? text.find('.') : text.size();
    if (dot == std::string_view::npos || !parseNumber(text.substr(0, dot), 0, limits[i], parts[i])) {
      return false;
    }
    text = dot < text.size() ? text.substr(dot + 1) : std::string_view{};
  }
  return true;
}

bool loadConfiguration(const std::string& path, qx::config::ConfigImage& image, std::string& error) {
  const auto file = qx::base::readFileBytes(path, qx::config::kMaxFcgRead);
  if (!file.ok() && file.status != qx::base::FileBytes::Status::TooLarge) {
    error = file.problem(path);
    return false;
  }
  const auto loaded = qx::config::loadFcg(
      std::span(reinterpret_cast<const std::uint8_t*>(file.bytes.data()), file.bytes.size()), image);
  if (!loaded.headerAccepted) {
    error = path + " is not a configuration file";
    return false;
  }
  return true;
}

bool saveConfiguration(const std::string& path, const qx::config::ConfigImage& image) {
  const auto bytes = qx::config::encodeFcg(image);
  return qx::base::writeFileAtomically(path,
                                        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string slaveOf(const std::string& link) {
  std::error_code ec;
  const auto target = std::filesystem::read_symlink(link, ec);
  return ec ? link : target.string();
}

struct Options {
  std::string pty;
  std::string host;
  std::string port;
  std::string save;
  bool verbose = false;
  std::optional<std::uint16_t> password;
  qx::sim::SimulatorOptions sim;
};

// Reads the options after "modem"; prints the reason and returns false on a bad one.
bool parseOptions(const std::vector<std::string>& args, Options& o, bool& help) {
  std::string config;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    const auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "qxsim: %s needs a value\n", name.c_str());
        return false;
      }
      out = args[++i];
      return true;
    };
    const auto number = [&](long long low, long long high, long long& out) {
      std::string text;
      if (!value(text)) {
        return false;
      }
      if (!parseNumber(text, low, high, out)) {
        std::fprintf(stderr, "qxsim: %s takes a whole number from %lld to %lld, not '%s'\n", name.c_str(), low, high,
                     text.c_str());
        return false;
      }
      return true;
    };
    const auto rate = [&](double& out) {
      std::string text;
      if (!value(text)) {
        return false;
      }
      if (!parseRate(text, out)) {
        std::fprintf(stderr, "qxsim: %s takes a rate from 0 to 1, not '%s'\n", name.c_str(), text.c_str());
        return false;
      }
      return true;
    };
    long long n = 0;
    std::string text;
    auto& modem = o.sim.modem;
    auto& faults = o.sim.faults;
    if (name == "--help" || name == "-h") {
      help = true;
      return true;
    } else if (name == "--pty") {
      if (!value(o.pty))
        return false;
    } else if (name == "--connect") {
      if (!value(text))
        return false;
      const auto colon = text.rfind(':');
      long long port = 0;
      if (colon == std::string::npos || colon == 0 ||
          !parseNumber(std::string_view(text).substr(colon + 1), 1, 65535, port)) {
        std::fprintf(stderr, "qxsim: --connect takes HOST:PORT with a port from 1 to 65535, not '%s'\n", text.c_str());
        return false;
      }
      o.host = text.substr(0, colon);
      o.port = text.substr(colon + 1);
    } else if (name == "--config") {
      if (!value(config))
        return false;
    } else if (name == "--save") {
      if (!value(o.save))
        return false;
    } else if (name == "--imei") {
      if (!value(text))
        return false;
      if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string::npos) {
        std::fprintf(stderr, "qxsim: --imei takes 1 to 15 digits, not '%s'\n", text.c_str());
        return false;
      }
      modem.imei = text;
    } else if (name == "--password") {
      if (!number(0, 65535, n))
        return false;
      o.password = static_cast<std::uint16_t>(n);
    } else if (name == "--type") {
      if (!number(0, 255, n))
        return false;
      modem.deviceType = static_cast<std::uint8_t>(n);
    } else if (name == "--fw-version") {
      std::array<long long, 4> parts{};
      if (!value(text))
        return false;
      if (!parseDotted<4>(text, {255, 65535, 65535, 255}, parts)) {
        std::fprintf(stderr, "qxsim: --fw-version takes A.B.C.D (A, D up to 255; B, C up to 65535), not '%s'\n",
                     text.c_str());
        return false;
      }
      for (std::size_t k = 0; k < 4; ++k) {
        modem.firmwareVersion[k] = static_cast<std::uint16_t>(parts[k]);
      }
    } else if (name == "--bootloader-version") {
      std::array<long long, 2> parts{};
      if (!value(text))
        return false;
      if (!parseDotted<2>(text, {15, 15}, parts)) {
        std::fprintf(stderr, "qxsim: --bootloader-version takes M.N, each 0 to 15, not '%s'\n", text.c_str());
        return false;
      }
      modem.bootloaderVersion = static_cast<std::uint8_t>(parts[0] * 16 + parts[1]);
    } else if (name == "--boot") {
      modem.startInBootloader = true;
    } else if (name == "--signal") {
      if (!number(0, 31, n))
        return false;
      modem.signal = static_cast<int>(n);
    } else if (name == "--log-rate") {
      if (!number(0, 6000, n))
        return false;
      modem.diagnosticsPerMinute = static_cast<double>(n);
    } else if (name == "--restart-time") {
      if (!number(0, 600000, n))
        return false;
      modem.restartTime = std::chrono::milliseconds(n);
    } else if (name == "--config-status") {
      if (!number(0, 255, n))
        return false;
      modem.configStatus = static_cast<std::uint8_t>(n);
    } else if (name == "--baud") {
      if (!number(50, 4000000, n))
        return false;
      faults.baud = static_cast<int>(n);
    } else if (name == "--latency") {
      if (!number(0, 60000, n))
        return false;
      faults.latency = std::chrono::milliseconds(n);
    } else if (name == "--chunk") {
      faults.chunk = true;
    } else if (name == "--chunk-gap") {
      if (!number(0, 60000, n))
        return false;
      faults.chunkGap = std::chrono::milliseconds(n);
    } else if (name == "--corrupt") {
      if (!rate(faults.corruptRate))
        return false;
    } else if (name == "--drop") {
      if (!rate(faults.dropRate))
        return false;
    } else if (name == "--unplug-after") {
      if (!number(1, 1000000000, n))
        return false;
      o.sim.unplugAfterFrames = static_cast<std::size_t>(n);
    } else if (name == "--replug-delay") {
      if (!number(0, 600000, n))
        return false;
      o.sim.replugDelay = std::chrono::milliseconds(n);
    } else if (name == "--seed") {
      if (!number(0, 4294967295LL, n))
        return false;
      o.sim.seed = static_cast<std::uint32_t>(n);
    } else if (name == "--verbose" || name == "-v") {
      o.verbose = true;
    } else {
      std::fprintf(stderr, "qxsim: unknown option '%s' (see 'qxsim modem --help')\n", name.c_str());
      return false;
    }
  }
  if (o.pty.empty() == o.host.empty()) {
    std::fputs("qxsim: say where the modem appears: either --pty PATH or --connect HOST:PORT\n", stderr);
    return false;
  }
  if (!config.empty()) {
    std::string error;
    if (!loadConfiguration(config, o.sim.image, error)) {
      std::fprintf(stderr, "qxsim: %s\n", error.c_str());
      return false;
    }
  }
  if (o.password) {
    qx::sim::setReadPassword(o.sim.image, *o.password, true);
  }
  return true;
}

int runModem(const std::vector<std::string>& args) {
  Options options;
  bool help = false;
  if (!parseOptions(args, options, help)) {
    return kExitUsage;
  }
  if (help) {
    printUsage(stdout);
    return kExitOk;
  }
  // The signals are taken by this thread alone, with sigwait; the simulator's thread never sees them.
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) {
    sigaddset(&signals, s);
  }
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  const bool gprs = !options.host.empty();
  auto modem = gprs ? qx::sim::SimulatedModem::overTcp(options.sim, options.host, options.port)
                    : qx::sim::SimulatedModem::onPty(options.sim, options.pty);
  const std::string link = options.pty;
  modem->onPlugChange([link, gprs](bool plugged, const std::string& whereOrError) {
    if (plugged && gprs) {
      std::printf("qxsim: connected to %s\n", whereOrError.c_str());
    } else if (plugged) {
      std::printf("qxsim: plugged in again on %s (%s)\n", slaveOf(link).c_str(), link.c_str());
    } else if (whereOrError.empty()) {
      std::printf(gprs ? "qxsim: disconnected\n" : "qxsim: unplugged\n");
    } else {
      std::printf("qxsim: %s; trying again\n", whereOrError.c_str());
    }
    std::fflush(stdout);
  });
  if (options.verbose) {
    modem->onFrame([](const qx::sim::ReceivedFrame& f) {
      std::fprintf(stderr, "<< command %u: %s\n", f.code, qx::link::BytesToHex(f.data).c_str());
    });
  }
  const std::string save = options.save;
  if (!save.empty()) {
    modem->onConfigurationWritten([save](const qx::config::ConfigImage& image) {
      if (!saveConfiguration(save, image)) {
        std::fprintf(stderr, "qxsim: cannot save the configuration to %s\n", save.c_str());
      }
    });
  }
  std::string error;
  if (!modem->start(error)) {
    std::fprintf(stderr, "qxsim: %s\n", error.c_str());
    return kExitFailure;
  }
  if (gprs) {
    if (modem->plugged()) {
      std::printf("qxsim: connected to %s:%s\n", options.host.c_str(), options.port.c_str());
    }
  } else {
    std::printf("qxsim: modem on %s (%s)\n", slaveOf(link).c_str(), link.c_str());
  }
  std::fflush(stdout);

  for (;;) {
    int received = 0;
    if (sigwait(&signals, &received) != 0) {
      continue;
    }
    if (received == SIGUSR1) {
      modem->unplug();
      continue;
    }
    break;
  }
  modem->stop();
  if (!save.empty() && !saveConfiguration(save, modem->configuration())) {
    std::fprintf(stderr, "qxsim: cannot save the configuration to %s\n", save.c_str());
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    printUsage(stderr);
    return kExitUsage;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    printUsage(stdout);
    return kExitOk;
  }
  if (args[0] != "modem") {
    std::fprintf(stderr, "qxsim: unknown command '%s'; the one command is 'modem' (see 'qxsim --help')\n",
                 args[0].c_str());
    return kExitUsage;
  }
  return runModem(std::vector<std::string>(args.begin() + 1, args.end()));
}
