// qxsim: a simulated Kestrel QXT402 modem on a pseudo-terminal, for demos, tests and benchmarks,
// and the test firmware files to flash it with.
#include <getopt.h>
#include <signal.h>

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "FleetCommand.h"
#include "base/FileRead.h"
#include "base/IniFile.h"
#include "base/TextLine.h"
#include "config/FcgFile.h"
#include "link/Frame.h"
#include "sim/FirmwareFile.h"
#include "sim/ServicesServer.h"
#include "sim/SimulatedModem.h"
#include "sim/StoredImage.h"

namespace {

// runFleet returns the same three values as plain numbers, and main passes them on, so a change
// here has to be made there too.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Each subcommand's help; 'qxsim --help' shows the three.
constexpr const char* kModemUsage =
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
    "  --flash-block-time MS    time to write a firmware block: the reply to each 20 or 209\n"
    "                           waits this long (default 0)\n"
    "  --resume-offset N        offer to resume a remote update cut off at byte N of its file\n"
    "  --resume-file FILE       the firmware file that update carried: the modem holds its\n"
    "                           bytes before N (without it they are zeros, which is no valid\n"
    "                           header, so the resumed transfer is refused with status 3)\n"
    "\n"
    "Faults and realism:\n"
    "  --baud N                 pace replies at N baud, 10 bits a byte (default: unpaced)\n"
    "  --receive-baud N         take the host's bytes at N baud, 10 bits a byte, as a UART\n"
    "                           on a serial line would (default: as fast as they come)\n"
    "  --latency MS             wait before each reply\n"
    "  --chunk                  send replies in pieces of random size\n"
    "  --chunk-gap MS           longest pause between pieces (default 40)\n"
    "  --corrupt RATE           chance 0-1 that a reply byte is damaged\n"
    "  --drop RATE              chance 0-1 that a reply is lost\n"
    "  --unplug-after N         unplug once after N received frames\n"
    "  --replug-delay MS        time the device stays away when unplugged (default 2000)\n"
    "  --seed N                 repeat the same random faults and drift\n"
    "  --verbose                print every received frame\n";

// The blank line after the usage line is needed in each of these help texts: printUsage cuts the
// text there.
constexpr const char* kFirmwareUsage =
    "Usage: qxsim firmware -o FILE --size N [OPTIONS]\n"
    "\n"
    "Writes a well-formed firmware file to flash the modem with: a 512-byte header (\"ZKFW\",\n"
    "type, version, image size, CRC-32 of the image, build), then the image.\n"
    "  -o, --output FILE        where it goes (replaced whole or not at all)\n"
    "  --size N                 image bytes after the header, up to 16777216\n"
    "  --version V              firmware version 0-255 (default 5)\n"
    "  --build A.B.C            build, A and B up to 65535, C up to 255 (default 2026.1.1)\n"
    "  --type T                 hardware type 0-255 (default 10)\n"
    "  --seed N                 the same random image again (default: a new one each time)\n"
    "  --pattern                image bytes 0, 1, ..., 250 over and over instead of random\n";

constexpr const char* kServicesUsage =
    "Usage: qxsim services --files DIR --store DIR [OPTIONS]\n"
    "\n"
    "Runs the update service, the file download service and the configuration cloud on\n"
    "this machine, for the configurator to try them:\n"
    "  --files DIR              the files offered: firmware named ...fwV_BBBB_BBBB_HH...\n"
    "                           (the newest for the asked type, by the type in its header)\n"
    "                           and configurators named ...KV..._vVERSION.exe\n"
    "  --store DIR              the cloud's configurations, one FILE per IMEI (IMEI.fcg)\n"
    "  --update-port P          update and download service port (default 10500; 0: any)\n"
    "  --cloud-port P           cloud port (default 10890; 0: any)\n"
    "  --listen HOST            IPv4 address to serve on (default 127.0.0.1)\n"
    "  --silent                 take connections and requests but never answer\n"
    "  --slow-bytes-per-second N  send files at N bytes a second\n"
    "  --verbose                print every step of every dialogue\n";

// Prints the usage lines of all subcommands together, then the body of each one's help. The first
// block here repeats the usage lines of the single texts, so a changed one has to be changed in
// both places.
void printUsage(std::FILE* out) {
  std::fputs(
      "Usage: qxsim modem (--pty PATH | --connect HOST:PORT) [OPTIONS]\n"
      "       qxsim firmware -o FILE --size N [OPTIONS]\n"
      "       qxsim services --files DIR --store DIR [OPTIONS]\n"
      "       qxsim fleet --count N --connect HOST:PORT[,HOST:PORT...] [OPTIONS]\n"
      "       qxsim [COMMAND] --help\n"
      "       qxsim --version\n"
      "\n"
      "Run 'qxsim COMMAND --help' for one command alone.\n"
      "Exit status: 0 success, 1 failure, 2 wrong usage.\n"
      "\n",
      out);
  for (const char* help : {kModemUsage, kFirmwareUsage, kServicesUsage, qxsim::kFleetUsage}) {
    // Each without its own usage line, which the list above gives.
    const std::string_view text(help);
    // Drops everything up to and including the first blank line. A text without one would make
    // find() return npos, and npos + 2 wraps to 1, so only its first character would go.
    std::fputs(std::string(text.substr(text.find("\n\n") + 2)).c_str(), out);
    // Compares pointers, not text, to leave out the blank line after the last help. If another
    // text is put at the end of the list, this has to name that one.
    std::fputs(help == qxsim::kFleetUsage ? "" : "\n", out);
  }
}

// The whole text has to be the number: from_chars takes no leading space and no '+', stops at the
// first other character (so ptr falls short of end for "12x") and reports overflow and empty text
// through ec. A number outside low and high is refused too, but has been written to value by then.
bool parseNumber(std::string_view text, long long low, long long high, long long& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && value >= low && value <= high;
}

// An option's whole number within its range, or the one-line refusal naming the option.
bool optionNumber(const std::string& name, const std::string& text, long long low, long long high, long long& value) {
  if (parseNumber(text, low, high, value)) {
    return true;
  }
  std::fprintf(stderr, "qxsim: %s takes a whole number from %lld to %lld, not '%s'\n", name.c_str(), low, high,
               qx::base::shortLine(text).c_str());
  return false;
}

// std::stod throws for text that starts with no number and for one out of double's range; both
// count as a refusal here. used tells how much was read, so "0.5x" fails, and "nan" fails because
// its comparisons are false.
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
  // Each part but the last ends at the next dot, and the last one takes all that remains. With N =
  // 2, "2.3" gives 2 and 3; "2" fails because no dot is found; "2.3.4" fails because the last part
  // is "3.4", which is no number.
  for (std::size_t i = 0; i < N; ++i) {
    const std::size_t dot = i + 1 < N ? text.find('.') : text.size();
    if (dot == std::string_view::npos || !parseNumber(text.substr(0, dot), 0, limits[i], parts[i])) {
      return false;
    }
    // After the last part dot equals the size and the rest becomes empty. For "2." the rest is
    // empty one step earlier, and the next pass refuses it as a missing number.
    text = dot < text.size() ? text.substr(dot + 1) : std::string_view{};
  }
  return true;
}

