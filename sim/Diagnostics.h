#pragma once

#include <cstdint>

namespace qx::sim {

// The diagnostic codes the simulated modem puts in its log replies. The configurator shows
// them through the texts Code1..Code40 of the language file.
enum class Diag : std::uint8_t {
  PowerOn = 1,
  RestartedOnCommand = 2,
  GsmRegistered = 3,
  GprsAttached = 4,
  Connection1Up = 5,    // connections 2 and 3: 6 and 7
  Connection1Lost = 8,  // connections 2 and 3: 9 and 10
  LowSignal = 11,
  ConfigurationRead = 12,
  ConfigurationWritten = 13,
  PasswordAccepted = 14,
  PasswordRejected = 15,
  TimeSynchronised = 16,
  ConnectionCheckPassed = 17,
  ModbusNoResponse = 18,
  TransparentModeOpened = 19,
  BootloaderStarted = 20,
  FirmwareReceived = 21,
};

inline constexpr std::uint8_t code(Diag d) {
  return static_cast<std::uint8_t>(d);
}

}  // namespace qx::sim
