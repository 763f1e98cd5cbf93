#pragma once

// What the tests of the core against the simulated modem share: a quiet modem on a
// pseudo-terminal (SimFixture) and the configurator's core as qxconf runs it (Rig).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "QtCore.h"
#include "app/App.h"
#include "qtplatform/Driver.h"
#include "shell/ShellControls.h"
#include "sim/SimulatedModem.h"

namespace qx::test {

inline sim::SimulatorOptions quietModem() {
  using namespace std::chrono_literals;
  sim::SimulatorOptions o;
  o.seed = 7;
  o.modem.diagnosticsPerMinute = 0;
  o.replugDelay = 300ms;
  return o;
}

// The configurator's core as qxconf runs it, files in a temporary folder.
struct Rig : QtCore<> {
  std::unique_ptr<qt::Driver> driver;

  explicit Rig(const std::string& port) {
    app->search.setExplicitPort(port);
    driver = std::make_unique<qt::Driver>(*app);
    app->search.startSearch();
    driver->start();
  }
  ~Rig() {
    driver->stop();
    app->search.ClosePort();
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  static bool runUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    return runEventsUntil(condition, timeoutMs);
  }
  [[nodiscard]] bool connected() const { return app->search.state().device_connected(); }
  [[nodiscard]] std::string shown() const {
    return app->messages.shown() && app->messages.page() == shell::kMessagePageText
               ? app->form.label("MESLABEL").caption()
               : std::string();
  }
  [[nodiscard]] std::size_t statusReplies() const { return app->monitor.history().size(); }
};

struct SimFixture : ::testing::Test {
  TempDir simDir;
  std::string link = (simDir / "modem").string();
  std::unique_ptr<sim::SimulatedModem> modem;

  // prepare, when given, runs before the modem starts: where its handlers are set.
  void startModem(sim::SimulatorOptions options = quietModem(),
                  const std::function<void(sim::SimulatedModem&)>& prepare = {}) {
    modem = sim::SimulatedModem::onPty(std::move(options), link);
    if (prepare)
      prepare(*modem);
    std::string error;
    ASSERT_TRUE(modem->start(error)) << error;
  }
  void TearDown() override {
    if (modem)
      modem->stop();
  }
};

}  // namespace qx::test