// Returns false with the reason in error, which the caller prints. A file over the read limit is
// not refused for its size: the bytes that were read go to loadFcg, and its verdict on the header
// decides.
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

// Used after each write to the modem and once more at exit. The file is replaced atomically, so a
// reader does not meet a half-written configuration. It prints nothing; both callers report a
// false result.
bool saveConfiguration(const std::string& path, const qx::config::ConfigImage& image) {
  const auto bytes = qx::config::encodeFcg(image);
  return qx::base::writeFileAtomically(path,
                                       std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The device that the symbolic link points to at this moment, read anew for each message because
// the device may be another one after replugging. When the link cannot be read its own path is
// returned, so the message still names something.
std::string slaveOf(const std::string& link) {
  std::error_code ec;
  const auto target = std::filesystem::read_symlink(link, ec);
  return ec ? link : target.string();
}

// What the modem's command line gave. After a successful parse exactly one of pty and host is
// filled. password is optional because 0 is a valid password and must differ from none given; it
// and the resume settings wait here until the loop is done, then go into sim.
struct Options {
  std::string pty;
  std::string host;
  std::string port;
  std::string save;
  bool verbose = false;
  std::optional<std::uint16_t> password;
  std::optional<std::uint32_t> resumeOffset;
  std::string resumeFile;
  qx::sim::SimulatorOptions sim;
};

// The codes getopt_long gives the long options; -h and -v come as their letters.
enum Code : int {
  // Starting at 256 keeps the codes clear of the letters, ':' and '?', and of the 1 that stands
  // for a stray argument. printUnknown depends on it as well: a code from kHelp up means a known
  // long option.
  kHelp = 256,
  kPty,
  kConnect,
  kConfig,
  kSave,
  kImei,
  kPassword,
  kType,
  kFwVersion,
  kBootloaderVersion,
  kBoot,
  kSignal,
  kLogRate,
  kRestartTime,
  kConfigStatus,
  kBaud,
  kReceiveBaud,
  kLatency,
  kChunk,
  kChunkGap,
  kCorrupt,
  kDrop,
  kUnplugAfter,
  kReplugDelay,
  kSeed,
  kVerbose,
  kFlashBlockTime,
  kResumeOffset,
  kResumeFile,
  kSize,
  kVersion,
  kBuild,
  kPattern,
};

// The row of zeros ends the table for getopt_long and also for longName and printUnknown, which
// walk it themselves.
constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"pty", required_argument, nullptr, kPty},
    {"connect", required_argument, nullptr, kConnect},
    {"config", required_argument, nullptr, kConfig},
    {"save", required_argument, nullptr, kSave},
    {"imei", required_argument, nullptr, kImei},
    {"password", required_argument, nullptr, kPassword},
    {"type", required_argument, nullptr, kType},
    {"fw-version", required_argument, nullptr, kFwVersion},
    {"bootloader-version", required_argument, nullptr, kBootloaderVersion},
    {"boot", no_argument, nullptr, kBoot},
    {"signal", required_argument, nullptr, kSignal},
    {"log-rate", required_argument, nullptr, kLogRate},
    {"restart-time", required_argument, nullptr, kRestartTime},
    {"config-status", required_argument, nullptr, kConfigStatus},
    {"baud", required_argument, nullptr, kBaud},
    {"receive-baud", required_argument, nullptr, kReceiveBaud},
    {"latency", required_argument, nullptr, kLatency},
    {"chunk", no_argument, nullptr, kChunk},
    {"chunk-gap", required_argument, nullptr, kChunkGap},
    {"corrupt", required_argument, nullptr, kCorrupt},
    {"drop", required_argument, nullptr, kDrop},
    {"unplug-after", required_argument, nullptr, kUnplugAfter},
    {"replug-delay", required_argument, nullptr, kReplugDelay},
    {"seed", required_argument, nullptr, kSeed},
    {"verbose", no_argument, nullptr, kVerbose},
    {"flash-block-time", required_argument, nullptr, kFlashBlockTime},
    {"resume-offset", required_argument, nullptr, kResumeOffset},
    {"resume-file", required_argument, nullptr, kResumeFile},
    {nullptr, 0, nullptr, 0},
};

