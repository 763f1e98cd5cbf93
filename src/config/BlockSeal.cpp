/*
 * Stamps a configuration block with its fixed bytes and CRC, and checks both by the same
 * calculation.
 */
#include "config/BlockSeal.h"

#include <span>

#include "base/Crc16.h"
#include "config/BlockLayout.h"

namespace qx::config {
namespace {

using layout::kCrcOffset;

// Stops before the CRC's own two bytes, which would otherwise change the result.
std::uint16_t blockCrc(const Block& block) {
  return base::Crc16(std::span<const std::uint8_t>(block.data(), kCrcOffset));
}

}  // namespace

void sealBlock(Block& block, std::uint8_t number) {
  block[0] = 0xAD;
  block[1] = 0x01;
  block[2] = number;
  block[3] = 0x02;
  // Computed after the fixed bytes are set, as it covers them; 0x1234 is stored as 34 12.
  const std::uint16_t crc = blockCrc(block);
  block[kCrcOffset] = static_cast<std::uint8_t>(crc & 0xFFU);
  block[kCrcOffset + 1] = static_cast<std::uint8_t>(crc >> 8);
}

bool blockIsSealed(const Block& block, std::uint8_t number) {
  if (block[0] != 0xAD || block[1] != 0x01 || block[2] != number || block[3] != 0x02) {
    return false;
  }
  const std::uint16_t crc = blockCrc(block);
  return block[kCrcOffset] == (crc & 0xFFU) && block[kCrcOffset + 1] == (crc >> 8);
}

}  // namespace qx::config
