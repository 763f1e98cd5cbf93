/*
 * Assembles the About text line by line, each ending in a newline, and stops after the "no modem"
 * line when none is connected.
 */
#include "app/About.h"

#include "shell/MessageNumbers.h"

namespace qx::app {

std::string aboutText(const i18n::Language& language, const shell::SessionState& session, const form::FormModel& form,
                      bool modemConnected, const std::string& toolkitVersion) {
  const auto line = [&language](int number, const char* builtIn, const std::string& value) {
    const i18n::FormatArg args[] = {value};
    return language.FormatMessageDef(number, builtIn, args) + "\n";
  };
  // Stands in for the language file's version when the file gives none.
  const std::string unknown = language.GetStringDef("Header", "UnknownVersion", "unknown");
  std::string text =
      line(shell::kMessageAboutProgram, "Program: %s", "QX Configurator " + session.configurator_version);
  text += line(shell::kMessageAboutToolkit, "Qt library: %s", toolkitVersion);
  text += line(shell::kMessageAboutLanguageFile, "Language file: %s",
               language.GetStringDef("Header", "FileVersion", unknown));
  if (!modemConnected) {
    text += language.GetMessageDef(shell::kMessageAboutNoModem, "No modem connected") + "\n";
    return text;
  }
  // Reuses the captions as the form's labels hold them at this moment; a label that is missing or
  // empty is left out, without a blank line in its place.
  for (const char* name : {"LType", "LVer", "LIMEIGSM"}) {
    if (const auto* label = form.find(name); label != nullptr && !label->caption().empty()) {
      text += label->caption() + "\n";
    }
  }
  return text;
}

}  // namespace qx::app
