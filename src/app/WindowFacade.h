#pragma once

#include "app/MainWindow.h"
#include "app/ServerSettings.h"
#include "app/WindowExports.h"
#include "config/Directions.h"
#include "doctor/DoctorLink.h"
#include "editors/ConnectionEditors.h"
#include "editors/ModbusEditor.h"
#include "firmware/Flashing.h"
#include "form/FormModel.h"
#include "i18n/Language.h"
#include "monitor/DiagnosticLog.h"
#include "monitor/StatusHistory.h"
#include "shell/MessagePanel.h"
#include "shell/SessionState.h"

namespace qx::app {

// What the window's widgets reach in the core: the controls they mirror, the few core
// pieces whose events they forward (the editors' interactive rules, the message panel's
// password entry, the window frame, the doctor) and what the status page draws from. The
// widgets hold this, not the whole composition.
struct WindowFacade {
  form::FormModel& form;
  const i18n::Language& language;
  // The status page's caption texts.
  const shell::SessionState& session;
  shell::MessagePanel& messages;
  MainWindow& mainWindow;
  doctor::DoctorLink& doctorLink;
  editors::ConnectionEditors& connectionEditors;
  editors::ModbusEditor& modbusEditor;
  editors::AnalyzerEditor& analyzerEditor;
  config::Directions& directions;
  // The status page's trends and its diagnostic log.
  monitor::StatusHistory& statusHistory;
  monitor::DiagnosticLog& diagnostics;
  // The servers' settings dialog.
  ServerSettings& serverSettings;
  // The comparison with a file and the exports; the configuration file the window would save.
  WindowExports& exports;
  // The firmware page's file, which the fleet page may queue for a flash.
  const firmware::Flashing& flashing;
};

}  // namespace qx::app
