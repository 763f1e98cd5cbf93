/*
 * Carries the program's settings between an ini file and the session. Each call loads the file
 * afresh, so nothing read from it is kept in the object between calls. Reads fall back to a
 * default for a missing key. The three save methods follow one order: load with a status, give up
 * if the file exists but could not be read, change their own keys, create the folder, and save
 * with owner-only permissions. Loading first is what carries over the keys that a method does not
 * write.
 */
#include "shell/Settings.h"

#include <algorithm>
#include <limits>

#include "base/IniFile.h"
#include "shell/RecentFiles.h"

namespace qx::shell {
namespace {

constexpr const char* kAutoSendConfig = "AutoSendConfig";

// Takes the fallback instead of cutting off high bits: a stored port of 3000000000 does not fit an
// int and gives 10500.
int toInt(long long value, int fallback) {
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    return fallback;
  }
  return static_cast<int>(value);
}

// Missing is fine (the first run); anything else that stopped the read is not.
bool readable(base::FileBytes::Status status) {
  return status == base::FileBytes::Status::Read || status == base::FileBytes::Status::Missing;
}

// All four values must be acceptable or there is no rectangle at all; a partly stored one is not
// filled up with defaults.
std::optional<WindowRect> windowRectOf(const base::IniFile& ini) {
  // A key that is missing or no number reads as this, which no screen coordinate reaches.
  constexpr long long kMissing = std::numeric_limits<long long>::min();
  const long long left = ini.readInteger("Window", "Left", kMissing);
  const long long top = ini.readInteger("Window", "Top", kMissing);
  const long long width = ini.readInteger("Window", "Width", kMissing);
  const long long height = ini.readInteger("Window", "Height", kMissing);
  // Beyond any desktop: such a file was not written by the window.
  constexpr long long kFar = 1'000'000;
  const auto sane = [](long long v, long long low) { return v >= low && v <= kFar; };
  // Left and top may be negative, as on a monitor left of the main one: -1920 passes. A width or
  // height of 0 fails, and so does kMissing, which lies below both lower bounds. What passes fits
  // an int, so the casts below lose nothing.
  if (!sane(left, -kFar) || !sane(top, -kFar) || !sane(width, 1) || !sane(height, 1)) {
    return std::nullopt;
  }
  return WindowRect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(width), static_cast<int>(height)};
}

// Read and write for the owner and nothing for group or others, 0600 in POSIX terms.
constexpr auto kOwnerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

}  // namespace

Settings::Settings(std::filesystem::path iniPath, std::string defaultUpdateHost)
    : m_path(std::move(iniPath)), m_defaultUpdateHost(std::move(defaultUpdateHost)) {}

// Fills the session even when the result is false. The form is const, yet its check box is changed
// through the pointer that find returns.
bool Settings::ReadFormSettings(SessionState& session, const form::FormModel& form) const {
  base::FileBytes::Status status{};
  const base::IniFile ini = base::IniFile::load(m_path, &status);
  session.language = ini.readString("Settings", "Language", m_firstRunLanguage);
  session.port_name = ini.readString("Settings", "ComPort", "COM1");
  session.CurrentConfigPath = ini.readString("Settings", "File_configuration", "default");
  session.update_host = ini.readString("Address", "UpdServer", m_defaultUpdateHost);
  session.update_port = toInt(ini.readInteger("Address", "UpdPort", 10500), 10500);
  session.cloud_port = toInt(ini.readInteger("Address", "ConfPort", 10890), 10890);
  // Must come after update_host is set, because that value is the default here: without ConfServer
  // the cloud host follows UpdServer.
  session.cloud_host = ini.readString("Address", "ConfServer", session.update_host);
  session.fleet_database = ini.readString("Fleet", "Database", "");
  session.skip_own_edits_review = ini.readBool("Settings", "WriteWithoutReviewOfOwnEdits", false);
  // If the cast gives null, the stored value is simply not applied.
  if (auto* box = dynamic_cast<form::CheckBox*>(form.find(kAutoSendConfig))) {
    box->setChecked(ini.readBool("Settings", "AutoSendConfig", false));
  }
  session.window_rect = windowRectOf(ini);
  // Emptied first, so that reading a second time does not mix old entries with those of the file.
  session.recent_files.clear();
  for (std::size_t i = 1; i <= kRecentFileCount; ++i) {
    // Files A, B, C under File1 to File3 build up as C, B, A, which the reverse below turns back
    // into A, B, C. Empty slots are skipped, so gaps close up.
    const std::string path = ini.readString("RecentFiles", "File" + std::to_string(i), "");
    if (!path.empty()) {
      rememberRecentFile(session.recent_files, path);
    }
  }
  // Read oldest last: remembering each at the head turned the order round.
  std::reverse(session.recent_files.begin(), session.recent_files.end());
  return readable(status);
}

