#pragma once

#include "form/FormModel.h"
#include "i18n/Language.h"
#include "shell/MessagePanel.h"

namespace qx::shell {

// The window as a subsystem shows things on it: its controls, the language file's texts
// and the message panel. One object, so that a subsystem takes it as one collaborator.
struct Ui {
  form::FormModel& form;
  const i18n::Language& language;
  MessagePanel& messages;
};

}  // namespace qx::shell
