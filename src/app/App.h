#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/Captions.h"
#include "app/CommandFacade.h"
#include "app/MainWindow.h"
#include "app/ServerSettings.h"
#include "app/WindowExports.h"
#include "app/WindowFacade.h"
#include "app/WriteReview.h"
#include "config/ConfigCodec.h"
#include "config/ConfigFiles.h"
#include "config/ConfigImage.h"
#include "config/Directions.h"
#include "config/ModemModel.h"
#include "doctor/DoctorLink.h"
#include "editors/ConnectionEditors.h"
#include "editors/ModbusEditor.h"
#include "firmware/Flashing.h"
#include "form/FormModel.h"
#include "i18n/Language.h"
#include "link/ConfigExchange.h"
#include "link/Dispatcher.h"
#include "link/ExchangeMessages.h"
#include "link/Link.h"
#include "link/OperationSlot.h"
#include "link/PortSearch.h"
#include "link/StatusPoll.h"
#include "monitor/DiagnosticLog.h"
#include "monitor/EventLog.h"
#include "monitor/StatusMonitor.h"
#include "net/ConfigCloud.h"
#include "net/DownloadState.h"
#include "net/FileDownload.h"
#include "net/ServicesWindow.h"
#include "net/UpdateService.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "platform/Network.h"
#include "platform/SerialPort.h"
#include "platform/SystemProbe.h"
#include "remote/RemoteServer.h"
#include "remote/TransparentMode.h"
#include "session/ModemSession.h"
#include "shell/AppPaths.h"
#include "shell/MessagePanel.h"
#include "shell/SessionState.h"
#include "shell/Settings.h"
#include "shell/Ticks.h"

namespace qx::app {

// What the core gets from the machine.
struct PlatformServices {
  platform::SerialPort& serial;
  platform::PortEnumerator& ports;
  platform::Clock& clock;
  platform::FileDialogs& fileDialogs;
  platform::Question& dialogs;
  platform::Clipboard& clipboard;
  platform::ShellOpen& shellOpen;
  // The remote configuration server's socket; null in a program that offers none.
  platform::TcpServer* tcpServer = nullptr;
  // Continuations after a pause; without one, the clock when it schedules too.
  platform::Scheduler* scheduler = nullptr;
  // The update, download and cloud connections; null in a program that offers none.
  platform::NetworkAccess* network = nullptr;
  // What the connection doctor asks of the machine; null in a program without the window's link.
  platform::SystemProbe* system = nullptr;
};

// The configurator's core, put together: the session, the window's controls and the
// subsystems that work on them, each given what it needs through its constructor. The
// Qt program and the tests build one of these over their own platform services.
class App : public shell::TickTarget {
 public:
  // programVersion: the configurator's own four-part version, shown in the header; model:
  // the modem it configures.
  App(const PlatformServices& platform, shell::AppPaths paths, std::string defaultUpdateHost,
      std::string programVersion, const config::ModemModel& model = config::qxt402());
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  void Timer1Timer() override;
  void Find_deviceTimer() override;
  void TimerProgressTimer() override;
  [[nodiscard]] int idleTicks() const override;
  void setWakeHandler(std::function<void()> wake) override { m_wake = std::move(wake); }
  [[nodiscard]] bool progressTicksNeeded() const override;
  void setRescheduleHandler(std::function<void()> reschedule) override { m_reschedule = std::move(reschedule); }
  // What the window's widgets may reach.
  [[nodiscard]] WindowFacade window() {
    return WindowFacade{form,           language,      session,           messages,
                        mainWindow,     doctorLink,    connectionEditors, modbusEditor,
                        analyzerEditor, directions,    monitor.history(), diagnostics,
                        serverSettings, windowExports, flashing};
  }

  // What the command line may reach.
  [[nodiscard]] CommandFacade commands() {
    return CommandFacade{session,     settings, language, modem,       search,     remote,   transparent, monitor,
                         diagnostics, form,     codec,    configFiles, directions, captions, *this};
  }

