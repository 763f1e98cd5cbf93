#pragma once

// Whether a log gives a configuration password away: every one of the 65,536 passwords is
// tried, as its whole command 37 frame and as that frame without its two password bytes
// (whose CRC would single the password out).

#include <cstdint>
#include <string>
#include <vector>

#include "link/Commands.h"
#include "link/Frame.h"

namespace qx::test {

inline std::vector<std::uint16_t> passwordsFoundInLog(const std::string& log) {
  std::vector<std::uint16_t> found;
  for (std::uint32_t candidate = 0; candidate <= 0xFFFF; ++candidate) {
    link::CommandFrameBuilder builder;
    const std::vector<std::uint8_t> data = {static_cast<std::uint8_t>(candidate & 0xFF),
                                            static_cast<std::uint8_t>(candidate >> 8)};
    const auto frame = builder.build(link::kCmdPassword, data);
    std::vector<std::uint8_t> gap(frame.begin(), frame.begin() + 8);
    gap.insert(gap.end(), frame.begin() + 10, frame.end());
    if (log.find(link::BytesToHex(gap)) != std::string::npos || log.find(link::BytesToHex(frame)) != std::string::npos)
      found.push_back(static_cast<std::uint16_t>(candidate));
  }
  return found;
}

}  // namespace qx::test
