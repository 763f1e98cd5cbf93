/*
 * Computes the checksum a byte at a time from a table built at compile time, which replaces eight
 * shift steps per byte by one lookup.
 */
#include "base/Crc16.h"

namespace qx::base {
namespace {

constexpr std::array<std::uint16_t, 256> makeCrc16Table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned reg = i;
    for (int bit = 0; bit < 8; ++bit) {
      reg = (reg & 1U) != 0 ? (reg >> 1) ^ 0xA001U : reg >> 1;
    }
    table[i] = static_cast<std::uint16_t>(reg);
  }
  return table;
}

constexpr auto kCrc16Table = makeCrc16Table();
static_assert(kCrc16Table[1] == 0xC0C1);

}  // namespace

const std::array<std::uint16_t, 256>& crc16Table() {
  return kCrc16Table;
}

std::uint16_t Crc16(std::span<const std::uint8_t> data) {
  std::uint16_t crc = 0xFFFF;
  for (std::uint8_t b : data) {
    // From 0xFFFF, byte 0xFF selects entry 0, which is 0, and leaves 0x00FF.
    crc = static_cast<std::uint16_t>(kCrc16Table[(crc ^ b) & 0xFFU] ^ (crc >> 8));
  }
  // Empty data returns the initial 0xFFFF.
  return crc;
}

std::uint16_t Crc16(const std::uint8_t* data, std::uint16_t count) {
  return Crc16(std::span<const std::uint8_t>(data, count));
}

}  // namespace qx::base