  PlatformServices platform;
  const config::ModemModel& model;
  shell::AppPaths paths;
  shell::SessionState session;
  // The 10 ms, 200 ms and 1 s timers the subsystems join; the three timers above run it.
  shell::TickRegistry ticks;
  form::FormModel form;
  i18n::Language language;
  shell::Settings settings;
  // The modem on the window's link: link, dispatcher, operation slot, configuration
  // exchange and image, status poll and flashing procedure; the members below name its parts.
  session::ModemSession modem;
  link::Link& link = modem.link;
  shell::MessagePanel messages;
  shell::Ui ui;
  // The configuration: its image, codecs, files and editors' rules.
  config::ConfigImage& image = modem.image;
  config::Directions directions;
  config::ConfigCodec codec;
  config::ConfigFiles configFiles;
  editors::ConnectionEditors connectionEditors;
  editors::ModbusEditor modbusEditor;
  editors::AnalyzerEditor analyzerEditor;
  app::Captions captions;
  MainWindow mainWindow;
  // The device link and the monitor.
  monitor::StatusMonitor monitor;
  monitor::DiagnosticLog diagnostics;
  monitor::EventLog eventLog;
  link::PortSearch search;
  // "Why is no modem found?" on the title strip while the search finds nothing.
  doctor::DoctorLink doctorLink;
  link::Dispatcher& dispatcher = modem.dispatcher;
  // One device operation at a time: a second start ends as Busy.
  link::OperationSlot& slot = modem.slot;
  // The configuration exchange, which ends each read and write with a result, and the
  // panel's view of it.
  link::ConfigExchange& exchange = modem.exchange;
  link::ExchangeMessages exchangeMessages;
  // The window's write: what it will change is shown before it goes out.
  WriteReview writeReview;
  link::StatusPoll& poll = modem.poll;
  // The flashing procedure, and the firmware page that starts it and shows it.
  firmware::FlashProcedure& flash = modem.flash;
  firmware::Flashing flashing;
  // The server a modem in the field dials over GPRS.
  remote::RemoteServer remote;
  // The command that opens one of the modem's ports to other software.
  remote::TransparentMode transparent;
  // The network services: update questions, the offered file's download and the cloud,
  // the two downloads sharing one receive state; and their view in the window.
  net::DownloadState downloads;
  net::UpdateService updates;
  net::FileDownload files;
  net::ConfigCloud cloud;
  net::ServicesWindow servicesWindow;
  // The update and cloud servers' addresses on the settings dialog, and its connection test.
  net::ConnectionTest connectionTest;
  ServerSettings serverSettings;
  // The comparison with a file and the exports of the settings and the status history.
  WindowExports windowExports;

 private:
  void wake() const {
    if (m_wake) {
      m_wake();
    }
  }
  std::function<void()> m_wake;
  std::function<void()> m_reschedule;
  bool m_searchDue = false;  // the window was shown: the search begins at the next tick
  // The subsystems' places on the timers, in the order they are ticked.
  void joinTicks();
  // The main window's operations that other subsystems carry out.
  void wireMainWindow();
  // The link's traffic: received bytes, a lost port, and each reply to its subsystem.
  void wireLink();
  // What the network services need of the firmware page, the editors and the monitor.
  void wireServices();
  // Encodes the editors into the image; false (the error shown) when one cannot be.
  bool encodeEditors();
  // A refused encode as the window says it: in its language, naming the field by caption.
  std::string encodeFailureText(const config::EncodeResult& result) const;
  // Before a write or a save: an active connection whose address lacks ":port" would reach
  // the modem without its host. Asks per connection; false when the user says No.
  bool confirmAddresses();
  // What the editors held when they were last loaded, saved, read or written.
  void settleEditors();
  // Before a read, a file or the factory values replace the editors: asks when they hold
  // changes since they were settled; false when the user says No.
  bool confirmReplaceEdits();
  // Whether the editors hold changes since they were last settled (loaded, saved, read or
  // written); editors that cannot be compared count as changed.
  bool editorsChanged();
  // Before the window closes with such changes: Save (the save dialog; cancelled keeps the
  // window open), Discard or Cancel. True when the window may close.
  bool confirmCloseWithEdits();
  bool m_editorsSettled = false;
  std::optional<config::ConfigImage> m_settledImage;
  // Last, so that they are left before any subsystem they tick is gone.
  std::vector<shell::TickRegistry::Membership> m_tickMembers;
};

}  // namespace qx::app
