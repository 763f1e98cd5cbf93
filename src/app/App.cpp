#include "app/App.h"

#include <algorithm>

#include "base/Cp1251.h"
#include "base/TextLine.h"
#include "config/ConfigControls.h"
#include "config/FcgFile.h"
#include "firmware/FirmwareControls.h"
#include "link/StatusText.h"
#include "monitor/MonitorControls.h"
#include "net/CloudControls.h"
#include "remote/RemoteControls.h"
#include "shell/MessageNumbers.h"
#include "shell/ShellControls.h"

namespace qx::app {
namespace {

// The controls must exist before the subsystems that bind to them are built.
form::FormModel& withControls(form::FormModel& form) {
  shell::addShellControls(form);
  config::addConfigControls(form);
  monitor::addMonitorControls(form);
  firmware::addFirmwareControls(form);
  remote::addRemoteControls(form);
  net::addCloudControls(form);
  net::addUpdateOfferControls(form);
  doctor::addDoctorControls(form);
  return form;
}

// Drops what it is given: the services of a program without a scheduler never start.
class NoScheduler : public platform::Scheduler {
 public:
  void singleShot(int /*milliseconds*/, std::function<void()> /*work*/) override {}
};

platform::Scheduler& schedulerOf(const PlatformServices& services) {
  static NoScheduler none;
  if (services.scheduler != nullptr) {
    return *services.scheduler;
  }
  auto* clockScheduler = dynamic_cast<platform::Scheduler*>(&services.clock);
  return clockScheduler != nullptr ? *clockScheduler : none;
}

}  // namespace

App::App(const PlatformServices& services, shell::AppPaths appPaths, std::string defaultUpdateHost,
         std::string programVersion, const config::ModemModel& modemModel)
    : platform(services),
      model(modemModel),
      paths(std::move(appPaths)),
      language(paths.languageFile, session.language),
      settings(paths.configIni, defaultUpdateHost),
      modem(platform.serial, settings, model),
      messages(withControls(form), language, platform.dialogs),
      ui{form, language, messages},
      directions(form, language, messages),
      codec(form, image, directions, platform.clock),
      configFiles(ui, session, platform.fileDialogs, codec, paths.dataDir),
      connectionEditors(form, language, messages),
      modbusEditor(form, language, messages),
      analyzerEditor(form),
      captions(form, session, language, std::move(programVersion)),
      mainWindow(form, session, settings, captions),
      monitor(form, session, image, platform.clock, platform.clipboard, platform.dialogs, model),
      diagnostics(form, language, platform.clock),
      eventLog(paths.logDir, platform.clock),
      search(session, ui, link, platform.ports, mainWindow, model, platform.system),
      doctorLink(form, language, platform.ports, platform.system),
      exchangeMessages(language, messages, mainWindow, platform.dialogs),
      writeReview(form, language, messages, platform.dialogs, platform.clock, session, exchange, exchangeMessages,
                  image),
      flashing(ui, flash, search, platform.fileDialogs, platform.dialogs),
      remote(ui, link, search, settings, platform.tcpServer),
      transparent(ui, link),
      updates(platform.network, platform.clock, schedulerOf(platform)),
      files(platform.network, platform.clock, schedulerOf(platform), downloads),
      cloud(platform.network, platform.clock, schedulerOf(platform), downloads),
      servicesWindow(ui, session, paths, std::move(defaultUpdateHost), updates, files, cloud),
      connectionTest(platform.network, schedulerOf(platform)),
      serverSettings(session, settings, language, connectionTest),
      windowExports({form, language, messages, platform.dialogs, platform.fileDialogs, platform.clock, image,
                     directions, monitor.history()}) {
  session.log_dir = paths.logDir.string();
  wireMainWindow();
  search.setScheduler(&schedulerOf(platform));
  windowExports.encodeEditors = [this] { return encodeEditors(); };
  // A fleet database set or cleared in the servers' dialog shows or hides the fleet page.
  serverSettings.fleetChanged = [this] { mainWindow.showFleetPage(!session.fleet_database.empty()); };
  // The doctor's "Use this port": from now on the search tries that port only.
  doctorLink.portChosen.connect([this](const std::string& port) {
    search.setExplicitPort(port);
    search.startSearch();
  });
  wireLink();
  wireServices();
  joinTicks();
}

void App::wireServices() {
  net::ServicesWindow::Hooks& h = servicesWindow.hooks;
  h.deviceType = [this] { return static_cast<int>(search.state().device_type); };
  h.runningFirmware = [this] {
    using namespace monitor::status;
    const auto& r = monitor.status_record();
    return net::FirmwareBuild{r.u8(kVersion1), r.u16(kVersion2), r.u16(kVersion3), r.u8(kVersion4)};
  };
  h.OpenFWFileSTM = [this](const std::string& path) { return flashing.OpenFWFileSTM(path); };
  h.Program_flashClick = [this] { flashing.Program_flashClick(); };
  h.configBytes = [this]() -> std::optional<std::vector<std::uint8_t>> {
    if (!encodeEditors()) {
      return std::nullopt;
    }
    const auto file = config::encodeFcg(image);
    return std::vector<std::uint8_t>(file.begin(), file.end());
  };
  h.OpenFromFile = [this](const std::string& path) {
    return configFiles.OpenFromFile(path) == config::OpenResult::Loaded;
  };
  h.OpenCloudDownload = [this](const std::string& path, const std::string& key) {
    return configFiles.OpenCloudDownload(path, key) == config::OpenResult::Loaded;
  };
  h.ConfirmReplaceEdits = [this] { return confirmReplaceEdits(); };
  h.askYesNo = [this](const std::string& title, const std::string& text) {
    return platform.dialogs.askYesNo(title, text);
  };
  mainWindow.hooks.GetConfiguratorVersionFromServer = [this] { servicesWindow.GetConfiguratorVersionFromServer(); };
  exchange.hooks.cloudUpload = [this] { servicesWindow.UploadConfigButtonClick(); };
}

bool App::confirmAddresses() {
  for (const int connection : config::connectionsWithoutPort(form)) {
    const i18n::FormatArg args[] = {static_cast<long long>(connection)};
    const auto text = language.FormatMessage(shell::kMessageAddressWithoutPort, args);
    const auto title = language.GetMessage(shell::kMessageAddressWithoutPortTitle);
    if (!text.ok) {
      platform.dialogs.showError(text.error);
      return false;
    }
    if (!platform.dialogs.askYesNo(title, text.text)) {
      return false;
    }
  }
  return true;
}

std::string App::encodeFailureText(const config::EncodeResult& result) const {
  using Problem = config::EncodeResult::Problem;
  if (result.control.empty() || result.problem == Problem::Other || result.problem == Problem::None) {
    return result.error;
  }
  const std::string caption = config::fieldCaption(form, result.control);
  const std::string text = base::shortLine(result.text);
  i18n::FormatResult formatted;
  if (result.problem == Problem::NotANumber) {
    const i18n::FormatArg args[] = {caption, text};
    formatted = language.FormatMessage(shell::kMessageFieldNotANumber, args);
  } else if (result.problem == Problem::OutOfRange) {
    const i18n::FormatArg args[] = {caption, text, result.min, result.max};
    formatted = language.FormatMessage(shell::kMessageFieldOutOfRange, args);
  } else if (result.problem == Problem::ControlCharacter) {
    const i18n::FormatArg args[] = {caption, text};
    return language.FormatMessageDef(shell::kMessageFieldControlCharacter,
                                     "\"%s\": the control character \"%s\" cannot be written to the modem", args);
  } else {
    const i18n::FormatArg args[] = {caption, text};
    formatted = language.FormatMessage(shell::kMessageFieldCharacter, args);
  }
  return formatted.ok ? formatted.text : result.error;
}

void App::settleEditors() {
  config::ConfigImage shown;
  m_editorsSettled = true;
  m_settledImage.reset();
  if (codec.encodeInto(shown)) {
    m_settledImage = shown;
  }
}

bool App::editorsChanged() {
  // Before anything was loaded there is nothing of the user's to lose. Editors settled
  // with a value they cannot encode (a modem's value beyond a field's limit) cannot be
  // compared: then the user is asked, rather than edits lost.
  if (!m_editorsSettled) {
    return false;
  }
  config::ConfigImage now;
  return !(m_settledImage && codec.encodeInto(now) && config::sameSettings(now, *m_settledImage));
}

bool App::confirmCloseWithEdits() {
  if (!editorsChanged()) {
    return true;
  }
  platform::Choice choice;
  choice.title = language.GetMessage(shell::kMessageCloseUnsavedTitle);
  choice.text = language.GetMessage(shell::kMessageCloseUnsaved);
  choice.buttons = {language.GetMessage(shell::kMessageButtonSave), language.GetMessage(shell::kMessageButtonDiscard),
                    language.GetMessage(shell::kMessageButtonCancel)};
  choice.defaultButton = 0;
  choice.cancelButton = 2;
  switch (platform.dialogs.choose(choice).button) {
    case 0:
      // Closes only once the edits are in a file: a save dialog cancelled, or a save that
      // failed, keeps the window open.
      configFiles.SaveConfig();
      return !editorsChanged();
    case 1:
      return true;
    default:
      return false;
  }
}

bool App::confirmReplaceEdits() {
  if (!editorsChanged()) {
    return true;
  }
  return platform.dialogs.askYesNo(language.GetMessage(shell::kMessageReplaceEditsTitle),
                                   language.GetMessage(shell::kMessageReplaceEdits));
}

bool App::encodeEditors() {
  const config::EncodeResult result = codec.ReadConfigFromObjects();
  if (!result) {
    // On the panel, as every other refusal of the window; the same on the write, the save
    // and the language switch.
    messages.MessageShow(encodeFailureText(result));
  }
  return result.ok;
}

void App::wireMainWindow() {
  MainWindowHooks& h = mainWindow.hooks;
  h.Load_default = [this] { configFiles.Load_default(); };
  h.OpenFromFile = [this](const std::string& path) {
    return configFiles.OpenFromFile(path) == config::OpenResult::Loaded;
  };
  h.OpenConfig = [this] { configFiles.OpenConfig(); };
  h.OpenConfigFile = [this](const std::string& path) {
    return configFiles.OpenConfigFile(path) == config::OpenResult::Loaded;
  };
  h.SaveConfig = [this] { configFiles.SaveConfig(); };
  h.SaveConfigToCurrentFile = [this] { configFiles.SaveConfigToCurrentFile(); };
  h.ReadConfigFromObjects = [this] { return encodeEditors(); };
  h.WriteConfigToObjects = [this] { codec.WriteConfigToObjects(); };
  // Texts the caption pass does not reach: the label of the configuration's source (a
  // message for the factory values and for a read from the modem), the analyzer's
  // operation names, the status page with its log, and the link caption.
  h.LanguageChanged = [this] {
    configFiles.RefreshSourceLabel();
    analyzerEditor.nameOperations();
    monitor.languageChanged();
    diagnostics.languageChanged();
    search.languageChanged();
    remote.languageChanged();
    doctorLink.languageChanged();
    flashing.languageChanged();
  };
  h.ConfirmReplaceEdits = [this] { return confirmReplaceEdits(); };
  h.ConfirmClose = [this] {
    if (flash.running() && !platform.dialogs.askYesNo(language.GetMessage(shell::kMessageFirmwareUpdateTitle),
                                                      language.GetMessage(shell::kMessageCloseWhileFlashing))) {
      return false;
    }
    return confirmCloseWithEdits();
  };
  h.SettingsUnreadable = [this] {
    platform.dialogs.showError(language.GetMessage(shell::kMessageSettingsUnreadable) + " " + settings.path().string());
  };
  h.LoadToDevice = [this] { writeReview.LoadToDevice(); };
  h.CheckModem = [this] { writeReview.CheckModem(); };
  h.WriteAgain = [this] { writeReview.writeAgain(); };
  h.ReadFromDevice = [this] { exchange.ReadFromDevice(); };
  h.ResetDevice = [this](int mode) { search.ResetDevice(static_cast<std::uint8_t>(mode)); };
  // The search begins at the first tick: the first enumeration of the ports does not hold
  // up the window's first appearance.
  h.DeviceScan = [this] { m_searchDue = true; };
  h.ClosePort = [this] { search.ClosePort(); };
}

void App::wireLink() {
  link.setPortFound([this] { return search.state().port_found; });
  search.registerReplies(dispatcher);
  dispatcher.unknownReply.connect([this](std::uint8_t code) {
    const i18n::FormatArg args[] = {static_cast<long long>(code)};
    const auto text = language.FormatMessage(shell::kMessageUnknownCommand, args);
    if (text.ok) {
      messages.MessageShow(text.text);
    } else {
      platform.dialogs.showError(text.error);
    }
  });
  dispatcher.modemError.connect(
      [this](std::uint8_t status) { messages.MessageShow(link::StatusText(language, status)); });
  search.setModemReturnedHandler([this] {
    flash.modemReturned();
    flashing.modemReturned();
  });
  search.setBootloaderHandler([this](std::uint8_t version, std::uint8_t type) {
    flash.bootloaderIdentified();
    flashing.Bootloader_version(version, type);
  });
  // The local flash goes through the bootloader the search finds and restarts into.
  flash.inBootloader = [this] { return search.state().bootloader_present(); };
  flash.restart = [this](std::uint8_t mode) { search.ResetDevice(mode); };
  // The request holds the modem until its answer, its time or the link's end.
  transparent.mayStart = [this] { return slot.acquire(link::DeviceOperation::Transparent); };
  transparent.answerTicks = [this] {
    return remote.remoteMode() ? link::ConfigExchange::kRemoteTicks : link::ConfigExchange::kTransferTicks;
  };
  transparent.finished.connect([this](const remote::TransparentResult& result) {
    // Busy: the slot is another's (or the waiting request's).
    if (result.outcome != remote::TransparentOutcome::Busy) {
      slot.release(link::DeviceOperation::Transparent);
    }
  });
  // The flash restarts the modem into its bootloader and back on its own way.
  search.mayRestart = [this] { return !slot.busy() || slot.holder() == link::DeviceOperation::Flash; };
  search.finished.connect([this](const link::OperationResult& result) {
    if (result.outcome == link::Outcome::Busy) {
      messages.MessageShow(language.GetMessage(shell::kMessageBusy));
    }
  });
  // While an operation runs, the pictures and buttons that would start another are off.
  slot.changed.connect([this](bool busy) {
    mainWindow.setBusy(busy);
    for (const char* button : {"Open_fw", "RebootinBoot", "OpenTransPort"}) {
      form.button(button).setEnabled(!busy);
    }
  });
  eventLog.setFolderLimit(settings.ReadLogFolderLimit());
  remote.writeEventLog = [this](const std::string& line) { eventLog.WriteEventLog(line); };
  remote.imei = [this] { return monitor.status_record().imei(); };
  remote.linkDropped = [this] {
    flash.remoteLinkDropped();
    flashing.remoteLinkDropped();
    servicesWindow.modemGone();
  };
  // Ticks that fell due while the driver slept are delivered before new bytes are taken in:
  // delivered after, they would count the bytes as long stale and give up a reply whose
  // first piece had only just arrived.
  remote.arriving = [this] { wake(); };
  remote.received = [this] { wake(); };
  // The status reply's listeners, the monitor first: the others read the record it fills.
  dispatcher.route(link::kCmdStatus, [this](std::span<const std::uint8_t> d) { monitor.statusReply(d); });
  dispatcher.route(link::kCmdStatus, [this](std::span<const std::uint8_t> d) {
    if (d[0] == 0) {
      servicesWindow.modemImeiReported(base::cp1251ToUtf8(monitor.status_record().imei()));
    }
  });
  dispatcher.route(link::kCmdStatus, [this](std::span<const std::uint8_t> /*d*/) { exchange.statusArrived(); });
  dispatcher.route(link::kCmdStatus, [this](std::span<const std::uint8_t> /*d*/) {
    flash.firmwareReported(monitor.status_record().firmwareVersion());
    flashing.firmwareReported(monitor.status_record().firmwareVersion());
  });
  dispatcher.route(link::kCmdStatus, [this](std::span<const std::uint8_t> /*d*/) { remote.statusReported(); });
  dispatcher.route(link::kCmdLog, [this](std::span<const std::uint8_t> d) { diagnostics.logReply(d); });
  transparent.registerReplies(dispatcher);
  exchangeMessages.attach(exchange);
  writeReview.attach();
  messages.passwordEntered.connect([this](std::uint16_t password) { exchange.sendPassword(password); });
  link.setWriteErrorHandler([this] { search.ClosePortConnection(); });
  link.setCommandSentHandler([this] {
    if (m_reschedule) {
      m_reschedule();
    }
  });
  platform.serial.setReceiveHandler([this](std::span<const std::uint8_t> bytes) {
    wake();
    link.Receive_analyse(bytes);
    wake();
  });
  platform.serial.setErrorHandler([this](const std::string&) { search.portVanished(); });
  search.setConnectionClosedHandler([this] {
    monitor.clearModbusValues();
    writeReview.connectionChanged();
    servicesWindow.modemGone();
    flash.linkLost();
    flashing.linkLost();
    exchange.linkLost();
    // A transparent-mode request the modem can no longer answer.
    transparent.linkLost();
  });
  exchange.hooks.Read_config = [this] { codec.Read_config(); };
  exchange.hooks.Read_config2 = [this] { codec.Read_config2(); };
  exchange.hooks.encodeImage = [this] { return confirmAddresses() && encodeEditors(); };
  // The file name is asked for only when the editors can be saved at all.
  configFiles.confirmSave = [this] { return confirmAddresses() && encodeEditors(); };
  configFiles.confirmReplace = [this] { return confirmReplaceEdits(); };
  configFiles.settled = [this] { settleEditors(); };
  configFiles.loaded = [this] { writeReview.editorsLoaded(); };
  writeReview.encodeEditors = [this] { return confirmAddresses() && encodeEditors(); };
  windowExports.encodeForSave = [this] { return confirmAddresses() && encodeEditors(); };
  writeReview.writeStarted = [this] {
    if (form.checkBox("AutoSendConfig").checked()) {
      servicesWindow.UploadConfigButtonClick();
    }
  };
  // What the modem holds is known per connection.
  search.finished.connect([this](const link::OperationResult& result) {
    if (result.operation == link::DeviceOperation::Identify) {
      writeReview.connectionChanged();
    }
  });
  exchange.finished.connect([this](const link::OperationResult& result) {
    if (result.outcome != link::Outcome::Completed || result.partial) {
      return;
    }
    if (result.operation == link::DeviceOperation::Read) {
      configFiles.SetDeviceSource(monitor.status_record().imei(), platform.clock.localNow());
      settleEditors();
    } else if (result.operation == link::DeviceOperation::Write) {
      settleEditors();
    }
  });
  exchange.hooks.autoSendConfig = [this] { return form.checkBox("AutoSendConfig").checked(); };
  exchange.hooks.imei = [this] { return monitor.status_record().imei(); };
  exchange.hooks.requestStatus = [this] { link.SendCommand(link::kCmdStatus, {0}); };
  monitor.modbusTableKnown = [this] { return exchange.modbus_table_known(); };
}

void App::joinTicks() {
  using shell::TickPeriod;
  auto join = [this](TickPeriod period, std::function<void()> tick, std::function<int()> due = {}) {
    m_tickMembers.push_back(ticks.join(period, std::move(tick), std::move(due)));
  };
  // Every second the search runs first: the modem session's flash watchdog and the other
  // duties (remote server stop, update client close) follow it, and the title strip's
  // doctor looks at what they left.
  join(TickPeriod::Second, [this] { search.Find_deviceTimer(); });
  // The modem session: every 10 ms its link (received bytes, stale frames, repeats), then
  // its poll; every 200 ms its operation's own time before the slot's, so that the result
  // ends the progress display; every second its flash watchdog.
  join(
      TickPeriod::Fast,
      [this] {
        // Unless something began it in the meantime.
        if (m_searchDue) {
          m_searchDue = false;
          if (search.state().phase == link::LinkPhase::Idle) {
            search.startSearch();
          }
        }
      },
      [this] { return m_searchDue ? 1 : 0; });
  modem.modemConnected = [this] { return search.state().device_connected(); };
  modem.joinTicks(ticks);
  join(
      TickPeriod::Progress, [this] { transparent.tick200ms(); }, [this] { return transparent.waiting() ? 1 : 0; });
  join(
      TickPeriod::Progress, [this] { messages.TimerProgressTimer(); }, [this] { return messages.progress_ticks(); });
  join(TickPeriod::Second, [this] { flashing.secondTick(); });
  join(TickPeriod::Second, [this] { remote.secondTick(); });
  join(TickPeriod::Second, [this] { updates.countdownTick(); });
  join(TickPeriod::Second, [this] {
    // Only a search that finds nothing needs explaining: not a flash that waits for the
    // bootloader, nor the remote server that waits for a modem (the search is paused).
    const bool searching = search.state().search_active() && !flash.running();
    doctorLink.update(!searching || search.state().device_connected() || search.state().bootloader_present() ||
                          remote.clientConnected(),
                      search.explicitPort());
  });
}

void App::Timer1Timer() {
  ticks.tick(shell::TickPeriod::Fast);
}

void App::Find_deviceTimer() {
  ticks.tick(shell::TickPeriod::Second);
  wake();
}

int App::idleTicks() const {
  return ticks.idleTicks();
}

bool App::progressTicksNeeded() const {
  return ticks.counting(shell::TickPeriod::Progress);
}

void App::TimerProgressTimer() {
  ticks.tick(shell::TickPeriod::Progress);
}

}  // namespace qx::app
