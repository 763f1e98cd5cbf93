#pragma once

#include "form/FormModel.h"

namespace qx::firmware {

// Registers the controls of the firmware update page.
void addFirmwareControls(form::FormModel& form);

}  // namespace qx::firmware
