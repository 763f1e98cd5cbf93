#pragma once

#include "config/BlockLayout.h"
#include "form/FormModel.h"
#include "shell/SessionState.h"

namespace qx::monitor {

// The status page's label texts, by their index in the language file's "Monitoring"
// section (Str<index>), as the caption pass keeps them in the session.
enum MonitorCaption : int {
  kCaptionDeviceType = 0,
  kCaptionDeviceNumber = 1,
  kCaptionImei = 2,
  kCaptionFirmware = 3,
  kCaptionState = 4,
  kCaptionInputVolts = 5,   // a format: the input's number
  kCaptionInputPulses = 6,  // likewise
  kCaptionInputHertz = 7,   // likewise
  kCaptionTime = 8,
  kCaptionSupply = 9,
  kCaptionTemperature = 10,
  kCaptionGsmRegistration = 11,
  kCaptionSignal = 12,
  kCaptionGprsRegistration = 13,
  kCaptionConnections = 14,  // a format: three connection states
  kCaptionServer = 15,
  kCaptionSim = 16,
  kCaptionOperatingTime = 17,
  kCaptionCurrentSimFirst = 18,  // 18 to 23: the SIM card in use, by the status's code 0 to 5
  kCaptionNetworkTime = 24,
  kCaptionYears = 25,  // 25 to 30: the operating time's units, written after their numbers
  kCaptionMonths = 26,
  kCaptionDays = 27,
  kCaptionHours = 28,
  kCaptionMinutes = 29,
  kCaptionSeconds = 30,
  kCaptionConnectionUp = 31,
  kCaptionConnectionDown = 32,
  kCaptionValueRelevant = 33,  // a ModBus value the modem read on time
  kCaptionUnknownDevice = 34,  // a device type the configurator does not know
};
static_assert(kCaptionNetworkTime == shell::kMonitorWordsFirst);
static_assert(kCaptionUnknownDevice + 1 == shell::kMonitorCaptionCount);

// Rows of the ModBus value grid: a header and one per poll entry.
inline constexpr int kModbusEntries = config::layout::kModbusEntries;
inline constexpr int kModDataGridColumns = 5;

// Registers the controls of the status page: the status labels, the signal meter, the
// ModBus value grid and the diagnostic log.
void addMonitorControls(form::FormModel& form);

}  // namespace qx::monitor
