/*
 * Judges from the environment and the file system whether a D-Bus session bus can be reached or
 * started, without connecting to one. The variables are first copied into a SessionBusPlaces, and
 * the check then works from that copy.
 */
#include "qtplatform/SessionBus.h"

#include <QtGlobal>
#include <algorithm>
#include <string_view>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qx::qt {

namespace {

#if defined(Q_OS_UNIX)
bool isSocketOfThisUser(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) && status.st_uid == ::getuid();
}

// The file type is tested as well because a directory can also pass X_OK.
bool isExecutableFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}
#endif

}  // namespace

SessionBusPlaces sessionBusPlacesOfThisProcess() {
  SessionBusPlaces places;
  places.addressSet = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
  places.runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString();
  // Unset and empty differ: an unset PATH falls back to the default folders, an empty one means
  // the working folder.
  places.pathSet = qEnvironmentVariableIsSet("PATH");
  places.path = qEnvironmentVariable("PATH").toStdString();
  return places;
}

bool sessionBusReachable(const SessionBusPlaces& places) {
#if defined(Q_OS_UNIX)
  if (places.addressSet) {
    return true;
  }
  if (!places.runtimeDir.empty() && isSocketOfThisUser(places.runtimeDir + "/bus")) {
    return true;
  }
  if (isExecutableFile(places.launcherDir + "/dbus-launch")) {
    return true;
  }
  // The PATH as execvp reads it: an empty entry is the working folder.
  const std::string_view path = places.pathSet ? std::string_view(places.path) : std::string_view("/bin:/usr/bin");
  std::size_t start = 0;
  // The comparison includes the end so that a trailing empty entry counts: in "/usr/bin:" the
  // second round starts at 9, the size, and looks in ".".
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find(':', start), path.size());
    const std::string_view dir = path.substr(start, end - start);
    if (isExecutableFile((dir.empty() ? std::string(".") : std::string(dir)) + "/dbus-launch")) {
      return true;
    }
    start = end + 1;
  }
  return false;
#else
  (void)places;
  return true;
#endif
}

}  // namespace qx::qt
