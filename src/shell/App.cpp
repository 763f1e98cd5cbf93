#include "shell/App.h"

#include "config/ConfigControls.h"
#include "shell/ShellControls.h"

namespace qx::shell {
namespace {

// The controls must exist before the subsystems that bind to them are built.
form::FormModel& withControls(form::FormModel& form) {
  addShellControls(form);
  config::addConfigControls(form);
  return form;
}

}  // namespace

App::App(const PlatformServices& services, AppPaths appPaths, std::string defaultUpdateHost)
    : platform(services),
      paths(std::move(appPaths)),
      language(paths.languageFile, session.language),
      settings(paths.configIni, std::move(defaultUpdateHost)),
      link(session, platform.serial),
      messages(withControls(form), session, language, link, platform.dialogs),
      directions(form, language, messages),
      codec(form, image, directions, platform.clock),
      configFiles(form, session, language, messages, platform.fileDialogs, codec, directions, paths.dataDir),
      connectionEditors(form, language, messages),
      modbusEditor(form, language, messages),
      analyzerEditor(form) {
  session.log_dir = paths.logDir.string();
}

void App::Timer1Timer() { link.tick10ms(); }

void App::Find_deviceTimer() {}

void App::TimerProgressTimer() { messages.TimerProgressTimer(); }

}  // namespace qx::shell
