#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qx::base {

// Texts inside the configuration image and the language file are Windows-1251; the
// program works in UTF-8.
std::string cp1251ToUtf8(std::string_view bytes);

struct Cp1251Result {
  std::string bytes;  // the encoded text, when ok
  bool ok = false;
  std::size_t badCharacter = 0;  // 0-based character position of the first one that has no code
  std::string badText;           // that character, in UTF-8
};
// Encodes a UTF-8 text; fails on a character that Windows-1251 cannot hold or on bytes
// that are not UTF-8.
Cp1251Result utf8ToCp1251(std::string_view text);

}  // namespace qx::base
