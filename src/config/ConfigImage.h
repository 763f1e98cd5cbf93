#pragma once

#include <array>
#include <cstdint>

namespace qx::config {

inline constexpr std::size_t kBlockSize = 512;
using Block = std::array<std::uint8_t, kBlockSize>;

// The modem's whole configuration: two 512-byte blocks. Each block starts with the fixed
// bytes 0xAD, 0x01, its block number, 0x02 and ends with its CRC at offsets 510-511.
struct ConfigImage {
  Block block1{};
  Block block2{};
};

}  // namespace qx::config
