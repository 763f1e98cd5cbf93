/*
 * Moves configurations between .fcg files and the editors by way of the codec's image: an open
 * fills the image and then the controls, a save encodes the controls into the image and then
 * writes it. Two pieces of state say where the editors came from, the session's CurrentConfigPath
 * and m_deviceSource, and the second takes precedence while set. SetConfigPath clears it;
 * SetDeviceSource and OpenCloudDownload set it. The label and the target of a save without a
 * dialog follow from the pair.
 */
#include "config/ConfigFiles.h"

#include <cstdio>
#include <fstream>
#include <vector>

#include "base/FileRead.h"
#include "base/IniFile.h"
#include "base/TextLine.h"
#include "config/FcgFile.h"
#include "config/SettingsExport.h"
#include "shell/MessageNumbers.h"
#include "shell/RecentFiles.h"

namespace qx::config {

ConfigFiles::ConfigFiles(const shell::Ui& ui, shell::SessionState& session, platform::FileDialogs& dialogs,
                         ConfigCodec& codec, std::filesystem::path programDir)
    : m_form(ui.form),
      m_session(session),
      m_language(ui.language),
      m_messages(ui.messages),
      m_dialogs(dialogs),
      m_codec(codec),
      m_programDir(std::move(programDir)) {}

SaveResult ConfigFiles::SaveConfigToFile(const std::string& path) {
  // Encoding comes before the file is touched, so a control that cannot be encoded leaves the old
  // file alone. The path becomes the current one later, in reportSave.
  if (auto encoded = m_codec.ReadConfigFromObjects(); !encoded) {
    return {SaveResult::Status::NotEncoded, encoded.error, {}};
  }
  const auto bytes = encodeFcg(m_codec.image());
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto written = base::saveFileAtomically(std::filesystem::path(path), text, kConfigFileMode); !written) {
    return {SaveResult::Status::NotWritten, {}, std::move(written)};
  }
  if (settled) {
    settled();
  }
  return {};
}

OpenResult ConfigFiles::OpenFromFile(const std::string& path) {
  // Whatever lies beyond what the record walk can reach is never looked at.
  const auto file = base::readFileBytes(std::filesystem::path(path), kMaxFcgRead);
  // TooLarge counts as readable, so an overlong file is still judged by its header in loadFcg.
  if (!file.ok() && file.status != base::FileBytes::Status::TooLarge) {
    return OpenResult::NotOpened;
  }
  const auto* data = reinterpret_cast<const std::uint8_t*>(file.bytes.data());
  if (!loadFcg(std::span(data, file.bytes.size()), m_codec.image()).headerAccepted) {
    m_messages.MessageShow(m_language.GetMessage(shell::kMessageNotAConfigurationFile));
    return OpenResult::Rejected;
  }
  m_codec.WriteConfigToObjects();
  // Must follow loadFcg, because the label includes the timestamp read from the image.
  SetConfigPath(path);
  if (settled) {
    settled();
  }
  if (loaded) {
    loaded();
  }
  return OpenResult::Loaded;
}

std::string ConfigFiles::fileFilter() const {
  // The pattern is the program's: the text names the kind of file only.
  return m_language.GetMessageDef(shell::kMessageConfigFileKind, "Configuration") + " (*.fcg)";
}

void ConfigFiles::OpenConfig() {
  const auto path = m_dialogs.openFile(
      m_language.GetMessageDef(shell::kMessageOpenConfigTitle, "Открыть файл конфигурации"), fileFilter());
  // A cancelled dialog ends here, before confirmReplace is asked.
  if (!path || path->empty()) {
    return;
  }
  OpenConfigFile(*path);
}

OpenResult ConfigFiles::OpenConfigFile(const std::string& path) {
  // An unset callback counts as consent. A refusal returns NotOpened too, but ahead of the
  // handling below, so it shows no message and keeps the path among the recent files.
  if (confirmReplace && !confirmReplace()) {
    return OpenResult::NotOpened;
  }
  const OpenResult opened = OpenFromFile(path);
  if (opened == OpenResult::NotOpened) {
    m_messages.MessageShow(m_language.GetMessage(shell::kMessageFileNotOpened));
    shell::forgetRecentFile(m_session.recent_files, path);
  } else if (opened == OpenResult::Loaded) {
    // A Rejected file reaches neither branch: OpenFromFile has already shown its message, and the
    // recent files stay as they are.
    shell::rememberRecentFile(m_session.recent_files, path);
  }
  return opened;
}

void ConfigFiles::SaveConfig() {
  if (confirmSave && !confirmSave()) {
    return;
  }
  const auto path =
      m_dialogs.saveFile(m_language.GetMessageDef(shell::kMessageSaveConfigTitle, "Сохранить файл конфигурации"),
                         fileFilter(), (m_programDir / kProposedConfigName).string());
  if (!path || path->empty()) {
    return;
  }
  reportSave(*path, SaveConfigToFile(*path));
}

