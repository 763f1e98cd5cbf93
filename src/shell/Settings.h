#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "form/FormModel.h"
#include "shell/SessionState.h"
#include "shell/WindowPlacement.h"

namespace qx::shell {

// The program's own settings file, config.ini: read once when the window is shown,
// written once when it closes; the stored passwords are looked up afresh each time. It
// holds the modems' passwords: a new file is readable by its owner only, and a file that
// stands there but cannot be read is never written over.
class Settings {
 public:
  // defaultUpdateHost: the update and cloud host used while config.ini names none.
  Settings(std::filesystem::path iniPath, std::string defaultUpdateHost);

  [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
  // The window's language while config.ini names none (the first start): the program takes
  // it from the user's locale. Once a language is stored, the stored one wins.
  void setFirstRunLanguage(std::string language) { m_firstRunLanguage = std::move(language); }

  // Language, port, last configuration file and service addresses into the session; the
  // AutoSendConfig check box from Settings/AutoSendConfig. False when the file is there
  // but cannot be read (the defaults are taken then, and the file will not be saved).
  bool ReadFormSettings(SessionState& session, const form::FormModel& form) const;
  // Writes the Settings section, leaving every other section and key as it was. A failure,
  // or a file that cannot be read and so would lose its other keys, is reported by the
  // result only and writes nothing.
  bool SaveFormSettings(const SessionState& session, const form::FormModel& form) const;
  // A port that is not the user's to keep (the demo modem's pseudo-terminal): while it is the
  // port in use, the closing save leaves Settings/ComPort as it was.
  void setTemporaryPort(std::string port) { m_temporaryPort = std::move(port); }

  // The update and cloud servers' addresses into the Address section at once (the settings
  // dialog), leaving every other key as it was; false when the file cannot be read or written.
  bool SaveServerAddresses(const SessionState& session) const;
  // The fleet database's URL into Fleet/Database at once, every other key as it was; false
  // when the file cannot be read or written.
  bool SaveFleetDatabase(const SessionState& session) const;

  // The main window's place and size as it last closed, [Window] Left, Top, Width and
  // Height; none while one of them is missing or not a number. Read before the window is
  // shown, so that it opens where it stood.
  [[nodiscard]] std::optional<WindowRect> ReadWindowRect() const;

  // The remote server's allow-list, [Remote] Allow: addresses and ranges, comma-separated;
  // empty when any peer may connect.
  [[nodiscard]] std::string ReadRemoteAllow() const;

  // Whether the remote server logs every frame in hex, [Remote] TraceFrames (default off).
  [[nodiscard]] bool ReadRemoteTraceFrames() const;
  // The most the event log folder may hold, [Remote] LogFolderLimitMB in MiB (default 100; a
  // value below 1 counts as 1), in bytes.
  [[nodiscard]] std::uint64_t ReadLogFolderLimit() const;
  static constexpr long long kDefaultLogFolderLimitMB = 100;

  // Whether config.ini has a Passes section: a password may be stored for some modem.
  [[nodiscard]] bool HasStoredPasswords() const;
  // The password stored for a modem under Passes/<IMEI>; 0 when there is none.
  [[nodiscard]] int ReadStoredPassword(std::string_view imei) const;

 private:
  std::filesystem::path m_path;
  std::string m_defaultUpdateHost;
  std::string m_firstRunLanguage = "russian";
  std::string m_temporaryPort;
};

}  // namespace qx::shell
