/*
 * Computes the checksum through a compile-time table, one lookup per byte, and inverts the
 * register at the end.
 */
#include "base/Crc32.h"

#include <array>

namespace qx::base {
namespace {

constexpr std::array<std::uint32_t, 256> makeCrc32Table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t reg = i;
    for (int bit = 0; bit < 8; ++bit) {
      reg = (reg & 1U) != 0 ? (reg >> 1) ^ 0xEDB88320U : reg >> 1;
    }
    table[i] = reg;
  }
  return table;
}

constexpr auto kCrc32Table = makeCrc32Table();
// Stops the build if the polynomial or shift direction is altered.
static_assert(kCrc32Table[1] == 0x77073096U);

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> data) {
  std::uint32_t crc = 0xFFFFFFFFU;
  for (std::uint8_t b : data) {
    crc = kCrc32Table[(crc ^ b) & 0xFFU] ^ (crc >> 8);
  }
  // Empty data gives 0; the single byte 0xFF leaves 0x00FFFFFF, returned as 0xFF000000.
  return crc ^ 0xFFFFFFFFU;
}

}  // namespace qx::base