bool ConfigFiles::hasCurrentFile() const {
  const std::string& path = m_session.CurrentConfigPath;
  // After a modem read or a cloud download CurrentConfigPath still holds the earlier file, so the
  // device source has to be checked as well; otherwise a save would overwrite that file without a
  // dialog.
  return !m_deviceSource && !path.empty() && path != kDefaultConfigName && path != "default";
}

void ConfigFiles::SaveConfigToCurrentFile() {
  // SaveConfig asks confirmSave itself, so returning here keeps it to one question.
  if (!hasCurrentFile()) {
    SaveConfig();
    return;
  }
  if (confirmSave && !confirmSave()) {
    return;
  }
  // A copy, because SetConfigPath, reached through reportSave, assigns to this same session field.
  const std::string path = m_session.CurrentConfigPath;
  reportSave(path, SaveConfigToFile(path));
}

void ConfigFiles::reportSave(const std::string& path, const SaveResult& saved) {
  if (saved) {
    // This also drops any device source, so a configuration read from a modem belongs to the saved
    // file from now on.
    SetConfigPath(path);
    shell::rememberRecentFile(m_session.recent_files, path);
  } else if (saved.status == SaveResult::Status::NotEncoded) {
    m_messages.MessageShow(saved.error);
  } else if (saved.file.status == base::FileSave::Status::NotAFile) {
    const i18n::FormatArg args[] = {base::shortLine(path)};
    m_messages.MessageShow(m_language.FormatMessageDef(
        shell::kMessageNotARegularFile,
        "\"%s\" is not a regular file (a device, pipe, socket or folder); nothing was saved", args));
  } else {
    m_messages.MessageShow(m_language.GetMessage(shell::kMessageFileNotSaved));
  }
}

std::string ConfigFiles::timestampText() const {
  // The stored seconds are local clock time counted as UTC, so converting them as UTC gives that
  // clock time back in whatever zone the program runs: an image encoded at 14:30 shows 14:30.
  const auto t = utcCalendar(imageTimestamp(m_codec.image()));
  char text[64];
  std::snprintf(text, sizeof text, " (%.2d.%.2d.%.2d %.2d:%.2d:%.2d)", t.day, t.month, t.year, t.hour, t.minute,
                t.second);
  return text;
}

OpenResult ConfigFiles::OpenCloudDownload(const std::string& path, const std::string& key) {
  const std::string before = m_session.CurrentConfigPath;
  const OpenResult opened = OpenFromFile(path);
  // OpenFromFile has just made the exchange file current and cleared the device source through
  // SetConfigPath, so the path is put back and the source set only now, with the label last. After
  // a failed open that step was not reached and there is nothing to undo.
  if (opened == OpenResult::Loaded) {
    m_session.CurrentConfigPath = before;
    m_deviceSource = DeviceSource{key, {}, true};
    RefreshSourceLabel();
  }
  return opened;
}

void ConfigFiles::SetDeviceSource(std::string imei, const platform::LocalTime& readAt) {
  m_deviceSource = DeviceSource{std::move(imei), readAt};
  RefreshSourceLabel();
}

void ConfigFiles::RefreshSourceLabel() {
  if (!m_deviceSource) {
    // A file's label is its path; the factory configuration's is a message.
    if (m_session.CurrentConfigPath == kDefaultConfigName) {
      SetConfigPath(m_session.CurrentConfigPath);
    }
    return;
  }
  if (m_deviceSource->cloud) {
    const i18n::FormatArg args[] = {m_deviceSource->imei};
    m_form.label("LConfigPath").setCaption(m_language.FormatMessageDef(shell::kMessageFromCloud, "Cloud: %s", args));
    return;
  }
  const auto& t = m_deviceSource->readAt;
  char time[32];
  std::snprintf(time, sizeof time, "%.2d.%.2d.%.4d %.2d:%.2d:%.2d", t.day, t.month, t.year, t.hour, t.minute, t.second);
  const bool known = !m_deviceSource->imei.empty();
  std::vector<i18n::FormatArg> args;
  // The arguments must match the message chosen below: IMEI and then time, or the time alone when
  // the IMEI is empty.
  if (known) {
    args.emplace_back(m_deviceSource->imei);
  }
  args.emplace_back(std::string(time));
  const auto text =
      m_language.FormatMessage(known ? shell::kMessageReadFromModem : shell::kMessageReadFromModemNoImei, args);
  // If the message cannot be formatted, the label still shows the bare time.
  m_form.label("LConfigPath").setCaption(text.ok ? text.text : std::string(time));
}

void ConfigFiles::SetConfigPath(const std::string& path) {
  // A file or the factory values: no longer what the modem gave.
  m_deviceSource.reset();
  m_session.CurrentConfigPath = path;
  // The factory configuration is labelled by a translated message without a timestamp; if the
  // language has no such text, the label is empty.
  if (path == kDefaultConfigName) {
    m_form.label("LConfigPath")
        .setCaption(m_language.GetStringDef("Messages", "M" + std::to_string(shell::kMessageDefaultConfiguration), ""));
  } else {
    m_form.label("LConfigPath").setCaption(path + timestampText());
  }
}

}  // namespace qx::config
