#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/WindowPlacement.h"

namespace qx::shell {

// Operations a menu picture starts on the modem, remembered so that a correct password
// can repeat them.
enum UserOperation : int {
  kNoOperation = -1,
  kOperationRead = 10,
  kOperationWrite = 20,
  kOperationRestart = 40,
};

// The status page's texts kept by the session: 24 label prefixes, then words its values
// are written with (network time, the operating time's units, connection states, a
// ModBus value's relevance, an unknown device type).
inline constexpr std::size_t kMonitorWordsFirst = 24;
inline constexpr std::array<const char*, 11> kMonitorWordDefaults = {
    "Network Time: ", "y", "m", "d", "h", "min", "sec", "ON", "OFF", "Ok", "unknow device"};
inline constexpr std::size_t kMonitorCaptionCount = kMonitorWordsFirst + kMonitorWordDefaults.size();

// The program-wide session: one window, one link, one modem at a time. Every subsystem
// reads these; the comment names which subsystem sets the rules of each.
struct SessionState {
  // The serial port (the search's state is its own: link::LinkState).
  std::string port_name = "COM1";  // serial port in use or under test (then config.ini)

  // The program itself.
  std::string language = "russian";  // "english" selects English; anything else Russian
  // A write whose editors came from the modem on this link with only the user's edits since
  // goes out without the list of changes (config.ini [Settings] WriteWithoutReviewOfOwnEdits).
  bool skip_own_edits_review = false;
  std::string configurator_version = "1.0.0";
  std::string CurrentConfigPath;  // path of the current configuration file
  std::string log_dir;            // folder of the daily event log files
  // The main window's place and size as it closed (config.ini [Window]); none before the
  // first close.
  std::optional<WindowRect> window_rect;
  // The configuration files last opened or saved, newest first (config.ini [RecentFiles]).
  std::vector<std::string> recent_files;

  // Service addresses from config.ini (Address section).
  std::string update_host;
  int update_port = 10500;
  // The cloud server's host (config.ini Address/ConfServer); the update server's while
  // config.ini names none.
  std::string cloud_host;
  int cloud_port = 10890;
  // The fleet's job database (config.ini Fleet/Database, a URL as qxfleet --db takes it);
  // empty while none is set, and the window then has no fleet page.
  std::string fleet_database;

  // Label prefixes and words of the status page, by their key in the language file's
  // "Monitoring" section (Str<index>), filled by the caption pass.
  std::array<std::string, kMonitorCaptionCount> monitor_captions = initialMonitorCaptions();

  // The prefixes (Str0 to Str23) start empty; the words after them start as the program's
  // own texts, which a language file without them leaves standing.
  static std::array<std::string, kMonitorCaptionCount> initialMonitorCaptions() {
    std::array<std::string, kMonitorCaptionCount> captions{};
    for (std::size_t i = 0; i < kMonitorWordDefaults.size(); ++i) {
      captions[kMonitorWordsFirst + i] = kMonitorWordDefaults[i];
    }
    return captions;
  }
};

}  // namespace qx::shell
