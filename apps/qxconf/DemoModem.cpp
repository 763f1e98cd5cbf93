/*
 * Starts a simulated modem with default options; one that fails to start is destroyed here.
 */
#include "DemoModem.h"

std::unique_ptr<qx::sim::SimulatedModem> startDemoModem(std::string& error) {
  qx::sim::SimulatorOptions options;
  auto modem = qx::sim::SimulatedModem::onPty(std::move(options));
  if (!modem->start(error)) {
    return nullptr;
  }
  return modem;
}
