/*
 * Answers port queries through Qt, with its own existence check for device paths.
 */
#pragma once

#include "platform/SerialPort.h"

namespace qx::qt {

class QtPortEnumerator : public platform::PortEnumerator {
 public:
  [[nodiscard]] std::vector<platform::PortInfo> ports() override;
  [[nodiscard]] bool portExists(const std::string& name) override;
};

}  // namespace qx::qt
