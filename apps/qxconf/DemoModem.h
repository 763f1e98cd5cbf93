#pragma once

#include <memory>
#include <string>

#include "sim/SimulatedModem.h"

// --demo: the simulated modem in this process, on a new pseudo-terminal, so the window has
// a modem to show without hardware. Null with a reason when the pseudo-terminal cannot be
// made.
std::unique_ptr<qx::sim::SimulatedModem> startDemoModem(std::string& error);
