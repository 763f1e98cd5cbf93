#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qx::base {

// A text as a 32-bit decimal integer with an optional sign, nothing else around it.
std::optional<std::int32_t> parseDecimalInt32(std::string_view text);

// The conversion error a numeric text that is not a number gives:
// '12a' is not a valid integer value
std::string conversionErrorText(std::string_view text);

}  // namespace qx::base
