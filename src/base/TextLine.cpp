/*
 * Copies a text byte by byte, escaping control characters and counting characters by their first
 * bytes.
 */
#include "base/TextLine.h"

#include <cstdio>

namespace qx::base {

std::string shortLine(std::string_view text, std::size_t maxChars) {
  std::string out;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool continuation = (c & 0xC0U) == 0x80U;
    if (!continuation) {
      // Tested only when a further character begins, so a text of exactly maxChars stays whole; an
      // escape counts as one character.
      if (chars == maxChars) {
        return out + "...";
      }
      ++chars;
    }
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace qx::base