// "output" carries the code 'o', so -o and --output reach the same case, and a missing value after
// either is reported as --output. The other codes come from the shared enum.
constexpr option kFirmwareOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"output", required_argument, nullptr, 'o'},
    {"size", required_argument, nullptr, kSize},
    {"version", required_argument, nullptr, kVersion},
    {"build", required_argument, nullptr, kBuild},
    {"type", required_argument, nullptr, kType},
    {"seed", required_argument, nullptr, kSeed},
    {"pattern", no_argument, nullptr, kPattern},
    {nullptr, 0, nullptr, 0},
};

// "--name" of a long option's code.
std::string longName(int code, const option* table = kLongOptions) {
  // Gives "?" for a code without a long name in the table, such as 'h' or 'v'. The option loops
  // call this for each code before they know its kind, so that is a normal result there.
  for (const option* o = table; o->name != nullptr; ++o) {
    if (o->val == code) {
      return std::string("--") + o->name;
    }
  }
  return "?";
}

// The refusal of what getopt_long could not take: an unknown or ambiguous option, or a value
// given to an option that takes none. `given` is the argument it stopped at; `command` the
// subcommand whose options `table` lists.
void printUnknown(int code, const char* given, const option* table = kLongOptions, const char* command = "modem") {
  // code is getopt's optopt: the option's own code when a value was given to one that takes none,
  // the letter for an unknown short option, and 0 for a long option that is unknown or ambiguous.
  if (code >= kHelp) {
    std::fprintf(stderr, "qxsim: %s takes no value\n", longName(code, table).c_str());
    return;
  }
  std::string name = code != 0 ? std::string("-") + static_cast<char>(code) : std::string(given);
  // Only the name belongs in the message, so "--foo=3" is cut to "--foo".
  name = name.substr(0, name.find('='));
  int matches = 0;
  // Counts the options that begin with what was typed, as getopt_long accepts shortened names.
  // "--resume" fits --resume-offset and --resume-file, so it is ambiguous; "--foo" fits none and
  // is unknown. The size check keeps "-x" out: past its first two characters nothing is left, and
  // an empty beginning would fit each option.
  for (const option* o = table; o->name != nullptr && name.size() > 2; ++o) {
    matches += std::string_view(o->name).starts_with(std::string_view(name).substr(2)) ? 1 : 0;
  }
  std::fprintf(stderr, "qxsim: %s option '%s' (see 'qxsim %s --help')\n", matches > 1 ? "ambiguous" : "unknown",
               qx::base::shortLine(name).c_str(), command);
}

// What every subcommand's option loop does with the codes that are not options of its own:
// help, a missing value, an unknown option, a stray argument. The loop's answer for those
// (true: stop here, fine; false: refused, the reason printed); nothing for its own options.
std::optional<bool> sharedOption(int code, int helpCode, const std::string& text, char** argv, const option* table,
                                 const char* command, bool& help) {
  // Returning true here makes the parser stop at once, before its checks for required options, so
  // "qxsim modem --help" works without --pty. A bad option standing before the help is still
  // refused first.
  if (code == 'h' || code == helpCode) {
    help = true;
    return true;
  }
  switch (code) {
    // optopt holds the code of the option whose value is missing.
    case ':':
      std::fprintf(stderr, "qxsim: %s needs a value\n", longName(optopt, table).c_str());
      return false;
    case '?':
      printUnknown(optopt, argv[optind - 1], table, command);
      return false;
    // The code for an argument that is no option, which getopt_long delivers in place because the
    // option strings start with '-'.
    case 1:
      std::fprintf(stderr, "qxsim: unexpected argument '%s' (see 'qxsim %s --help')\n",
                   qx::base::shortLine(text).c_str(), command);
      return false;
    default:
      return std::nullopt;
  }
}

