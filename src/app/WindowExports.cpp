/*
 * Turns the state of the window into file contents, or into a list of how it differs from a file.
 * The paths that use the settings first run an encode callback, so that the shared image agrees
 * with the editors, and stop when it refuses; an unset callback counts as consent. A comparison
 * loads the file into a copy of that image, while an export builds its whole text in memory and
 * hands it to one common save step, which reports the result. The status history skips the
 * encoding.
 */
#include "app/WindowExports.h"

#include <cstdio>
#include <filesystem>

#include "base/FileRead.h"
#include "base/FileWrite.h"
#include "base/TextLine.h"
#include "config/ConfigChanges.h"
#include "config/ConfigFiles.h"
#include "config/FcgFile.h"
#include "config/SettingsExport.h"
#include "shell/MessageNumbers.h"

namespace qx::app {
namespace {

// Lowers ASCII letters alone, so the locale plays no part: "A.JSON" gives ".json" and is accepted.
// A file named just ".json" has no extension for std::filesystem, so it is refused and gets the
// text form.
bool endsWithJson(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) {
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return ext == ".json";
}

}  // namespace

std::string statusHistoryCsv(const std::vector<monitor::StatusSample>& samples) {
  std::string out = "time,signal_quality,supply_V,temperature_C,input1,input2\r\n";
  char line[160];
  for (const auto& s : samples) {
    const auto& t = s.localTime;
    // The format string must keep the column order of the header above. snprintf cuts a row that
    // outgrows the buffer instead of writing past it.
    std::snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d.%03d,%d,%.2f,%d,%.2f,%.2f\r\n", t.year, t.month,
                  t.day, t.hour, t.minute, t.second, t.millisecond, s.signalQuality, s.supplyVolts, s.temperature,
                  s.input1, s.input2);
    out += line;
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> WindowExports::configurationFile() {
  // The callback with the save questions takes precedence; the plain encoding stands in when it is
  // unset.
  const auto& encode = encodeForSave ? encodeForSave : encodeEditors;
  if (encode && !encode()) {
    return std::nullopt;
  }
  const auto file = config::encodeFcg(m_.image);
  return std::vector<std::uint8_t>(file.begin(), file.end());
}

void WindowExports::CompareWithFile() {
  const auto path =
      m_.files.openFile(m_.language.GetMessageDef(shell::kMessageCompareWithFile, "Compare with file"),
                        m_.language.GetMessageDef(shell::kMessageConfigFileKind, "Configuration") + " (*.fcg)");
  // A cancelled dialog, with no path or an empty one, ends here without a message.
  if (path && !path->empty()) {
    compareWith(*path);
  }
}

void WindowExports::compareWith(const std::string& path) {
  if (encodeEditors && !encodeEditors()) {
    return;
  }
  // The size limit keeps a huge file chosen by mistake out of memory; such a file is reported as
  // not opened.
  const auto file = base::readFileBytes(std::filesystem::path(path), config::kMaxFcgRead);
  if (!file.ok()) {
    m_.messages.MessageShow(m_.language.GetMessage(shell::kMessageFileNotOpened));
    return;
  }
  // The span borrows the bytes of file, which must stay alive until loadFcg has run.
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(file.bytes.data()), file.bytes.size());
  // The file over what the editors hold: a record the file lacks shows as no difference.
  config::ConfigImage fromFile = m_.image;
  // The damage check comes first and short-circuits, so loadFcg never sees a file that failed it.
  // Loading into the copy leaves the editors' image untouched on success and failure alike.
  if (!config::fcgDamage(bytes).empty() || !config::loadFcg(bytes, fromFile).headerAccepted) {
    m_.messages.MessageShow(m_.language.GetMessage(shell::kMessageNotAConfigurationFile));
    return;
  }
  // The file stands where the write review passes the modem's image, so a change reads from the
  // file's value to the editors' value.
  const auto changes = config::describeChanges(m_.form, m_.language, m_.messages, m_.clock, fromFile, m_.image);
  const std::string name = base::shortLine(std::filesystem::path(path).filename().string());
  if (changes.empty()) {
    const i18n::FormatArg args[] = {name};
    m_.messages.MessageShow(
        m_.language.FormatMessageDef(shell::kMessageCompareSame, "The settings are the same as in %s", args));
    return;
  }
  platform::Choice choice;
  choice.title = m_.language.GetMessageDef(shell::kMessageCompareTitle, "Comparison with a file");
  const i18n::FormatArg args[] = {name, static_cast<long long>(changes.size())};
  choice.text =
      m_.language.FormatMessageDef(shell::kMessageCompareDiffers, "The settings differ from %s in these (%d):", args);
  for (const auto& change : changes) {
    choice.details.push_back(config::changeLine(change));
  }
  choice.buttons = {m_.language.GetMessageDef(shell::kMessageAboutClose, "Close")};
  // With a single button, index 0 serves both Enter and closing the dialog, and the answer carries
  // no information.
  choice.defaultButton = 0;
  choice.cancelButton = 0;
  (void)m_.dialogs.choose(choice);
}

void WindowExports::ExportSettings() {
  // Encoding before the dialog spares the user from picking a name for an export that would then
  // be refused.
  if (encodeEditors && !encodeEditors()) {
    return;
  }
  const std::string json = m_.language.GetMessageDef(shell::kMessageExportJsonKind, "Settings as JSON") + " (*.json)";
  const std::string text = m_.language.GetMessageDef(shell::kMessageExportTextKind, "Settings as text") + " (*.txt)";
  const auto path = m_.files.saveFile(m_.language.GetMessageDef(shell::kMessageExportSettings, "Export settings"),
                                      json + ";;" + text, "settings.json");
  if (!path || path->empty()) {
    return;
  }
  const auto stamp = config::imageTimestamp(m_.image);
  save(*path, endsWithJson(*path) ? config::settingsJson(m_.form, m_.directions, stamp)
                                  : config::settingsText(m_.form, m_.directions, stamp));
}

void WindowExports::ExportHistory() {
  const auto path = m_.files.saveFile(
      m_.language.GetMessageDef(shell::kMessageExportHistory, "Export status history"),
      m_.language.GetMessageDef(shell::kMessageExportCsvKind, "Status history as CSV") + " (*.csv)", "status.csv");
  if (!path || path->empty()) {
    return;
  }
  // With no samples the file still gets its header line.
  save(*path, statusHistoryCsv(m_.history.samples()));
}

void WindowExports::save(const std::string& path, const std::string& text) {
  // The settings hold the modem's passwords: a new file is its owner's only.
  const base::FileSave saved = base::saveFileAtomically(path, text, config::kConfigFileMode);
  const i18n::FormatArg args[] = {base::shortLine(path)};
  if (saved) {
    m_.messages.MessageShow(m_.language.FormatMessageDef(shell::kMessageExportSaved, "Saved: %s", args));
  } else {
    m_.messages.MessageShow(m_.language.FormatMessageDef(shell::kMessageExportNotSaved, "Could not save %s", args) +
                            ": " + saved.problem(path));
  }
}

}  // namespace qx::app
