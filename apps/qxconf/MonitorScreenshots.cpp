/*
 * Plays the user's part with a connected modem: it starts the driver, waits for the search to
 * connect, has the configuration read and then grabs two pages per language. Each wait goes
 * through runUntil, which keeps handling events so that the application can make progress
 * meanwhile.
 */
#include "MonitorScreenshots.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <cstdio>
#include <functional>

#include "shell/ShellControls.h"

namespace {

// Seconds of status replies the plots show in the pictures.
constexpr int kHistorySeconds = 25;

// The condition is tested before the clock, so one that already holds returns true at once. A
// condition that is always false turns this into a plain wait of timeoutMs with events still
// handled.
bool runUntil(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) {
      return false;
    }
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

}  // namespace

int takeConnectedMonitorScreenshots(qx::ui::MainWindowWidget& window, qx::app::App& app, qx::qt::Driver& driver,
                                    const QString& dir) {
  driver.start();
  app.Find_deviceTimer();
  if (!runUntil([&app] { return app.search.state().device_connected(); }, 10000)) {
    std::fputs("qxconf: no modem connected for the status page pictures\n", stderr);
    driver.stop();
    return 2;
  }
  app.messages.OKMESClick();
  app.exchange.ReadFromDevice();
  // The read ends with its message, which the user would close.
  runUntil([&app] { return app.exchange.modbus_table_known(); }, 10000);
  app.messages.OKMESClick();
  runUntil([] { return false; }, kHistorySeconds * 1000);
  app.mainWindow.SelectPage(qx::shell::kPageMonitor);
  int failures = 0;
  for (const char* language : {"russian", "english"}) {
    if (app.session.language != language) {
      app.mainWindow.LangImageClick();
    }
    app.mainWindow.SelectPage(qx::shell::kPageMonitor);
    runUntil([] { return false; }, 700);
    failures += window.grab().save(QStringLiteral("%1/monitor-%2.png").arg(dir, language)) ? 0 : 1;
    // The firmware page names the firmware the connected modem runs.
    app.mainWindow.SelectPage(qx::shell::kPageFirmware);
    runUntil([] { return false; }, 700);
    failures += window.grab().save(QStringLiteral("%1/firmware-connected-%2.png").arg(dir, language)) ? 0 : 1;
  }
  driver.stop();
  return failures;
}