// Takes --resume-offset and --resume-file into the modem's settings; prints the reason and
// returns false when they do not go together.
bool resumeFrom(Options& o) {
  auto& modem = o.sim.modem;
  // The other way round is allowed: an offset without a file goes to the modem alone.
  if (!o.resumeFile.empty() && !o.resumeOffset) {
    std::fputs("qxsim: --resume-file needs --resume-offset N, where the transfer was cut off\n", stderr);
    return false;
  }
  modem.resumeOffset = o.resumeOffset;
  if (o.resumeFile.empty()) {
    return true;
  }
  // The limit is a header plus the largest image, the same bound that --resume-offset has.
  const auto file = qx::base::readFileBytes(o.resumeFile, qx::sim::kFirmwareHeaderSize + qx::sim::kMaxFirmwareImage);
  if (!file.ok()) {
    std::fprintf(stderr, "qxsim: --resume-file: %s\n", qx::base::shortLine(file.problem(o.resumeFile), 300).c_str());
    return false;
  }
  modem.resumeFile.assign(file.bytes.begin(), file.bytes.end());
  // An empty text means that nothing is wrong with the file.
  const std::string problem = qx::sim::firmwareFileProblem(modem.resumeFile);
  if (!problem.empty()) {
    std::fprintf(stderr, "qxsim: --resume-file %s: %s\n", qx::base::shortLine(o.resumeFile).c_str(), problem.c_str());
    return false;
  }
  // The offset exists here, as a file without one was refused above. It must leave at least one
  // byte to send: for a file of 1512 bytes, 1511 is accepted and 1512 is not.
  if (*o.resumeOffset >= modem.resumeFile.size()) {
    std::fprintf(stderr, "qxsim: --resume-offset %" PRIu32 " is not within --resume-file (%zu bytes)\n",
                 *o.resumeOffset, modem.resumeFile.size());
    return false;
  }
  return true;
}

