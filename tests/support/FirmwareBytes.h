#pragma once

// Firmware files for tests: a 512-byte header with the fields the configurator reads, then
// the image.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/Crc32.h"

namespace qx::test {

struct Header {
  std::uint8_t type = 10;
  std::uint8_t version = 5;
  std::uint32_t size = 2500;
  std::optional<std::uint32_t> crc = std::nullopt;  // the CRC-32 of the image when not given
  std::uint16_t build1 = 2026, build2 = 1;
  std::uint8_t build3 = 2;
};

// Image byte i of every test file.
inline char imageByte(std::size_t i) {
  return static_cast<char>((i * 7 + 3) & 0xFF);
}

// A firmware file: the header, then `size` image bytes (or `present` of them: fewer for a
// file cut short, more for one with bytes behind its image).
inline std::string firmwareBytes(const Header& h, std::optional<std::size_t> present = std::nullopt) {
  std::string image;
  for (std::size_t i = 0; i < h.size; ++i)
    image.push_back(imageByte(i));
  const std::uint32_t crc =
      h.crc.value_or(base::Crc32(std::span(reinterpret_cast<const std::uint8_t*>(image.data()), image.size())));
  std::string b(512, '\0');
  b.replace(0, 4, "ZKFW");
  b[4] = static_cast<char>(h.type);
  b[5] = static_cast<char>(h.version);
  const auto put = [&b](std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i)
      b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(8, h.size, 4);
  put(12, crc, 4);
  put(20, h.build1, 2);
  put(22, h.build2, 2);
  b[24] = static_cast<char>(h.build3);
  for (std::size_t i = 0; i < present.value_or(h.size); ++i)
    b.push_back(imageByte(i));
  return b;
}

}  // namespace qx::test
