#pragma once

#include <cstdint>

namespace qx::config {

// One slot of block 1's direction table: source and destination are positions in the
// source/destination list, processProtocol holds the process index in its high four bits
// and the protocol index in its low four bits. Source 0 marks an empty slot.
struct DirectionRecord {
  std::uint8_t source = 0;
  std::uint8_t destination = 0;
  std::uint8_t processProtocol = 0;
  std::uint8_t reserved = 0;
};

inline constexpr int kDirectionSlots = 24;

}  // namespace qx::config
