#pragma once

#include <cstdint>

#include "config/ConfigImage.h"

namespace qx::config {

// Writes the four fixed bytes of a block (0xAD, 0x01, number, 0x02) and the CRC of bytes
// 0-509 into bytes 510-511. Block 1 is number 1, block 2 number 2.
void sealBlock(Block& block, std::uint8_t number);
// True when a block carries its fixed bytes for this number and a matching CRC: what the
// modem checks before it stores a block.
bool blockIsSealed(const Block& block, std::uint8_t number);

}  // namespace qx::config
