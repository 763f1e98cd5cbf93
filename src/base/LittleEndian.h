#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qx::base {

// The modem's numbers are little-endian on the wire, in the status record, in the stored
// configuration and in a firmware file's header.
inline std::uint16_t le16(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}

inline std::uint32_t le32(std::span<const std::uint8_t> d, std::size_t at) {
  return le16(d, at) | (static_cast<std::uint32_t>(le16(d, at + 2)) << 16);
}

inline void putLe16(std::span<std::uint8_t> d, std::size_t at, std::uint32_t v) {
  d[at] = static_cast<std::uint8_t>(v & 0xFFU);
  d[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFFU);
}

inline void putLe32(std::span<std::uint8_t> d, std::size_t at, std::uint32_t v) {
  putLe16(d, at, v & 0xFFFFU);
  putLe16(d, at + 2, v >> 16);
}

// Appends to a frame or header being built.
inline void appendLe16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFFU));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFFU));
}

inline void appendLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  appendLe16(out, v & 0xFFFFU);
  appendLe16(out, v >> 16);
}

}  // namespace qx::base
