#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace qx::i18n {

// An argument for a text used as a printf-style format: an integer or a text.
using FormatArg = std::variant<long long, std::string>;

struct FormatResult {
  bool ok = false;
  std::string text;   // the formatted text, when ok
  std::string error;  // what is wrong with the format, when not ok
};

// Formats with checking: every conversion must match the kind of the argument it takes
// (d i u o x X c take an integer, s a text; %% is a percent sign), and the format may not
// ask for more arguments than are given. Anything else is refused with an error; the
// arguments are never read beyond those supplied.
FormatResult formatChecked(std::string_view format, std::span<const FormatArg> args);

}  // namespace qx::i18n
