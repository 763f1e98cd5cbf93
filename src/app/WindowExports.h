#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/ConfigImage.h"
#include "config/Directions.h"
#include "form/FormModel.h"
#include "i18n/Language.h"
#include "monitor/StatusHistory.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "shell/MessagePanel.h"

namespace qx::app {

// The status history as CSV: a header, then a line per sample, oldest first, with its
// local time to the millisecond.
std::string statusHistoryCsv(const std::vector<monitor::StatusSample>& samples);

// What the command line does with configurations and the status, in the window: the
// editors compared with a file, setting by setting (the list a write shows), and the
// settings and the status history exported to files.
class WindowExports {
 public:
  struct Parts {
    form::FormModel& form;
    const i18n::Language& language;
    shell::MessagePanel& messages;
    platform::Question& dialogs;
    platform::FileDialogs& files;
    const platform::Clock& clock;
    config::ConfigImage& image;
    const config::Directions& directions;
    const monitor::StatusHistory& history;
  };
  explicit WindowExports(const Parts& parts) : m_(parts) {}

  // Encodes the editors into the image; false (the reason shown) when one cannot be.
  std::function<bool()> encodeEditors;

  // The same with the questions a save asks first (an address without its port).
  std::function<bool()> encodeForSave;

  // The configuration file the window would save now, byte for byte; none when the editors
  // cannot be encoded (the reason shown) or the user stopped it.
  std::optional<std::vector<std::uint8_t>> configurationFile();

  // The open dialog, then how the editors differ from the chosen file.
  void CompareWithFile();
  // The editors compared with a file: the list of what differs, or that nothing does.
  void compareWith(const std::string& path);
  // The save dialog; a name ending in .json gets the JSON form, any other the text form.
  void ExportSettings();
  // The save dialog, then the status history as CSV.
  void ExportHistory();

 private:
  void save(const std::string& path, const std::string& text);

  Parts m_;
};

}  // namespace qx::app
