#pragma once

#include <string>
#include <string_view>

namespace qx::base {

// A text from outside (a value, a path) made fit to stand inside a one-line message:
// control characters shown as "\n", "\t" or "\xNN", and a long text cut to its first
// maxChars characters followed by "...". Never splits a UTF-8 character.
std::string shortLine(std::string_view text, std::size_t maxChars = 60);

}  // namespace qx::base