bool Settings::SaveFormSettings(const SessionState& session, const form::FormModel& form) const {
  base::FileBytes::Status status{};
  base::IniFile ini = base::IniFile::load(m_path, &status);
  // Saving from an unread file would replace it with just the keys written here, so this stops
  // before anything changes.
  if (!readable(status)) {
    return false;
  }
  ini.writeString("Settings", "Language", session.language);
  // While the temporary port is in use the ComPort key is not touched; once the user picks another
  // port, that one is stored. An empty m_temporaryPort means that none was set.
  if (m_temporaryPort.empty() || session.port_name != m_temporaryPort) {
    ini.writeString("Settings", "ComPort", session.port_name);
  }
  ini.writeString("Settings", "File_configuration", session.CurrentConfigPath);
  const auto* box = dynamic_cast<const form::CheckBox*>(form.find(kAutoSendConfig));
  ini.writeBool("Settings", "AutoSendConfig", box != nullptr && box->checked());
  // Written once the user has ticked it; a file that never had it stays as it was.
  if (session.skip_own_edits_review || ini.readBool("Settings", "WriteWithoutReviewOfOwnEdits", false)) {
    ini.writeBool("Settings", "WriteWithoutReviewOfOwnEdits", session.skip_own_edits_review);
  }
  // Without a rectangle in the session, the one already in the file stays.
  if (session.window_rect) {
    ini.writeInteger("Window", "Left", session.window_rect->left);
    ini.writeInteger("Window", "Top", session.window_rect->top);
    ini.writeInteger("Window", "Width", session.window_rect->width);
    ini.writeInteger("Window", "Height", session.window_rect->height);
  }
  for (std::size_t i = 1; i <= kRecentFileCount; ++i) {
    const std::string key = "File" + std::to_string(i);
    if (i <= session.recent_files.size()) {
      ini.writeString("RecentFiles", key, session.recent_files[i - 1]);
    } else if (!ini.readString("RecentFiles", key, "").empty()) {
      // Blanks slots left over from a longer list: going from five entries to three empties File4
      // and File5. Otherwise the dropped paths would return at the next read. Slots that are
      // already empty or missing are not written.
      ini.writeString("RecentFiles", key, "");
    }
  }
  std::error_code ec;
  // A bare file name has no parent folder to create. The error code keeps a failure from throwing;
  // it is not examined, and the caller gets the result of the save.
  if (m_path.has_parent_path()) {
    std::filesystem::create_directories(m_path.parent_path(), ec);
  }
  // It holds the modems' passwords: for this user only, whatever an older file allowed.
  return ini.save(m_path, kOwnerOnly, true);
}

std::string Settings::ReadRemoteAllow() const {
  const base::IniFile ini = base::IniFile::load(m_path);
  return ini.readString("Remote", "Allow", "");
}

bool Settings::ReadRemoteTraceFrames() const {
  return base::IniFile::load(m_path).readBool("Remote", "TraceFrames", false);
}

// The default of 100 gives 104857600 bytes, and 0 or a negative value gives 1048576. The clamp
// comes before the cast, as a negative number would turn into a huge unsigned one.
std::uint64_t Settings::ReadLogFolderLimit() const {
  // A limit past a terabyte is taken as a terabyte: the product in bytes must not overflow.
  constexpr long long kMaxMB = 1024LL * 1024;
  const long long mb = base::IniFile::load(m_path).readInteger("Remote", "LogFolderLimitMB", kDefaultLogFolderLimitMB);
  return static_cast<std::uint64_t>(std::clamp(mb, 1LL, kMaxMB)) * 1024 * 1024;
}

bool Settings::SaveServerAddresses(const SessionState& session) const {
  base::FileBytes::Status status{};
  base::IniFile ini = base::IniFile::load(m_path, &status);
  if (!readable(status)) {
    return false;
  }
  ini.writeString("Address", "UpdServer", session.update_host);
  // SaveFormSettings does not write the Address section, so address changes reach the file through
  // this method.
  ini.writeInteger("Address", "UpdPort", session.update_port);
  // The cloud's own host only where it differs: a file without it follows UpdServer.
  if (session.cloud_host != session.update_host || !ini.readString("Address", "ConfServer", "").empty()) {
    // Once ConfServer holds a value it is kept up to date even when both hosts are equal;
    // otherwise the old cloud host would come back at the next read.
    ini.writeString("Address", "ConfServer", session.cloud_host);
  }
  ini.writeInteger("Address", "ConfPort", session.cloud_port);
  std::error_code ec;
  if (m_path.has_parent_path()) {
    std::filesystem::create_directories(m_path.parent_path(), ec);
  }
  return ini.save(m_path, kOwnerOnly, true);
}

bool Settings::SaveFleetDatabase(const SessionState& session) const {
  base::FileBytes::Status status{};
  base::IniFile ini = base::IniFile::load(m_path, &status);
  if (!readable(status)) {
    return false;
  }
  // A PostgreSQL URL may carry a password: the file stays its owner's alone.
  ini.writeString("Fleet", "Database", session.fleet_database);
  std::error_code ec;
  if (m_path.has_parent_path()) {
    std::filesystem::create_directories(m_path.parent_path(), ec);
  }
  return ini.save(m_path, kOwnerOnly, true);
}

// Uses the same checks as ReadFormSettings but needs neither a session nor a form, so it can run
// before they are filled.
std::optional<WindowRect> Settings::ReadWindowRect() const {
  return windowRectOf(base::IniFile::load(m_path));
}

bool Settings::HasStoredPasswords() const {
  return base::IniFile::load(m_path).hasSection("Passes");
}

int Settings::ReadStoredPassword(std::string_view imei) const {
  const base::IniFile ini = base::IniFile::load(m_path);
  // A stored number that does not fit an int also reads as 0, the same as no password.
  return toInt(ini.readInteger("Passes", imei, 0), 0);
}

}  // namespace qx::shell
