#pragma once

#include "config/BlockLayout.h"
#include "form/FormModel.h"

namespace qx::monitor {

// Rows of the ModBus value grid: a header and one per poll entry.
inline constexpr int kModbusEntries = config::layout::kModbusEntries;
inline constexpr int kModDataGridColumns = 5;

// Registers the controls of the status page: the status labels, the signal meter, the
// ModBus value grid and the diagnostic log.
void addMonitorControls(form::FormModel& form);

}  // namespace qx::monitor
