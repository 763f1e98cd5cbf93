/*
 * Builds byte vectors from hex text or plain text and joins them, so that tests can spell out
 * frames readably.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx::test {

// "03 00 AA 22" -> bytes; blanks are ignored.
inline std::vector<std::uint8_t> hexBytes(std::string_view hex) {
  std::vector<std::uint8_t> out;
  // Holds the first digit of a pair, or -1 when none waits: in "AA" the first A stores 10, the
  // second pushes 10 * 16 + 10 = 170. A single digit left at the end is dropped.
  int high = -1;
  for (char c : hex) {
    int v = -1;
    if (c >= '0' && c <= '9')
      v = c - '0';
    if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    // Anything but a hex digit is skipped, even inside a pair, so "0 3" gives one byte.
    if (v < 0)
      continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

inline std::vector<std::uint8_t> asBytes(std::string_view text) {
  return {text.begin(), text.end()};
}

inline std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace qx::test
