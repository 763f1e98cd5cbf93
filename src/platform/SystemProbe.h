#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qx::platform {

// Who owns a device node and whether this process may open it for reading and writing.
struct NodeAccess {
  bool exists = false;
  bool canOpen = false;    // read and write, as the system judges it for this process
  std::string ownerUser;   // empty when unknown
  std::string ownerGroup;  // empty when unknown
  unsigned mode = 0;       // permission bits (0660, say)
  std::string error;       // the system's own words when it may not be opened
};

// A process that holds a file open.
struct ProcessInfo {
  long long pid = 0;
  std::string name;  // the process's command name ("minicom", "ModemManager")
};

// The processes holding a file open, as far as this user may look: the open files of other
// users' processes are hidden from anyone but root.
struct HolderScan {
  std::vector<ProcessInfo> holders;
  bool complete = true;  // false when some processes could not be looked into
};

// What the connection doctor asks the machine: access to device nodes, the user's groups,
// open files and running processes, and files of the system (udev rules). Read only: none
// of it opens a port or changes anything.
class SystemProbe {
 public:
  virtual ~SystemProbe() = default;
  [[nodiscard]] virtual NodeAccess access(const std::string& path) = 0;
  // The login name of the user running this process.
  [[nodiscard]] virtual std::string userName() = 0;
  // The groups this process runs with (fixed at login).
  [[nodiscard]] virtual std::vector<std::string> processGroups() = 0;
  // The groups the user's account is in now, as the group database says; a group added
  // since the login is here but not among processGroups.
  [[nodiscard]] virtual std::vector<std::string> accountGroups(const std::string& user) = 0;
  [[nodiscard]] virtual HolderScan holders(const std::string& path) = 0;
  // This process's own id, so that it is not taken for another program holding a port.
  [[nodiscard]] virtual long long ownPid() = 0;
  // Whether a process of this command name runs ("ModemManager", "brltty").
  [[nodiscard]] virtual bool processRunning(const std::string& name) = 0;
  [[nodiscard]] virtual bool fileExists(const std::string& path) = 0;
  // A text file's content, at most maxBytes of it; nullopt when it cannot be read.
  [[nodiscard]] virtual std::optional<std::string> readTextFile(const std::string& path, std::size_t maxBytes) = 0;
  // The device manager's properties of a device node (udev's ID_MM_DEVICE_IGNORE, say);
  // nullopt when the system keeps none for it.
  [[nodiscard]] virtual std::optional<std::map<std::string, std::string>> deviceProperties(const std::string& path) = 0;
};

}  // namespace qx::platform
