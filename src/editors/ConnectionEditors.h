#pragma once

#include <string_view>

#include "form/FormModel.h"
#include "i18n/Language.h"
#include "shell/MessagePanel.h"

namespace qx::editors {

// The interactive rules of the connection and SIM fields, the numeric edits and the data
// set's "Снять выделение". Operator and address changes follow the controls by themselves;
// the UI calls the handlers of user actions (a pick in a protocol list, a key release).
class ConnectionEditors {
 public:
  ConnectionEditors(form::FormModel& form, const i18n::Language& language, shell::MessagePanel& messages);

  // The user picked an item in CON_MODE1, CON_MODE2 or CON_MODE3 (list: its name).
  void CON_MODE1Click(std::string_view list);
  // Key release in a numeric edit: empty becomes "0", a value above the maximum becomes the
  // maximum. Returns true when the key is consumed (the text was replaced by the maximum).
  bool EditKeyUp(std::string_view edit);
  void Button5Click();

 private:
  void addressChanged(int connection);

  form::FormModel& m_form;
  const i18n::Language& m_language;
  shell::MessagePanel& m_messages;
};

}  // namespace qx::editors
