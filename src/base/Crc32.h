#pragma once

#include <cstdint>
#include <span>

namespace qx::base {

// CRC-32 as zip and Ethernet compute it: reflected polynomial 0xEDB88320, initial value and
// final XOR 0xFFFFFFFF (check value 0xCBF43926). A firmware file's header carries the
// CRC-32 of its image.
std::uint32_t Crc32(std::span<const std::uint8_t> data);

}  // namespace qx::base
