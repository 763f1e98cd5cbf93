/*
 * Builds the application object and ties its parts together. The form is filled with the controls
 * of each subsystem while the members are being constructed, because later members bind to them.
 * The constructor body then passes on the log folder and gives the main window its hooks, through
 * which it reaches the configuration files and the codec. The timer methods forward ticks to the
 * link and the message panel.
 */
#include "shell/App.h"

#include "config/ConfigControls.h"
#include "firmware/FirmwareControls.h"
#include "net/CloudControls.h"
#include "remote/RemoteControls.h"
#include "shell/ShellControls.h"

namespace qx::shell {
namespace {

// The controls must exist before the subsystems that bind to them are built.
form::FormModel& withControls(form::FormModel& form) {
  addShellControls(form);
  config::addConfigControls(form);
  firmware::addFirmwareControls(form);
  remote::addRemoteControls(form);
  net::addCloudControls(form);
  net::addUpdateOfferControls(form);
  return form;
}

}  // namespace

// C++ initialises members in the order the class declares them, not in the order of this list. The
// declarations must therefore keep paths ahead of language and settings, which read it, and form
// ahead of messages, whose initialiser fills it through withControls(). Members that look up
// controls must come after messages.
App::App(const PlatformServices& services, AppPaths appPaths, std::string defaultUpdateHost,
         std::string programVersion)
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
      analyzerEditor(form),
      captions(form, session, language, std::move(programVersion)),
      mainWindow(form, session, settings, captions) {
  session.log_dir = paths.logDir.string();
  wireMainWindow();
}

void App::wireMainWindow() {
  // The hooks capture this, so they are valid only while this App exists at the same address.
  MainWindowHooks& h = mainWindow.hooks;
  h.Load_default = [this] { configFiles.Load_default(); };
  h.OpenFromFile = [this](const std::string& path) {
    // The window learns only whether the file was loaded; every other OpenResult becomes false.
    return configFiles.OpenFromFile(path) == config::OpenResult::Loaded;
  };
  h.OpenConfig = [this] { configFiles.OpenConfig(); };
  h.SaveConfig = [this] { configFiles.SaveConfig(); };
  h.ReadConfigFromObjects = [this] {
    const config::EncodeResult result = codec.ReadConfigFromObjects();
    if (!result) {
      // The error is shown here, so the caller needs only the returned flag.
      platform.dialogs.showError(result.error);
    }
    return result.ok;
  };
  h.WriteConfigToObjects = [this] { codec.WriteConfigToObjects(); };
}

void App::Timer1Timer() { link.tick10ms(); }

void App::Find_deviceTimer() {}

void App::TimerProgressTimer() { messages.TimerProgressTimer(); }

}  // namespace qx::shell