// Reads the options after "modem" (argv[0] is "modem"); prints the reason and returns false
// on a bad one.
bool parseOptions(int argc, char** argv, Options& o, bool& help) {
  // Only the path is kept during the loop. The file is loaded afterwards, so the order of --config
  // and --password on the command line makes no difference.
  std::string config;
  auto& modem = o.sim.modem;
  auto& faults = o.sim.faults;
  // '-': an argument that is no option comes in its place (as 1) and is refused there;
  // ':': a missing value is told apart from an unknown option, and getopt prints nothing.
  opterr = 0;
  int code = 0;
  while ((code = getopt_long(argc, argv, "-:hv", kLongOptions, nullptr)) != -1) {
    // name, text and n are made anew for each option; the two lambdas below use them by reference,
    // so each case needs to state just its limits.
    const std::string name = longName(code);
    const std::string text = optarg != nullptr ? optarg : "";
    long long n = 0;
    // Prints the refusal itself, so a case only has to return false. After true the value is in n.
    const auto number = [&](long long low, long long high) { return optionNumber(name, text, low, high, n); };
    const auto rate = [&](double& out) {
      if (parseRate(text, out)) {
        return true;
      }
      std::fprintf(stderr, "qxsim: %s takes a rate from 0 to 1, not '%s'\n", name.c_str(),
                   qx::base::shortLine(text).c_str());
      return false;
    };
    // Tests whether there is an answer, not what it says: a held false enters this branch as well
    // and ends the parsing as refused. It has to come before the switch, which ignores codes it
    // does not know.
    if (const auto ended = sharedOption(code, kHelp, text, argv, kLongOptions, "modem", help)) {
      return *ended;
    }
    switch (code) {
      case kPty:
        o.pty = text;
        break;
      case kConnect: {
        // The last colon separates the port, and a colon in first place means an empty host and is
        // refused. The port is checked as a number but kept as text, the form overTcp is given.
        const auto colon = text.rfind(':');
        long long port = 0;
        if (colon == std::string::npos || colon == 0 ||
            !parseNumber(std::string_view(text).substr(colon + 1), 1, 65535, port)) {
          std::fprintf(stderr, "qxsim: --connect takes HOST:PORT with a port from 1 to 65535, not '%s'\n",
                       qx::base::shortLine(text).c_str());
          return false;
        }
        o.host = text.substr(0, colon);
        o.port = text.substr(colon + 1);
        break;
      }
      case kConfig:
        config = text;
        break;
      case kSave:
        o.save = text;
        break;
      case kImei:
        if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string::npos) {
          std::fprintf(stderr, "qxsim: --imei takes 1 to 15 digits, not '%s'\n", qx::base::shortLine(text).c_str());
          return false;
        }
        modem.imei = text;
        break;
      case kPassword:
        if (!number(0, 65535))
          return false;
        o.password = static_cast<std::uint16_t>(n);
        break;
      case kType:
        if (!number(0, 255))
          return false;
        modem.deviceType = static_cast<std::uint8_t>(n);
        break;
      case kFwVersion: {
        std::array<long long, 4> parts{};
        // The limits stand in the order of the parts, and each fits the 16-bit fields filled
        // below.
        if (!parseDotted<4>(text, {255, 65535, 65535, 255}, parts)) {
          std::fprintf(stderr, "qxsim: --fw-version takes A.B.C.D (A, D up to 255; B, C up to 65535), not '%s'\n",
                       qx::base::shortLine(text).c_str());
          return false;
        }
        for (std::size_t k = 0; k < 4; ++k) {
          modem.firmwareVersion[k] = static_cast<std::uint16_t>(parts[k]);
        }
        break;
      }
      case kBootloaderVersion: {
        std::array<long long, 2> parts{};
        if (!parseDotted<2>(text, {15, 15}, parts)) {
          std::fprintf(stderr, "qxsim: --bootloader-version takes M.N, each 0 to 15, not '%s'\n",
                       qx::base::shortLine(text).c_str());
          return false;
        }
        // Packs both parts into one byte, the first in the upper four bits: 2.3 gives 2 * 16 + 3 =
        // 35, or 0x23. The limit of 15 each keeps the largest result at 255.
        modem.bootloaderVersion = static_cast<std::uint8_t>(parts[0] * 16 + parts[1]);
        break;
      }
      case kBoot:
        modem.startInBootloader = true;
        break;
      case kSignal:
        if (!number(0, 31))
          return false;
        modem.signal = static_cast<int>(n);
        break;
      case kLogRate:
        if (!number(0, 6000))
          return false;
        modem.diagnosticsPerMinute = static_cast<double>(n);
        break;
      case kRestartTime:
        if (!number(0, 600000))
          return false;
        modem.restartTime = std::chrono::milliseconds(n);
        break;
      case kConfigStatus:
        if (!number(0, 255))
          return false;
        modem.configStatus = static_cast<std::uint8_t>(n);
        break;
      case kBaud:
        if (!number(50, 4000000))
          return false;
        faults.baud = static_cast<int>(n);
        break;
      case kReceiveBaud:
        if (!number(50, 4000000))
          return false;
        o.sim.receiveBaud = static_cast<int>(n);
        break;
      case kLatency:
        if (!number(0, 60000))
          return false;
        faults.latency = std::chrono::milliseconds(n);
        break;
      case kChunk:
        faults.chunk = true;
        break;
      case kChunkGap:
        if (!number(0, 60000))
          return false;
        faults.chunkGap = std::chrono::milliseconds(n);
        break;
      case kCorrupt:
        if (!rate(faults.corruptRate))
          return false;
        break;
      case kDrop:
        if (!rate(faults.dropRate))
          return false;
        break;
      case kUnplugAfter:
        if (!number(1, 1000000000))
          return false;
        o.sim.unplugAfterFrames = static_cast<std::size_t>(n);
        break;
      case kReplugDelay:
        if (!number(0, 600000))
          return false;
        o.sim.replugDelay = std::chrono::milliseconds(n);
        break;
      case kSeed:
        if (!number(0, 4294967295LL))
          return false;
        o.sim.seed = static_cast<std::uint32_t>(n);
        break;
      case 'v':
      case kVerbose:
        o.verbose = true;
        break;
      case kFlashBlockTime:
        if (!number(0, 60000))
          return false;
        modem.flashBlockTime = std::chrono::milliseconds(n);
        break;
      case kResumeOffset:
        // Checked here only against the largest possible file. Whether it lies within the given
        // --resume-file is known after the loop, in resumeFrom.
        if (!number(1, static_cast<long long>(qx::sim::kFirmwareHeaderSize + qx::sim::kMaxFirmwareImage)))
          return false;
        o.resumeOffset = static_cast<std::uint32_t>(n);
        break;
      case kResumeFile:
        o.resumeFile = text;
        break;
      default:
        break;
    }
  }
  // After "--", what is left is no option either.
  if (optind < argc) {
    std::fprintf(stderr, "qxsim: unexpected argument '%s' (see 'qxsim modem --help')\n",
                 qx::base::shortLine(argv[optind]).c_str());
    return false;
  }
  // Equal means both given or neither, and both are refused: the modem has exactly one transport.
  // runModem then tells the two apart by the host alone.
  if (o.pty.empty() == o.host.empty()) {
    std::fputs("qxsim: say where the modem appears: either --pty PATH or --connect HOST:PORT\n", stderr);
    return false;
  }
  // Without --config the image that the simulator's options start with is kept.
  if (!config.empty()) {
    std::string error;
    if (!loadConfiguration(config, o.sim.image, error)) {
      std::fprintf(stderr, "qxsim: %s\n", qx::base::shortLine(error, 300).c_str());
      return false;
    }
  }
  // Has to follow the loading, which would otherwise overwrite the password with what the file
  // holds. The test is for presence, so --password 0 is applied too.
  if (o.password) {
    qx::sim::setReadPassword(o.sim.image, *o.password, true);
  }
  return resumeFrom(o);
}

