#pragma once

namespace qxsim {

// The help of qxsim fleet, and the command (argv[0] is "fleet").
extern const char* const kFleetUsage;
int runFleet(int argc, char** argv);

}  // namespace qxsim
