#pragma once

// The configurator's core over the real Qt platform (serial port, port list, clock, remote
// configuration server) with
// fake desktop services and its files in a temporary folder: what the integration tests,
// the window tests and the benchmarks put against the simulated modem.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include "Fakes.h"
#include "TempDir.h"
#include "app/App.h"
#include "qtplatform/QtClock.h"
#include "qtplatform/QtPortEnumerator.h"
#include "qtplatform/QtSerialPort.h"
#include "qtplatform/QtTcpServer.h"

namespace qx::test {

// Runs Qt's event loop until the condition holds; false after the time-out. The loop sleeps
// until an event comes; a timer wakes it every slice, since the condition may be made true
// by another thread (a simulated modem's) that posts no event.
inline bool runEventsUntil(const std::function<bool()>& condition, int timeoutMs, int sliceMs = 5) {
  QElapsedTimer timer;
  timer.start();
  QTimer wake;
  wake.start(sliceMs);
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Runs Qt's event loop for that long.
inline void runEventsFor(int ms) {
  runEventsUntil([] { return false; }, ms);
}

template <class Port = qt::QtSerialPort>
struct QtCore {
  TempDir dir;
  Port serial;
  qt::QtPortEnumerator ports;
  qt::QtClock clock;
  FakeFileDialogs fileDialogs;
  FakeQuestion dialogs;
  FakeClipboard clipboard;
  FakeShellOpen shellOpen;
  qt::QtTcpServer tcpServer;
  std::unique_ptr<app::App> app;

  explicit QtCore(const std::string& version = "1.0.3.0") {
    shell::PathInputs in;
    in.executableDir = dir.path();
    app = std::make_unique<app::App>(
        app::PlatformServices{serial, ports, clock, fileDialogs, dialogs, clipboard, shellOpen, &tcpServer},
        shell::resolveAppPaths(in), "localhost", version);
  }
};

}  // namespace qx::test
