#pragma once

#include "platform/SystemProbe.h"

namespace qx::qt {

// What the connection doctor asks of the machine, from the system's own sources: the
// device node's owner and mode, the user and group databases, /proc for open files and
// running programs, and udev's database for a device's properties. On a system without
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
