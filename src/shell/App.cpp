#include "shell/App.h"

#include "firmware/FirmwareControls.h"
#include "net/CloudControls.h"
#include "remote/RemoteControls.h"
#include "shell/ShellControls.h"

namespace qx::shell {
namespace {

// The controls must exist before the subsystems that bind to them are built.
form::FormModel& withControls(form::FormModel& form) {
  addShellControls(form);
  firmware::addFirmwareControls(form);
  remote::addRemoteControls(form);
  net::addCloudControls(form);
  net::addUpdateOfferControls(form);
  return form;
}

}  // namespace

App::App(const PlatformServices& services, AppPaths appPaths, std::string defaultUpdateHost,
         std::string programVersion)
    : platform(services),
      paths(std::move(appPaths)),
      language(paths.languageFile, session.language),
      settings(paths.configIni, std::move(defaultUpdateHost)),
      link(session, platform.serial),
      messages(withControls(form), session, language, link, platform.dialogs),
      captions(form, session, language, std::move(programVersion)),
      mainWindow(form, session, settings, captions) {
  session.log_dir = paths.logDir.string();
}

void App::Timer1Timer() { link.tick10ms(); }

void App::Find_deviceTimer() {}

void App::TimerProgressTimer() { messages.TimerProgressTimer(); }

}  // namespace qx::shell