// Sets the modem up, starts it and then does nothing but wait for signals on this thread. The
// callbacks are registered before start(), so that no event of the first moments is missed.
int runModem(int argc, char** argv) {
  Options options;
  bool help = false;
  // With --help the parser returns true early and leaves the options incomplete, so help has to be
  // looked at before anything uses them.
  if (!parseOptions(argc, argv, options, help)) {
    return kExitUsage;
  }
  if (help) {
    std::fputs(kModemUsage, stdout);
    return kExitOk;
  }
  // The signals are taken by this thread alone, with sigwait; the simulator's thread never sees them.
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) {
    sigaddset(&signals, s);
  }
  // Has to happen before the modem is started: a new thread inherits the mask of the thread that
  // creates it. A signal that comes before sigwait is reached stays pending and is taken then.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  const bool gprs = !options.host.empty();
  auto modem = gprs ? qx::sim::SimulatedModem::overTcp(options.sim, options.host, options.port)
                    : qx::sim::SimulatedModem::onPty(options.sim, options.pty);
  const std::string link = options.pty;
  // The text means different things: where the modem is when plugged, nothing after a plain loss
  // of the line, and the reason when an attempt to come back failed. The lambda holds copies of
  // link and gprs, so it does not depend on this function's variables.
  modem->onPlugChange([link, gprs](bool plugged, const std::string& whereOrError) {
    if (plugged && gprs) {
      std::printf("qxsim: connected to %s\n", whereOrError.c_str());
    } else if (plugged) {
      // Says "again" because the first appearance on a pseudo-terminal is reported after start()
      // below.
      std::printf("qxsim: plugged in again on %s (%s)\n", slaveOf(link).c_str(), link.c_str());
    } else if (whereOrError.empty()) {
      std::printf(gprs ? "qxsim: disconnected\n" : "qxsim: unplugged\n");
    } else {
      std::printf("qxsim: %s; trying again\n", whereOrError.c_str());
    }
    // Standard output is buffered when it is not a terminal; flushing lets a script follow the
    // modem's state as it changes.
    std::fflush(stdout);
  });
  if (options.verbose) {
    // Frames go to standard error, apart from the state messages on standard output.
    modem->onFrame([](const qx::sim::ReceivedFrame& f) {
      std::fprintf(stderr, "<< command %u: %s\n", f.code, qx::link::BytesToHex(f.data).c_str());
    });
  }
  const std::string save = options.save;
  if (!save.empty()) {
    // A failed save is only reported here and the modem goes on; the save at exit is the one that
    // decides the exit status.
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
    // A GPRS modem can have started without a connection. Nothing is printed in that case, and the
    // callback above reports what becomes of the later attempts.
    if (modem->plugged()) {
      std::printf("qxsim: connected to %s:%s\n", options.host.c_str(), options.port.c_str());
    }
  } else {
    std::printf("qxsim: modem on %s (%s)\n", slaveOf(link).c_str(), link.c_str());
  }
  std::fflush(stdout);

  // SIGUSR1 unplugs the modem and the waiting goes on; SIGINT, SIGTERM and SIGHUP leave the loop
  // for an orderly end. A failed sigwait is simply tried again, since received holds no signal
  // then.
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
  // Stopped first, so that the configuration saved below is the final one.
  modem->stop();
  // Saves even when nothing was written during the run, so the file exists after each normal end.
  // A failure here makes the whole run a failure.
  if (!save.empty() && !saveConfiguration(save, modem->configuration())) {
    std::fprintf(stderr, "qxsim: cannot save the configuration to %s\n", save.c_str());
    return kExitFailure;
  }
  return kExitOk;
}

// size and seed are optional because 0 is a valid value for both: a missing size is refused, while
// a missing seed is replaced by a random one. They enter the recipe only at the end of the
// parsing.
struct FirmwareOptions {
  std::string output;
  std::optional<std::uint32_t> size;
  std::optional<std::uint32_t> seed;
  qx::sim::FirmwareRecipe recipe;
};

// Reads the options after "firmware" (argv[0] is "firmware"); prints the reason and returns
// false on a bad one.
bool parseFirmwareOptions(int argc, char** argv, FirmwareOptions& o, bool& help) {
  opterr = 0;
  // 1 is where the options start, since argv[0] holds the subcommand's name.
  optind = 1;
  int code = 0;
  while ((code = getopt_long(argc, argv, "-:ho:", kFirmwareOptions, nullptr)) != -1) {
    const std::string name = longName(code, kFirmwareOptions);
    const std::string text = optarg != nullptr ? optarg : "";
    long long n = 0;
    const auto number = [&](long long low, long long high) { return optionNumber(name, text, low, high, n); };
    if (const auto ended = sharedOption(code, kHelp, text, argv, kFirmwareOptions, "firmware", help)) {
      return *ended;
    }
    switch (code) {
      case 'o':
        // Refusing an empty name here lets the check after the loop take an empty output as "not
        // given".
        if (text.empty()) {
          std::fputs("qxsim: --output needs a file name\n", stderr);
          return false;
        }
        o.output = text;
        break;
      case kSize:
        // 0 is allowed and asks for a file with a header and no image bytes.
        if (!number(0, qx::sim::kMaxFirmwareImage))
          return false;
        o.size = static_cast<std::uint32_t>(n);
        break;
      case kVersion:
        if (!number(0, 255))
          return false;
        o.recipe.version = static_cast<std::uint8_t>(n);
        break;
      case kBuild: {
        std::array<long long, 3> parts{};
        // The first two parts may use 16 bits, the last one only 8.
        if (!parseDotted<3>(text, {65535, 65535, 255}, parts)) {
          std::fprintf(stderr, "qxsim: --build takes A.B.C (A, B up to 65535; C up to 255), not '%s'\n",
                       qx::base::shortLine(text).c_str());
          return false;
        }
        for (std::size_t k = 0; k < 3; ++k) {
          o.recipe.build[k] = static_cast<std::uint16_t>(parts[k]);
        }
        break;
      }
      case kType:
        if (!number(0, 255))
          return false;
        o.recipe.hardwareType = static_cast<std::uint8_t>(n);
        break;
      case kSeed:
        if (!number(0, 4294967295LL))
          return false;
        o.seed = static_cast<std::uint32_t>(n);
        break;
      case kPattern:
        o.recipe.pattern = true;
        break;
      default:
        break;
    }
  }
  if (optind < argc) {
    std::fprintf(stderr, "qxsim: unexpected argument '%s' (see 'qxsim firmware --help')\n",
                 qx::base::shortLine(argv[optind]).c_str());
    return false;
  }
  if (o.output.empty()) {
    std::fputs("qxsim: say where the firmware file goes: -o FILE\n", stderr);
    return false;
  }
  if (!o.size) {
    std::fputs("qxsim: say how many image bytes the firmware file has: --size N\n", stderr);
    return false;
  }
  o.recipe.imageSize = *o.size;
  // Only a given seed makes the image repeatable; otherwise each call gets a new one from the
  // system's random source.
  o.recipe.seed = o.seed ? *o.seed : std::random_device{}();
  return true;
}

