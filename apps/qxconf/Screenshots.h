#pragma once

#include <QString>

#include "app/App.h"
#include "ui/MainWindowWidget.h"

// Grabs every page of the shown window, in Russian and in English, into dir as
// <page>-<language>.png (the settings page as settings-<tab>-<language>.png, filled with
// an example configuration), plus the message panel and the update offer. Returns the
// number of files that could not be written.
int takeScreenshots(qx::ui::MainWindowWidget& window, qx::app::App& app, const QString& dir);
