// qxfleet: the fleet server for many GPRS modems dialling in, and its jobs per IMEI on a
// database.
#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "Fleet.h"
#include "base/TextLine.h"

namespace {

// One subcommand. run gets the arguments after the command's name, and what it returns becomes the
// exit status.
struct Command {
  const char* name;
  const char* summary;
  int (*run)(const std::vector<std::string>&);
};

// Both the usage text and the dispatch in main read this table, so a new command needs just a row
// here; the rows' order is the order of the printed list.
const Command kCommands[] = {
    {"serve", "serve the modems that dial in, running their jobs", qxfleet::runServe},
    {"job", "add jobs for modems (job add) or cancel one (job cancel)", qxfleet::runJob},
    {"jobs", "list the jobs", qxfleet::runJobs},
    {"modems", "list the modems the fleet knows", qxfleet::runModems},
    {"results", "list what every attempt of a job ended with", qxfleet::runResults},
    {"history", "list a modem's stored configurations, or get one (history get)", qxfleet::runHistory},
    {"password", "store a modem's configuration password (password set)", qxfleet::runPassword},
};

// Goes to standard output when help was asked for and to standard error when the command is
// missing.
void printUsage(std::FILE* out) {
  std::fputs(
      "Usage: qxfleet COMMAND [OPTIONS]\n"
      "\n"
      "The fleet server of the QX Configurator: modems in the field dial in over GPRS and the\n"
      "jobs queued for each IMEI run when it does, with a record of every result.\n"
      "\n"
      "Options:\n"
      "  --help       show this help\n"
      "  --version    show the program's version\n"
      "\n"
      "Commands:\n",
      out);
  for (const auto& c : kCommands) {
    std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
  }
  std::fputs(
      "\n"
      "Every command takes --db URL: sqlite:PATH or postgresql://..., by default\n"
      "sqlite:$XDG_DATA_HOME/qx-configurator/fleet.sqlite. Run 'qxfleet COMMAND --help' for its options.\n"
      "Exit status: 0 success, 1 failure, 2 wrong usage.\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before the arguments are copied: Qt takes argc by reference and may remove options of
  // its own from argv. The event loop of runServe needs this object too.
  QCoreApplication app(argc, argv);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    printUsage(stderr);
    return qxfleet::kExitUsage;
  }
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    printUsage(stdout);
    return qxfleet::kExitOk;
  }
  if (command == "--version" || command == "version") {
    std::printf("qxfleet %s\n", QX_VERSION);
    return qxfleet::kExitOk;
  }
  for (const auto& c : kCommands) {
    if (command == c.name) {
      const int status = c.run(std::vector<std::string>(args.begin() + 1, args.end()));
      // A full disk or a closed pipe may show only when the buffer is written out, so a list cut
      // short must not end as a success. Status 0 becomes 1 here, while a command's own failure,
      // such as 2, is kept.
      if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fputs("qxfleet: cannot write standard output\n", stderr);
        return status == qxfleet::kExitOk ? qxfleet::kExitFailure : status;
      }
      return status;
    }
  }
  std::fprintf(stderr, "qxfleet: unknown command '%s'; see 'qxfleet --help'\n", qx::base::shortLine(command).c_str());
  return qxfleet::kExitUsage;
}
