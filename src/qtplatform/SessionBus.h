#pragma once

#include <string>

namespace qx::qt {

// Where libdbus looks for the session bus when a program first connects to it: the address
// in the environment, the user's bus socket in the runtime folder, and otherwise dbus-launch
// (first in its own folder, then along the PATH), which it starts in a forked process to find
// or start a bus for the display.
struct SessionBusPlaces {
  bool addressSet = false;  // DBUS_SESSION_BUS_ADDRESS is set, whatever its value
  std::string runtimeDir;   // XDG_RUNTIME_DIR
  bool pathSet = false;     // PATH is set (execvp searches "/bin:/usr/bin" when it is not)
  std::string path;         // PATH
  std::string launcherDir = "/usr/bin";
};

// The places as this process's environment gives them.
SessionBusPlaces sessionBusPlacesOfThisProcess();

// False only where a connection cannot succeed: no address is given, the runtime folder has
// no bus socket of this user and no dbus-launch can be started. A connection attempt then
// still forks the process to look for dbus-launch, for nothing.
bool sessionBusReachable(const SessionBusPlaces& places);

}  // namespace qx::qt
