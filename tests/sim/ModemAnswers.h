#pragma once

#include <chrono>
#include <cstdint>

#include "sim/Modem.h"

// What the modem tests share: the simulated time a modem starts at, and a reply decoded.
namespace qx::test {

inline const sim::TimePoint kStart = sim::TimePoint{} + std::chrono::seconds(100);

struct Answer {
  std::uint8_t code = 0;
  sim::Bytes data;
};

}  // namespace qx::test
