#pragma once

#include <string>

#include "form/FormModel.h"
#include "i18n/Language.h"
#include "shell/SessionState.h"

namespace qx::app {

// What the About dialog says, line by line in the window's language: the program and its
// version, the toolkit's version, the language file's version (the program's version it
// was made with), and the connected modem's type, firmware and IMEI as the status page
// shows them, or that none is connected. The text the dialog's button copies.
std::string aboutText(const i18n::Language& language, const shell::SessionState& session, const form::FormModel& form,
                      bool modemConnected, const std::string& toolkitVersion);

}  // namespace qx::app
