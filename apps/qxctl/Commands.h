#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qxctl {

// Exit statuses of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Options every command may be given before its name.
struct GlobalOptions {
  std::string home;  // --home DIR, empty when not given
  // --listen [HOST:]PORT: the modem dials in over GPRS instead of sitting on a serial port.
  std::string listenHost;  // empty: every IPv4 address of this machine
  int listenPort = 0;      // 0: no --listen
  int acceptTimeoutSeconds = 120;
  bool trace = false;  // --trace: the remote server logs every frame in hex
  // The link options (--port, --timeout, --password) given before the command, as words
  // ("--port", "/dev/ttyACM0", ...): the command takes them as if they followed its name.
  std::vector<std::string> linkOptions;
};

struct Command {
  std::string_view name;
  std::string_view summary;  // one line for 'qxctl --help'
  // args: what follows the command's name. Prints its own help for --help.
  int (*run)(const GlobalOptions& options, const std::vector<std::string>& args);
  // A family of subcommands ("update check"): the link options given before the command go
  // after the subcommand's name, which the family reads itself.
  bool family = false;
};

// What a command reads: the link options given before it, then what followed its name.
std::vector<std::string> withLinkOptions(const GlobalOptions& options, std::vector<std::string> args);

// The commands on .fcg files and the commands that talk to a modem, each list in its own file.
std::vector<Command> fileCommands();
std::vector<Command> deviceCommands();
// The update service, the file download and the configuration cloud.
std::vector<Command> serviceCommands();
// qxctl doctor: what stands between this user and the modem's port.
std::vector<Command> doctorCommands();

}  // namespace qxctl
