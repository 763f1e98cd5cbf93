/*
 * Parses decimal integers strictly, without exceptions or locale, and words the error for text
 * that fails.
 */
#include "base/Convert.h"

#include "base/TextLine.h"

namespace qx::base {

std::optional<std::int32_t> parseDecimalInt32(std::string_view text) {
  std::size_t pos = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    pos = 1;
  }
  if (pos >= text.size()) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + (c - '0');
    // Checking after every digit keeps the 64-bit value from overflowing on long input. 2147483648
    // must pass here, as it may still become the negative minimum.
    if (value > 2147483648LL) {
      return std::nullopt;
    }
  }
  value = negative ? -value : value;
  // Refuses 2147483648 without a minus; -2147483648 passes.
  if (value > 2147483647LL) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

std::string conversionErrorText(std::string_view text) {
  return "'" + shortLine(text) + "' is not a valid integer value";
}

}  // namespace qx::base
