#pragma once

#include <array>

#include "form/FormModel.h"

namespace qx::remote {

// The baud rates offered for transparent mode; any other number may be typed.
inline constexpr std::array<const char*, 5> kTransBaudRates{"9600", "19200", "38400", "57600", "115200"};

// Registers the controls of the remote configuration page: the server for modems on GPRS
// and transparent mode.
void addRemoteControls(form::FormModel& form);

}  // namespace qx::remote
