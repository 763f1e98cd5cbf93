// qxctl: the configurator's core on the command line, for scripts and batch work.
#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Usage: qxctl [--home DIR] COMMAND [ARGS]\n"
    "\n"
    "The QX Configurator on the command line.\n"
    "\n"
    "Options:\n"
    "  --home DIR   keep config.ini, Log/ and Downloads/ in DIR\n"
    "  --help       show this help\n"
    "  --version    show the program's version\n"
    "\n"
    "Commands:\n"
    "  version      show the program's version\n"
    "\n"
    "Run 'qxctl COMMAND --help' for the options of a command.\n"
    "Exit status: 0 success, 1 failure, 2 wrong usage.\n";

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string_view command = args.front();
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version" || command == "version") {
    std::printf("qxctl %s\n", QX_VERSION);
    return 0;
  }
  std::fprintf(stderr, "qxctl: unknown command '%.*s'; see 'qxctl --help'\n", static_cast<int>(command.size()),
               command.data());
  return 2;
}
