#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/FileWrite.h"
#include "config/ConfigCodec.h"
#include "config/Directions.h"
#include "config/FcgFile.h"
#include "form/FormModel.h"
#include "i18n/Language.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "shell/MessagePanel.h"
#include "shell/SessionState.h"
#include "shell/Ui.h"

namespace qx::config {

// The pseudo-name of the factory configuration.
inline constexpr const char* kDefaultConfigName = "default.fcg";
inline constexpr const char* kProposedConfigName = "configuration.fcg";

struct SaveResult {
  enum class Status { Saved, NotEncoded, NotWritten };
  Status status = Status::Saved;
  std::string error;    // the encoding failure, naming the control
  base::FileSave file;  // NotWritten: why
  explicit operator bool() const { return status == Status::Saved; }
};

// A configuration file holds the modem's passwords: a new one is readable by its owner
// only (one that stands there keeps its permissions).
inline constexpr std::filesystem::perms kConfigFileMode =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

enum class OpenResult {
  NotOpened,  // the file could not be read
  Rejected,   // not a configuration file: message 47 shown, nothing changed
  Loaded,     // records loaded, decoded into the controls, path label set
};

// The configuration in .fcg files: saving, opening, the file dialogs, the path label and
// the factory defaults.
class ConfigFiles {
 public:
  ConfigFiles(const shell::Ui& ui, shell::SessionState& session, platform::FileDialogs& dialogs, ConfigCodec& codec,
              std::filesystem::path programDir);

  // Encodes both blocks and writes the 1046-byte file atomically: a failure leaves any
  // old file as it was, and a path where something other than a file stands is refused.
  SaveResult SaveConfigToFile(const std::string& path);
  OpenResult OpenFromFile(const std::string& path);
  // The open dialog, then OpenConfigFile.
  void OpenConfig();
  // A file the user chose (the dialog, a file dropped on the window or named on the command
  // line, a recent file): asked about unsaved edits, opened, message 65 when it cannot be
  // read (and it leaves the recent files); a file that opens heads the recent files.
  OpenResult OpenConfigFile(const std::string& path);
  // The save dialog, then SaveConfigToFile; the encoding failure or message 66 on failure.
  void SaveConfig();
  // Saves over the file the editors came from, without a dialog; editors that came from
  // no file of the user's (the factory values, a modem) go through the save dialog.
  void SaveConfigToCurrentFile();
  // Whether the editors came from a file of the user's that a save may go back to.
  [[nodiscard]] bool hasCurrentFile() const;
  // Asked before the save dialog opens; false stops the save (the user said No).
  std::function<bool()> confirmSave;
  // Asked when a file has been chosen to open, before it replaces the editors; false
  // keeps them (the user said No).
  std::function<bool()> confirmReplace;
  // Told when the editors hold exactly what a file or the factory values gave them, or
  // what was just saved.
  std::function<void()> settled;
  // Told when a file or the factory values replaced the editors (not after a save).
  std::function<void()> loaded;
  void SetConfigPath(const std::string& path);
  // The configuration on screen was read from the modem with this IMEI (empty when not
  // yet known) at this time: the label says so instead of naming a file.
  void SetDeviceSource(std::string imei, const platform::LocalTime& readAt);
  // Opens a configuration downloaded from the cloud under this key (the modem's IMEI): the
  // label names the cloud and the key, not the exchange file it was stored in, and the
  // file the editors belong to stays the one before (a save asks where).
  OpenResult OpenCloudDownload(const std::string& path, const std::string& key);
  // The label again, in the window's language, for whatever the configuration came from.
  void RefreshSourceLabel();
  // Every configuration setting back to its factory value.
  void Load_default();

  // " (dd.mm.yyyy hh:mm:ss)" of the image timestamp.
  [[nodiscard]] std::string timestampText() const;

 private:
  // Takes the saved file as the current one, or says why it was not saved.
  void reportSave(const std::string& path, const SaveResult& saved);
  // "Configuration (*.fcg)", the dialogs' kind of file, in the current language.
  [[nodiscard]] std::string fileFilter() const;

  form::FormModel& m_form;
  shell::SessionState& m_session;
  const i18n::Language& m_language;
  shell::MessagePanel& m_messages;
  platform::FileDialogs& m_dialogs;
  ConfigCodec& m_codec;
  std::filesystem::path m_programDir;
  // Where the editors came from when not from a file: a modem read, or a cloud download.
  struct DeviceSource {
    std::string imei;
    platform::LocalTime readAt;
    bool cloud = false;
  };
  std::optional<DeviceSource> m_deviceSource;
};

}  // namespace qx::config
