#pragma once

#include <QString>

#include "app/App.h"
#include "qtplatform/Driver.h"
#include "ui/MainWindowWidget.h"

// Connects the shown window to the modem its search finds (the demo modem), reads its
// configuration so the ModBus values show, lets the status history grow for a while and
// grabs the status page in both languages into dir as monitor-<language>.png. Returns the
// number of pictures that could not be taken (a modem that never connects counts as two).
int takeConnectedMonitorScreenshots(qx::ui::MainWindowWidget& window, qx::app::App& app, qx::qt::Driver& driver,
                                    const QString& dir);
