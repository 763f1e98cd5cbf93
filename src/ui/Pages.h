#pragma once

#include <QWidget>

#include "shell/App.h"
#include "ui/Binder.h"

namespace qx::ui {

// The five pages of the main page control, in page order. Each lays out the controls its
// subsystem registered; a control this build does not have is left out.
// The settings page forwards the user's actions to the editors' rules of app.
QWidget* buildSettingsPage(shell::App& app, Binder& binder, QWidget* parent);
QWidget* buildMonitorPage(Binder& binder, QWidget* parent);
QWidget* buildFirmwarePage(Binder& binder, QWidget* parent);
QWidget* buildRemotePage(Binder& binder, QWidget* parent);
QWidget* buildCloudPage(Binder& binder, QWidget* parent);

}  // namespace qx::ui