// Builds the complete file in memory and then saves it in one atomic step, so a failure does not
// leave a partial file under the name asked for. The folder is checked before the file is built.
int runFirmware(int argc, char** argv) {
  FirmwareOptions options;
  bool help = false;
  if (!parseFirmwareOptions(argc, argv, options, help)) {
    return kExitUsage;
  }
  if (help) {
    std::fputs(kFirmwareUsage, stdout);
    return kExitOk;
  }
  // A folder that is not there is named as the reason, rather than the system's bare "No
  // such file or directory" about a temporary file the user never named.
  const std::filesystem::path folder = std::filesystem::path(options.output).parent_path();
  std::error_code ec;
  // A bare file name has an empty parent path, meaning the current folder, and needs no check. The
  // ec overload reports a folder that cannot be examined as false instead of throwing.
  if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
    const std::string name = qx::base::shortLine(folder.string(), 200);
    std::fprintf(stderr, "qxsim: cannot write '%s': the folder '%s' does not exist (make it first: mkdir -p %s)\n",
                 qx::base::shortLine(options.output, 300).c_str(), name.c_str(), name.c_str());
    return kExitFailure;
  }
  const auto file = qx::sim::makeFirmwareFile(options.recipe);
  // The result converts to false on failure and still carries the details. A target that exists
  // but is no regular file gets a message naming its kind; for other failures the detail text is
  // used.
  if (const auto saved = qx::base::saveFileAtomically(
          options.output, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
      !saved) {
    const std::string why = saved.status == qx::base::FileSave::Status::NotAFile
                                ? "it is " + saved.kind + ", not a regular file"
                                : saved.detail;
    std::fprintf(stderr, "qxsim: cannot write '%s': %s\n", qx::base::shortLine(options.output, 300).c_str(),
                 why.c_str());
    return kExitFailure;
  }
  // The summary is read back from the finished bytes rather than from the recipe, so it shows what
  // the file itself says.
  const auto header = qx::sim::parseFirmwareHeader(file);
  // The build's parts are padded with zeros to 4, 4 and 2 digits: version 5 with build 2026.1.1
  // prints as 5.2026.0001.01.
  std::printf("qxsim: %s: firmware %u.%.4u.%.4u.%.2u for type %u, %" PRIu32 " image bytes, CRC-32 %08" PRIX32 "\n",
              options.output.c_str(), unsigned{header->version}, unsigned{header->build[0]}, unsigned{header->build[1]},
              unsigned{header->build[2]}, unsigned{header->hardwareType}, header->imageSize, header->imageCrc);
  return kExitOk;
}

// Help shares its code with the other subcommands. The rest start at 400, past the values of Code,
// and stay above kHelp, so printUnknown still takes them for known long options, for example with
// "--silent=1".
enum ServicesCode : int {
  kServicesHelp = kHelp,
  kFiles = 400,
  kStore,
  kUpdatePort,
  kCloudPort,
  kListen,
  kSilent,
  kSlow,
  kServicesVerbose,
};

constexpr option kServicesOptions[] = {
    {"help", no_argument, nullptr, kServicesHelp},
    {"files", required_argument, nullptr, kFiles},
    {"store", required_argument, nullptr, kStore},
    {"update-port", required_argument, nullptr, kUpdatePort},
    {"cloud-port", required_argument, nullptr, kCloudPort},
    {"listen", required_argument, nullptr, kListen},
    {"silent", no_argument, nullptr, kSilent},
    {"slow-bytes-per-second", required_argument, nullptr, kSlow},
    {"verbose", no_argument, nullptr, kServicesVerbose},
    {nullptr, 0, nullptr, 0},
};

