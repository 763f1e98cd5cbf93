#pragma once

#include <string>
#include <vector>

#include "config/ConfigImage.h"
#include "form/FormModel.h"
#include "i18n/Language.h"
#include "platform/Clock.h"
#include "shell/MessagePanel.h"

namespace qx::config {

// One setting that differs between two configurations, named as the window shows it.
struct SettingChange {
  std::string control;  // the form name ("CON_ADR1", "ModGrid", "directions")
  int row = 0;          // a table's or the direction rows' row, from 1; 0 for a plain setting
  std::string caption;  // "Соединение 1, Адрес", "…, row 3"
  std::string before;
  std::string after;
};

// The settings, table rows and direction rows in which `after` differs from `before`, in
// the order of the blocks (the time of encoding and the checksums aside). Both images are
// decoded on a form of their own, never on the window's editors; captions and list items
// are taken from `window`, so they read in the window's language. Passwords are listed as
// changed without their values.
std::vector<SettingChange> describeChanges(const form::FormModel& window, const i18n::Language& language,
                                           shell::MessagePanel& messages, const platform::Clock& clock,
                                           const ConfigImage& before, const ConfigImage& after);

// "Caption: before → after", one line of a change list.
std::string changeLine(const SettingChange& change);

}  // namespace qx::config
