// qxsim fleet: many simulated GPRS modems in one process dialling a fleet server.
#include <getopt.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "FleetCommand.h"
#include "base/TextLine.h"
#include "sim/FleetSimulator.h"

namespace qxsim {
namespace {

// The simulator a signal should stop. It is set before the handlers are installed and cleared once
// run() has returned, because a handler takes no argument through which it could be passed.
qx::sim::FleetSimulator* g_running = nullptr;

// Runs as a signal handler, so stop() may do only what is allowed in one. The handlers stay
// installed after the run, and a late signal finds null and does nothing.
void requestStop(int) {
  if (g_running != nullptr) {
    g_running->stop();
  }
}

// Accepts text that is a decimal number to its very end: "10x" fails on *end, an empty text on end
// == text. errno is cleared first because strtoll sets it on overflow but does not reset it on
// success. value is overwritten even when the answer is false.
bool number(const char* text, long long low, long long high, long long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && value >= low && value <= high;
}

}  // namespace

// The command line's general help prints this text too, without its part up to the first blank
// line, so that blank line must stay right after the usage line.
const char* const kFleetUsage =
    "Usage: qxsim fleet --count N --connect HOST:PORT[,HOST:PORT...] [OPTIONS]\n"
    "\n"
    "N simulated GPRS modems in one process, each dialling the fleet server with an IMEI of its own,\n"
    "keeping its own configuration and firmware, and dialling again after a lost connection or a\n"
    "restart. Several addresses: each modem moves to the next after every lost connection, as behind\n"
    "a load balancer. Runs until SIGINT or SIGTERM, then prints what the modems did.\n"
    "\n"
    "Options:\n"
    "  --count N                the number of modems (1 to 10000)\n"
    "  --connect HOST:PORT[,HOST:PORT...]\n"
    "                           where they dial\n"
    "  --imei-base DIGITS       the IMEIs' first digits (default 35693803); the rest count up from 0\n"
    "                           and the last is the check digit\n"
    "  --latency MS             wait this long before each reply (default 0)\n"
    "  --drop R                 the chance (0 to 1) that a command makes the modem drop its connection\n"
    "  --drop-at-block N        each modem drops its connection once, at its Nth firmware block\n"
    "  --store DIR              keep each modem's configuration (IMEI.fcg) and firmware (IMEI.bin) in DIR\n"
    "  --redial-ms MS           wait this long before dialling again (default 1000)\n"
    "  --seed N                 the drops repeat with the same seed\n";

// Reads and checks all options, then blocks in the simulator until a signal stops it. Returns 2
// for wrong usage, 1 when the --store folder is not there and 0 after a run or the help.
int runFleet(int argc, char** argv) {
  // The codes start above the values of characters, so they cannot clash with 'h', ':' or '?' from
  // getopt_long.
  enum Code { kCount = 300, kConnect, kImeiBase, kLatency, kDrop, kDropAt, kStore, kRedial, kSeed, kHelp };
  static const option table[] = {
      {"count", required_argument, nullptr, kCount},
      {"connect", required_argument, nullptr, kConnect},
      {"imei-base", required_argument, nullptr, kImeiBase},
      {"latency", required_argument, nullptr, kLatency},
      {"drop", required_argument, nullptr, kDrop},
      {"drop-at-block", required_argument, nullptr, kDropAt},
      {"store", required_argument, nullptr, kStore},
      {"redial-ms", required_argument, nullptr, kRedial},
      {"seed", required_argument, nullptr, kSeed},
      {"help", no_argument, nullptr, kHelp},
      {nullptr, 0, nullptr, 0},
  };
  // Help, wherever it stands, wins over a refusal.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--help" || arg == "-h") {
      std::fputs(kFleetUsage, stdout);
      return 0;
    }
  }
  qx::sim::FleetOptions o;
  // 0 marks --count as not given, which the check after the loop relies on; the option itself
  // takes no value below 1.
  o.count = 0;
  // Starts the scan right after "fleet" in argv[0]. With opterr at 0 getopt prints nothing, and
  // the messages below are the only ones.
  optind = 1;
  opterr = 0;
  int code = 0;
  long long value = 0;
  // The leading ':' makes a missing value come back as ':' instead of '?', so it gets a message of
  // its own.
  while ((code = getopt_long(argc, argv, ":h", table, nullptr)) != -1) {
    switch (code) {
      case 'h':
      // The scan above catches the exact spellings; a shortened one such as --hel, which
      // getopt_long also accepts, arrives here.
      case kHelp:
        std::fputs(kFleetUsage, stdout);
        return 0;
      case kCount:
        if (!number(optarg, 1, 10000, value)) {
          std::fputs("qxsim: --count needs a number from 1 to 10000\n", stderr);
          return 2;
        }
        o.count = static_cast<int>(value);
        break;
      case kConnect: {
        std::string list = optarg;
        // A second --connect replaces the list of the first rather than adding to it.
        o.servers.clear();
        std::size_t start = 0;
        // With "a:1,b:2" (7 characters) the first item ends at 3 and start becomes 4; the second
        // ends at 7, start becomes 8 and the loop ends. The <= matters for "a:1,": start is then
        // 4, equal to the size, and the empty last item is looked at and refused.
        while (start <= list.size()) {
          const std::size_t end = std::min(list.find(',', start), list.size());
          const std::string item = list.substr(start, end - start);
          const auto colon = item.rfind(':');
          // Refuses a missing colon, an empty host and a bad port. The number only proves the port
          // valid: the list keeps it as text.
          if (colon == std::string::npos || colon == 0 || !number(item.c_str() + colon + 1, 1, 65535, value)) {
            std::fprintf(stderr, "qxsim: --connect needs HOST:PORT, not '%s'\n", qx::base::shortLine(item).c_str());
            return 2;
          }
          o.servers.emplace_back(item.substr(0, colon), item.substr(colon + 1));
          start = end + 1;
        }
        break;
      }
      case kImeiBase: {
        const std::string base = optarg;
        // An IMEI has 15 digits, so 13 given ones leave one to count with and one for the check
        // digit.
        if (base.empty() || base.size() > 13 || base.find_first_not_of("0123456789") != std::string::npos) {
          std::fputs("qxsim: --imei-base needs 1 to 13 digits\n", stderr);
          return 2;
        }
        o.imeiBase = base;
        break;
      }
      case kLatency:
        if (!number(optarg, 0, 60000, value)) {
          std::fputs("qxsim: --latency needs milliseconds from 0 to 60000\n", stderr);
          return 2;
        }
        o.latency = std::chrono::milliseconds(value);
        break;
      case kDrop: {
        char* end = nullptr;
        const double rate = std::strtod(optarg, &end);
        // Written as a negated range so that "nan", which strtod accepts, is refused as well: each
        // comparison with it is false.
        if (end == optarg || *end != '\0' || !(rate >= 0 && rate <= 1)) {
          std::fputs("qxsim: --drop needs a chance from 0 to 1\n", stderr);
          return 2;
        }
        o.dropRate = rate;
        break;
      }
      case kDropAt:
        if (!number(optarg, 1, 1000000, value)) {
          std::fputs("qxsim: --drop-at-block needs a number above 0\n", stderr);
          return 2;
        }
        o.dropAtBlock = static_cast<int>(value);
        break;
      case kStore:
        o.storeDir = optarg;
        break;
      case kRedial:
        if (!number(optarg, 0, 600000, value)) {
          std::fputs("qxsim: --redial-ms needs milliseconds from 0 to 600000\n", stderr);
          return 2;
        }
        o.redialDelay = std::chrono::milliseconds(value);
        break;
      case kSeed:
        // The upper bound is the largest 32-bit unsigned value, so the cast below loses nothing.
        if (!number(optarg, 0, 4294967295LL, value)) {
          std::fputs("qxsim: --seed needs a number from 0 to 4294967295\n", stderr);
          return 2;
        }
        o.seed = static_cast<std::uint32_t>(value);
        break;
      case ':':
        std::fputs("qxsim: an option of fleet needs a value (see 'qxsim fleet --help')\n", stderr);
        return 2;
      default:
        std::fprintf(stderr, "qxsim: unknown option '%s' (see 'qxsim fleet --help')\n",
                     qx::base::shortLine(argv[optind - 1]).c_str());
        return 2;
    }
  }
  // getopt_long moves arguments that are no options behind the options, so a stray one is found
  // here wherever it stood.
  if (optind < argc) {
    std::fprintf(stderr, "qxsim: unexpected argument '%s' (see 'qxsim fleet --help')\n",
                 qx::base::shortLine(argv[optind]).c_str());
    return 2;
  }
  if (o.count == 0 || o.servers.empty()) {
    std::fputs("qxsim: fleet needs --count N and --connect HOST:PORT (see 'qxsim fleet --help')\n", stderr);
    return 2;
  }
  // The folder must exist already, as it is not made here. Its absence counts as a failure (1),
  // not as wrong usage (2).
  if (!o.storeDir.empty() && !std::filesystem::is_directory(o.storeDir)) {
    std::fprintf(stderr, "qxsim: --store: '%s' is no folder\n", qx::base::shortLine(o.storeDir).c_str());
    return 1;
  }
  qx::sim::FleetSimulator fleet(o);
  // Must come before the handlers are installed, or a signal arriving in between would be taken
  // and lost.
  g_running = &fleet;
  // Empty flags mean no SA_RESTART, so a blocking system call that the signal interrupts can
  // return early instead of being resumed.
  struct sigaction action {};
  action.sa_handler = requestStop;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // Writing to a connection the server has closed would otherwise raise SIGPIPE and end the
  // process with all its modems; now the write just fails.
  signal(SIGPIPE, SIG_IGN);
  std::printf("qxsim: %d modems dialling, IMEIs %s to %s\n", o.count,
              qx::sim::FleetSimulator::imeiOf(o.imeiBase, 0).c_str(),
              qx::sim::FleetSimulator::imeiOf(o.imeiBase, o.count - 1).c_str());
  // run() blocks for the whole simulation, so a reader on a pipe would not get the line above
  // until the end without this.
  std::fflush(stdout);
  fleet.run();
  g_running = nullptr;
  // Read after run() has returned, so the figures cover the whole run.
  const auto c = fleet.counts();
  std::printf(
      "qxsim: %llu connections, %llu dropped on purpose, %llu configuration blocks written, %llu firmware files "
      "taken\n",
      static_cast<unsigned long long>(c.connections), static_cast<unsigned long long>(c.drops),
      static_cast<unsigned long long>(c.writes), static_cast<unsigned long long>(c.flashes));
  return 0;
}

}  // namespace qxsim
