#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qx::sim {

// The modem's numbers are little-endian on the wire, in the status record, in the stored
// configuration and in a firmware file's header.
inline std::uint32_t le16(std::span<const std::uint8_t> d, std::size_t at) {
  return d[at] + 256U * d[at + 1];
}

inline std::uint32_t le32(std::span<const std::uint8_t> d, std::size_t at) {
  return le16(d, at) + 65536U * le16(d, at + 2);
}

inline void putLe16(std::span<std::uint8_t> d, std::size_t at, std::uint32_t v) {
  d[at] = static_cast<std::uint8_t>(v & 0xFFU);
  d[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFFU);
}

inline void putLe32(std::span<std::uint8_t> d, std::size_t at, std::uint32_t v) {
  putLe16(d, at, v & 0xFFFFU);
  putLe16(d, at + 2, v >> 16);
}

}  // namespace qx::sim
