#pragma once

#include "FakeSystemProbe.h"
#include "Fakes.h"
#include "TempDir.h"
#include "app/App.h"

namespace qx::test {

// The whole core over fakes, with its files in a temporary folder.
struct TestApp {
  static constexpr const char* kVersion = "1.0.3.0";
  explicit TestApp(const config::ModemModel& modemModel = config::qxt402()) : model(modemModel) {}
  const config::ModemModel& model;
  TempDir dir;
  FakeSerialPort serial;
  FakePortEnumerator ports;
  FakeClock clock;
  FakeFileDialogs fileDialogs;
  FakeQuestion dialogs;
  FakeClipboard clipboard;
  FakeShellOpen shellOpen;
  FakeTcpServer tcpServer;
  FakeNetwork network;
  FakeSystemProbe system;
  app::App app{app::PlatformServices{serial, ports, clock, fileDialogs, dialogs, clipboard, shellOpen, &tcpServer,
                                     &clock, &network, &system},
               paths(dir), "localhost", kVersion, model};

  // Forgets what the fakes have recorded: every write, opened port, question, error, opened
  // file, listened port and client. A harness that runs millions of inputs calls it after
  // each, or the records grow without bound.
  void forgetRecords() {
    serial.writes.clear();
    serial.openedNames.clear();
    dialogs.asked.clear();
    dialogs.choices.clear();
    dialogs.errors.clear();
    shellOpen.opened.clear();
    tcpServer.listenedPorts.clear();
    network.clients.clear();
  }

  static shell::AppPaths paths(const TempDir& d) {
    shell::PathInputs in;
    in.executableDir = d.path();
    return shell::resolveAppPaths(in);
  }
};

}  // namespace qx::test
