#include "shell/App.h"

#include "config/ConfigControls.h"
#include "monitor/MonitorControls.h"
#include "shell/ShellControls.h"

namespace qx::shell {
namespace {

// The controls must exist before the subsystems that bind to them are built.
form::FormModel& withControls(form::FormModel& form) {
  addShellControls(form);
  config::addConfigControls(form);
  monitor::addMonitorControls(form);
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
      analyzerEditor(form),
      window(form, session),
      monitor(form, session, image, platform.clock, platform.clipboard, platform.dialogs),
      diagnostics(form, language, platform.clock),
      eventLog(paths.logDir, platform.clock),
      search(session, form, language, link, platform.serial, platform.ports, window, messages),
      dispatcher(session, form, language, settings, link, messages, search, window, monitor, diagnostics, image,
                 platform.dialogs),
      exchange(session, form, language, link, messages, image) {
  session.log_dir = paths.logDir.string();
  link.setFrameHandler([this](const link::FrameView& frame) { dispatcher.Read_Data(frame); });
  link.setWriteErrorHandler([this] { search.ClosePortConnection(); });
  platform.serial.setReceiveHandler([this](std::span<const std::uint8_t> bytes) { link.Receive_analyse(bytes); });
  platform.serial.setErrorHandler([this](const std::string&) { search.portVanished(); });
  search.setConnectionClosedHandler([this] { monitor.clearModbusValues(); });
  window.restartDevice = [this] { search.ResetDevice(0); };
  window.readFromDevice = [this] { exchange.ReadFromDevice(); };
  window.loadToDevice = [this] { exchange.LoadToDevice(); };
  dispatcher.decoders.Read_config = [this] { codec.Read_config(); };
  dispatcher.decoders.Read_config2 = [this] { codec.Read_config2(); };
  exchange.encodeImage = [this] {
    const auto encoded = codec.ReadConfigFromObjects();
    if (!encoded) {
      platform.dialogs.showError(encoded.error);
    }
    return encoded.ok;
  };
}

void App::Timer1Timer() {
  link.tick10ms();
  dispatcher.pollTick();
}

void App::Find_deviceTimer() { search.Find_deviceTimer(); }

void App::TimerProgressTimer() { messages.TimerProgressTimer(); }

}  // namespace qx::shell
