#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qx::base {

// Number of code points in a UTF-8 text (continuation bytes are not counted).
std::size_t utf8Length(std::string_view text);
// Byte length of the UTF-8 sequence that starts with lead (1 for a stray byte).
std::size_t utf8SequenceLength(unsigned char lead);
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace qx::base