// Prints the reason and returns false on a bad option or folder. With --help it returns true
// before the folders are looked at, so the caller must test help first. verbose is kept apart
// because it only decides whether the caller sets a log.
bool parseServicesOptions(int argc, char** argv, qx::sim::ServicesOptions& o, bool& verbose, bool& help) {
  opterr = 0;
  optind = 1;
  int code = 0;
  while ((code = getopt_long(argc, argv, "-:h", kServicesOptions, nullptr)) != -1) {
    const std::string name = longName(code, kServicesOptions);
    const std::string text = optarg != nullptr ? optarg : "";
    long long n = 0;
    const auto number = [&](long long low, long long high) { return optionNumber(name, text, low, high, n); };
    if (const auto ended = sharedOption(code, kServicesHelp, text, argv, kServicesOptions, "services", help)) {
      return *ended;
    }
    switch (code) {
      case kFiles:
        o.filesDir = text;
        break;
      case kStore:
        o.storeDir = text;
        break;
      case kUpdatePort:
        // 0 asks for any free port; the one really used is read from the server once it has
        // started.
        if (!number(0, 65535))
          return false;
        o.updatePort = static_cast<int>(n);
        break;
      case kCloudPort:
        if (!number(0, 65535))
          return false;
        o.cloudPort = static_cast<int>(n);
        break;
      case kListen:
        o.host = text;
        break;
      case kSilent:
        o.silent = true;
        break;
      case kSlow:
        // Starts at 1, as a rate of 0 would never finish a file.
        if (!number(1, 1'000'000'000))
          return false;
        o.bytesPerSecond = static_cast<long>(n);
        break;
      case kServicesVerbose:
        verbose = true;
        break;
      default:
        break;
    }
  }
  if (o.filesDir.empty() || o.storeDir.empty()) {
    std::fputs("qxsim: say where the offered files are and where the cloud keeps its files: --files DIR --store DIR\n",
               stderr);
    return false;
  }
  std::error_code ec;
  // The folder of offered files has to be there already, while the store's folder below is made
  // when missing.
  if (!std::filesystem::is_directory(o.filesDir, ec)) {
    std::fprintf(stderr, "qxsim: --files %s is not a folder\n", qx::base::shortLine(o.filesDir.string(), 300).c_str());
    return false;
  }
  // The error of this call is not looked at. The test that follows decides, and it covers both a
  // folder that was there before and one that could not be made.
  std::filesystem::create_directories(o.storeDir, ec);
  if (!std::filesystem::is_directory(o.storeDir, ec)) {
    std::fprintf(stderr, "qxsim: --store %s is not a folder and cannot be made\n",
                 qx::base::shortLine(o.storeDir.string(), 300).c_str());
    return false;
  }
  return true;
}

// Follows the same pattern as runModem: block the signals, start the server, then wait on this
// thread until one of them asks for the end.
int runServices(int argc, char** argv) {
  qx::sim::ServicesOptions options;
  bool verbose = false;
  bool help = false;
  if (!parseServicesOptions(argc, argv, options, verbose, help)) {
    return kExitUsage;
  }
  if (help) {
    std::fputs(kServicesUsage, stdout);
    return kExitOk;
  }
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&signals, s);
  }
  // Comes before the server is made and started, so that any thread it creates inherits the mask
  // and the signals are left for sigwait below.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  qx::sim::ServicesServer server(options);
  if (verbose) {
    // Set before start(), so the log covers the first steps as well; without --verbose no function
    // is set.
    server.log = [](const std::string& line) {
      std::fprintf(stderr, "qxsim: %s\n", qx::base::shortLine(line, 200).c_str());
    };
  }
  std::string error;
  if (!server.start(error)) {
    std::fprintf(stderr, "qxsim: %s\n", error.c_str());
    return kExitFailure;
  }
  // Shows the ports the server has really taken, which matters when 0 was asked for. The flush
  // after it lets a waiting script read them at once.
  std::printf("qxsim: update service on %s:%d, cloud on %s:%d%s\n", options.host.c_str(), server.updatePort(),
              options.host.c_str(), server.cloudPort(), options.silent ? " (silent)" : "");
  std::fflush(stdout);
  int received = 0;
  // The loop body is empty because only a failed wait repeats; the first of the three signals ends
  // it.
  while (sigwait(&signals, &received) != 0) {
  }
  server.stop();
  return kExitOk;
}

}  // namespace

// Picks the subcommand by the first argument alone and hands on argv from there, so each one finds
// its own name in argv[0] and its options from argv[1].
int main(int argc, char** argv) {
  // Nothing to do is wrong usage, so the text goes to standard error with status 2; the same text
  // asked for with --help goes to standard output with status 0.
  if (argc < 2) {
    printUsage(stderr);
    return kExitUsage;
  }
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    printUsage(stdout);
    return kExitOk;
  }
  if (command == "--version" || command == "version") {
    std::printf("qxsim %s\n", QX_VERSION);
    return kExitOk;
  }
  if (command == "firmware") {
    return runFirmware(argc - 1, argv + 1);
  }
  if (command == "services") {
    return runServices(argc - 1, argv + 1);
  }
  if (command == "fleet") {
    return qxsim::runFleet(argc - 1, argv + 1);
  }
  // Tested last and the other way round: whatever is not "modem" by now is unknown, and the modem
  // is the case that remains.
  if (command != "modem") {
    std::fprintf(
        stderr,
        "qxsim: unknown command '%s'; the commands are 'modem', 'firmware', 'services' and 'fleet' (see 'qxsim "
        "--help')\n",
        qx::base::shortLine(command).c_str());
    return kExitUsage;
  }
  // getopt_long reads from argv[1] on; "modem" stands where a program's name would.
  return runModem(argc - 1, argv + 1);
}
