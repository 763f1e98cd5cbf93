#pragma once

#include <QWidget>

#include "app/WindowFacade.h"
#include "ui/Binder.h"

namespace qx::shell {
class App;
}

namespace qx::ui {

// The five pages of the main page control, in page order. Each lays out the controls its
// subsystem registered; a control this build does not have is left out.
// The settings page forwards the user's actions to the editors' rules of app.
QWidget* buildSettingsPage(const app::WindowFacade& core, Binder& binder, QWidget* parent);
// The status page also draws the status history and hands the log's mouse to the core.
QWidget* buildMonitorPage(Binder& binder, const app::WindowFacade& core, QWidget* parent);
QWidget* buildFirmwarePage(Binder& binder, QWidget* parent);
QWidget* buildRemotePage(Binder& binder, QWidget* parent);
QWidget* buildCloudPage(Binder& binder, QWidget* parent);

}  // namespace qx::ui
