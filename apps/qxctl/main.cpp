// qxctl: the configurator's core on the command line, for scripts and batch work.
#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "base/TextLine.h"
#include "qtplatform/CommandLine.h"

namespace {

std::vector<qxctl::Command> allCommands() {
  auto commands = qxctl::fileCommands();
  auto device = qxctl::deviceCommands();
  commands.insert(commands.end(), device.begin(), device.end());
  return commands;
}

void printUsage(std::FILE* out) {
  std::fputs(
      "Usage: qxctl [--home DIR] COMMAND [ARGS]\n"
      "\n"
      "The QX Configurator on the command line.\n"
      "\n"
      "Options:\n"
      "  --home DIR   keep config.ini, Log/ and Downloads/ in DIR\n"
      "  --help       show this help\n"
      "  --version    show the program's version\n"
      "\n"
      "Commands:\n",
      out);
  for (const auto& c : allCommands()) {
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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  qx::qt::CommandLine line("qxctl");
  line.addValue({"home"}, "DIR");
  line.addFlag({"version"});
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
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const auto& c : allCommands()) {
    if (c.name == command) {
      return c.run(options, rest);
    }
  }
  std::fprintf(stderr, "qxctl: unknown command '%s'; see 'qxctl --help'\n", qx::base::shortLine(command).c_str());
  return qxctl::kExitUsage;
}
