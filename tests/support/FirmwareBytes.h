#pragma once

// Firmware files for tests: a 512-byte header with the fields the configurator reads, then
// the image.

#include <cstdint>
#include <optional>
#include <string>

namespace qx::test {

struct Header {
  std::uint8_t type = 10;
  std::uint8_t version = 5;
  std::uint32_t size = 2500;
  std::uint32_t crc = 0x1234ABCD;
  std::uint16_t build1 = 2026, build2 = 1;
  std::uint8_t build3 = 2;
};

// A firmware file: the header, then `size` image bytes (or `present` of them).
inline std::string firmwareBytes(const Header& h, std::optional<std::size_t> present = std::nullopt) {
  std::string b(512, '\0');
  b.replace(0, 4, "ZKFW");
  b[4] = static_cast<char>(h.type);
  b[5] = static_cast<char>(h.version);
  const auto put = [&b](std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i)
      b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(8, h.size, 4);
  put(12, h.crc, 4);
  put(20, h.build1, 2);
  put(22, h.build2, 2);
  b[24] = static_cast<char>(h.build3);
  for (std::size_t i = 0; i < present.value_or(h.size); ++i)
    b.push_back(static_cast<char>((i * 7 + 3) & 0xFF));
  return b;
}

}  // namespace qx::test
