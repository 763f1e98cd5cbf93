#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qx::shell {

// Operations a menu picture starts on the modem, remembered so that a correct password
// can repeat them.
enum UserOperation : int {
  kNoOperation = -1,
  kOperationRead = 10,
  kOperationWrite = 20,
  kOperationRestart = 40,
};

// The program-wide session: one window, one link, one modem at a time. Every subsystem
// reads these; the comment names which subsystem sets the rules of each.
struct SessionState {
  // The serial port (the search's state is its own: link::LinkState).
  std::string port_name = "COM1";  // serial port in use or under test (then config.ini)

  // Remote configuration over GPRS.
  bool remote_client_connected = false;  // a modem is connected to the server; commands go to it
  bool remote_mode = false;              // frames have arrived from the remote client
  int remote_ident_countdown = 0;        // Find_device ticks until identify is repeated to the client
  bool server_stop_pending = false;      // stop the server at the next Find_device tick

  // The program itself.
  std::string language = "russian";  // "english" selects English; anything else Russian
  std::string configurator_version = "1.0.0";
  std::string CurrentConfigPath;  // path of the current configuration file
  std::string log_dir;            // folder of the daily event log files

  // Service addresses from config.ini (Address section).
  std::string update_host;
  int update_port = 10500;
  int cloud_port = 10890;

  // Label prefixes of the status page, filled by the caption pass.
  std::array<std::string, 24> monitor_captions{};
};

}  // namespace qx::shell
