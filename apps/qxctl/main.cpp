// qxctl: the configurator's core on the command line, for scripts and batch work.
#include <QCoreApplication>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "Commands.h"
#include "Output.h"
#include "base/Convert.h"
#include "base/TextLine.h"
#include "qtplatform/CommandLine.h"

namespace {

// The options of every device command that may also stand before the command's name.
constexpr const char* kLinkOptions[] = {"port", "timeout", "password"};
// Runs in step with kLinkOptions: entry i is the placeholder of option i, and the loop in
// runCommandLine indexes both by the length of kLinkOptions. A new option needs an entry in each
// array, at the same place.
constexpr const char* kLinkValues[] = {"DEVICE", "SECONDS", "N"};

// The order of joining is the order of the help's list, and runCommandLine takes the first entry
// whose name matches, so a name given twice would run the earlier one.
std::vector<qxctl::Command> allCommands() {
  auto commands = qxctl::fileCommands();
  auto device = qxctl::deviceCommands();
  commands.insert(commands.end(), device.begin(), device.end());
  auto services = qxctl::serviceCommands();
  commands.insert(commands.end(), services.begin(), services.end());
  const auto doctor = qxctl::doctorCommands();
  commands.insert(commands.end(), doctor.begin(), doctor.end());
  return commands;
}

// Goes to stdout when help was asked for and to stderr when the command is missing. The version
// line is printed by hand, since runCommandLine answers that word itself and it is not in
// allCommands.
void printUsage(std::FILE* out) {
  std::fputs(
      "Usage: qxctl [OPTIONS] COMMAND [ARGS]\n"
      "\n"
      "The QX Configurator on the command line.\n"
      "\n"
      "Options:\n"
      "  --home DIR   keep config.ini, Log/ and Downloads/ in DIR\n"
      "  --listen [HOST:]PORT\n"
      "               let the modem dial in over GPRS on PORT (HOST: one address of this\n"
      "               machine; default all) instead of finding it on a serial port\n"
      "  --accept-timeout SECONDS\n"
      "               how long --listen waits for the modem to dial in (default 120)\n"
      "  --trace      with --listen, log every frame in hex to Log/\n"
      "  --port DEVICE, --timeout SECONDS, --password N\n"
      "               the link options of the command, given before it as after it\n"
      "  --help       show this help\n"
      "  --version    show the program's version\n"
      "\n"
      "Commands:\n",
      out);
  for (const auto& c : allCommands()) {
    // The name and summary are printed by length through %.*s, which takes an int, hence the
    // casts; neither has to end in a null character.
    std::fprintf(out, "  %-12.*s %.*s\n", static_cast<int>(c.name.size()), c.name.data(),
                 static_cast<int>(c.summary.size()), c.summary.data());
  }
  std::fputs(
      "  version      show the program's version\n"
      "\n"
      "Run 'qxctl COMMAND --help' for the options of a command.\n"
      "Exit status: 0 success, 1 failure, 2 wrong usage.\n",
      out);
}

// The command line taken and its command run; the exit status before standard output is
// known to have been written.
int runCommandLine(int argc, char** argv) {
  qx::qt::CommandLine line("qxctl");
  line.addValue({"home"}, "DIR");
  line.addValue({"listen"}, "[HOST:]PORT");
  line.addValue({"accept-timeout"}, "SECONDS");
  line.addFlag({"trace"});
  line.addFlag({"version"});
  // The command's link options, taken here too so that they may stand before the command.
  for (std::size_t i = 0; i < std::size(kLinkOptions); ++i) {
    line.addValue({kLinkOptions[i]}, kLinkValues[i]);
  }
  // Parsing stops at the command's name, so in 'qxctl --port A COMMAND --port B' only the first
  // --port is taken here; the second stays among the command's arguments.
  line.optionsEndAtFirstArgument();
  switch (line.parse(std::vector<std::string>(argv + 1, argv + argc))) {
    case qx::qt::CommandLine::Parsed::Run:
      break;
    case qx::qt::CommandLine::Parsed::Help:
      printUsage(stdout);
      return qxctl::kExitOk;
    case qx::qt::CommandLine::Parsed::Refused:
      return qxctl::kExitUsage;
  }
  const auto& args = line.arguments();
  // Tested before the check for a missing command, because --version is complete without one.
  if (line.isSet("version") || (!args.empty() && args[0] == "version")) {
    std::printf("qxctl %s\n", QX_VERSION);
    return qxctl::kExitOk;
  }
  if (args.empty()) {
    printUsage(stderr);
    return qxctl::kExitUsage;
  }
  const std::string& command = args[0];
  if (command == "help") {
    printUsage(stdout);
    return qxctl::kExitOk;
  }
  qxctl::GlobalOptions options;
  options.home = line.value("home");
  options.trace = line.isSet("trace");
  if (line.isSet("listen")) {
    const std::string listen = line.value("listen");
    // The last colon divides host from port: 'HOST:5000' gives 'HOST' and 5000, while plain '5000'
    // has no colon and leaves the host empty, meaning all addresses.
    const auto colon = listen.rfind(':');
    const std::string portText = colon == std::string::npos ? listen : listen.substr(colon + 1);
    const auto port = qx::base::parseDecimalInt32(portText);
    if (!port || *port < 1 || *port > 65535) {
      return line.usageError("--listen needs [HOST:]PORT with a port from 1 to 65535");
    }
    options.listenHost = colon == std::string::npos ? std::string() : listen.substr(0, colon);
    options.listenPort = *port;
  }
  if (line.isSet("accept-timeout")) {
    const auto seconds = qx::base::parseDecimalInt32(line.value("accept-timeout"));
    if (!seconds || *seconds <= 0) {
      return line.usageError("--accept-timeout needs a number of seconds above 0");
    }
    options.acceptTimeoutSeconds = *seconds;
  }
  for (const char* name : kLinkOptions) {
    if (line.isSet(name)) {
      // Name and value are stored as two separate words, as they would stand on a command line, so
      // that withLinkOptions can put them in front of a command's own arguments.
      options.linkOptions.push_back(std::string("--") + name);
      options.linkOptions.push_back(line.value(name));
    }
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const auto& c : allCommands()) {
    if (c.name == command) {
      // A command marked as a family gets its arguments as typed, without the link options in
      // front; they still reach it in options.linkOptions.
      return c.run(options, c.family ? rest : qxctl::withLinkOptions(options, std::move(rest)));
    }
  }
  std::fprintf(stderr, "qxctl: unknown command '%s'; see 'qxctl --help'\n", qx::base::shortLine(command).c_str());
  return qxctl::kExitUsage;
}

}  // namespace

namespace qxctl {

// With '--port A' given before the command and '--port B' after it, the result is '--port A --port
// B'. The order of the rest is kept.
std::vector<std::string> withLinkOptions(const GlobalOptions& options, std::vector<std::string> args) {
  // Given before, so that the same option after the command's name, the later, wins.
  args.insert(args.begin(), options.linkOptions.begin(), options.linkOptions.end());
  return args;
}

}  // namespace qxctl

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The command has finished before finishStandardOutput is called with its status, and what that
  // returns is the exit status of the process.
  return qxctl::finishStandardOutput(runCommandLine(argc, argv));
}
