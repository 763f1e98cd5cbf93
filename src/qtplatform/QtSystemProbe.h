#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/SystemProbe.h"

namespace qx::qt {

// One open file of a process as /proc shows it: the path it names and, for the master side
// of a pseudo-terminal (opened as "ptmx", wherever the system mounts it), the number of its
// slave when the system tells it (fdinfo's tty-index).
struct OpenFile {
  std::string path;
  bool ptyMaster = false;
  std::optional<int> slaveIndex = std::nullopt;
};

// Whether a process with these open files holds `target` as another program in the way.
// A pseudo-terminal's slave (/dev/pts/N) is also held by the program that made it and holds
// its master, the line's far end (the simulated modem, a terminal window): that is its
// normal state, not a program in the way. A master whose slave the system does not name
// (a kernel without tty-index) counts as the far end too, rather than have the user told to
// end the program the port belongs to.
bool holdsAsAnotherProgram(const std::vector<OpenFile>& files, const std::string& target);

// What the connection doctor asks of the machine, from the system's own sources: the
// device node's owner and mode, the user and group databases, /proc for open files and
// running programs, and libudev for a device's properties. On a system without
// them (Windows) every port counts as open to the user and nothing as holding it.
class QtSystemProbe : public platform::SystemProbe {
 public:
  [[nodiscard]] platform::NodeAccess access(const std::string& path) override;
  [[nodiscard]] std::string userName() override;
  [[nodiscard]] std::vector<std::string> processGroups() override;
  [[nodiscard]] std::vector<std::string> accountGroups(const std::string& user) override;
  [[nodiscard]] platform::HolderScan holders(const std::string& path) override;
  [[nodiscard]] long long ownPid() override;
  [[nodiscard]] bool processRunning(const std::string& name) override;
  [[nodiscard]] bool fileExists(const std::string& path) override;
  [[nodiscard]] std::optional<std::string> readTextFile(const std::string& path, std::size_t maxBytes) override;
  [[nodiscard]] std::optional<std::map<std::string, std::string>> deviceProperties(const std::string& path) override;
};

}  // namespace qx::qt
