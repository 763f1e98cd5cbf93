#pragma once

#include "app/Captions.h"
#include "config/ConfigCodec.h"
#include "config/ConfigFiles.h"
#include "config/Directions.h"
#include "form/FormModel.h"
#include "i18n/Language.h"
#include "link/PortSearch.h"
#include "monitor/DiagnosticLog.h"
#include "monitor/StatusMonitor.h"
#include "remote/RemoteServer.h"
#include "remote/TransparentMode.h"
#include "session/ModemSession.h"
#include "shell/SessionState.h"
#include "shell/Settings.h"
#include "shell/Ticks.h"

namespace qx::app {

// What the command line reaches in the core: the modem session and the procedures it runs
// (exchange, flash, transparent mode), the search and the remote server that find the modem,
// the status and the diagnostic log as data, and the configuration's form, codec and files.
// Not the window: no message panel, main window, editors' rules or services page.
struct CommandFacade {
  shell::SessionState& session;
  const shell::Settings& settings;
  const i18n::Language& language;
  session::ModemSession& modem;
  link::PortSearch& search;
  remote::RemoteServer& remote;
  remote::TransparentMode& transparent;
  monitor::StatusMonitor& monitor;
  monitor::DiagnosticLog& diagnostics;
  // The configuration as the form holds it, and its codec, files and direction rows.
  form::FormModel& form;
  config::ConfigCodec& codec;
  config::ConfigFiles& configFiles;
  config::Directions& directions;
  Captions& captions;
  // The core's timers, for a program that drives a step by hand.
  shell::TickTarget& ticks;
};

}  // namespace qx::app
