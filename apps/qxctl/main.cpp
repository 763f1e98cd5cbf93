// qxctl: the configurator's core on the command line, for scripts and batch work.
#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "base/TextLine.h"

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
  std::vector<std::string> args(argv + 1, argv + argc);
  qxctl::GlobalOptions options;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    if (args[i] == "--home") {
      if (i + 1 >= args.size()) {
        std::fputs("qxctl: --home needs a folder\n", stderr);
        return qxctl::kExitUsage;
      }
      options.home = args[++i];
    } else {
      break;
    }
  }
  if (i >= args.size()) {
    printUsage(stderr);
    return qxctl::kExitUsage;
  }
  const std::string command = args[i];
  if (command == "--help" || command == "-h" || command == "help") {
    printUsage(stdout);
    return qxctl::kExitOk;
  }
  if (command == "--version" || command == "version") {
    std::printf("qxctl %s\n", QX_VERSION);
    return qxctl::kExitOk;
  }
  const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
  for (const auto& c : allCommands()) {
    if (c.name == command) {
      return c.run(options, rest);
    }
  }
  std::fprintf(stderr, "qxctl: unknown command '%s'; see 'qxctl --help'\n", qx::base::shortLine(command).c_str());
  return qxctl::kExitUsage;
}
