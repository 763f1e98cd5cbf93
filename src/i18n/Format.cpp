/*
 * Fills a printf-style format from typed values without passing the caller's format itself to
 * snprintf. formatChecked walks the format once, copying plain bytes and splitting each conversion
 * into flags, width, precision and letter. From those parts it builds a fresh spec, and formatOne
 * prints one value with it. The first conversion that is refused ends the walk through fail, and
 * the text gathered so far is dropped. Values left over at the end are ignored without an error.
 */
#include "i18n/Format.h"

#include <cstdio>
#include <string_view>
#include <vector>

namespace qx::i18n {
namespace {

bool isFlag(char c) {
  return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

FormatResult fail(std::string message) {
  FormatResult r;
  r.error = std::move(message);
  return r;
}

// Formats one conversion spec (flags, width and precision already checked) with one value.
template <class T>
std::string formatOne(const std::string& spec, T value) {
  char small[256];
  const int needed = std::snprintf(small, sizeof small, spec.c_str(), value);
  if (needed < 0) {
    return {};
  }
  // snprintf returns the full length it wanted, without the terminator, even when it cut the text:
  // 255 still fits in small, 256 is printed again into a buffer of 257. Building the string from
  // the counted length also keeps the zero byte that 'c' prints for the value 0.
  if (static_cast<std::size_t>(needed) < sizeof small) {
    return std::string(small, static_cast<std::size_t>(needed));
  }
  std::vector<char> big(static_cast<std::size_t>(needed) + 1);
  std::snprintf(big.data(), big.size(), spec.c_str(), value);
  return std::string(big.data(), static_cast<std::size_t>(needed));
}

}  // namespace

FormatResult formatChecked(std::string_view format, std::span<const FormatArg> args) {
  // Widths and precisions are kept to what a caption can sensibly use.
  constexpr int kMaxWidth = 999;
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    // start keeps the position of the '%' for the error text. A '%' at the very end passes the
    // checks below and is refused as ending inside a conversion.
    const std::size_t start = i++;
    if (i < format.size() && format[i] == '%') {
      out.push_back('%');
      continue;
    }
    std::string flags;
    while (i < format.size() && isFlag(format[i])) {
      flags.push_back(format[i++]);
    }
    // -1 stands for "not given", because 0 is a real precision: "%.s" reads no digits, leaves 0
    // and becomes "%.0s".
    int width = -1;
    int precision = -1;
    // The limit is tested after each digit, so target never exceeds 9999 and cannot overflow,
    // however long the number is.
    auto readNumber = [&](int& target) -> bool {
      target = 0;
      while (i < format.size() && isDigit(format[i])) {
        target = target * 10 + (format[i++] - '0');
        if (target > kMaxWidth) {
          return false;
        }
      }
      return true;
    };
    if (i < format.size() && format[i] == '*') {
      return fail("the format takes its width from an argument, which is not supported");
    }
    if (i < format.size() && isDigit(format[i]) && !readNumber(width)) {
      return fail("the format asks for a width over " + std::to_string(kMaxWidth));
    }
    if (i < format.size() && format[i] == '.') {
      ++i;
      if (i < format.size() && format[i] == '*') {
        return fail("the format takes its precision from an argument, which is not supported");
      }
      if (!readNumber(precision)) {
        return fail("the format asks for a precision over " + std::to_string(kMaxWidth));
      }
    }
    // Length modifiers do not change which kind of argument is taken.
    while (i < format.size() && (format[i] == 'h' || format[i] == 'l' || format[i] == 'L' || format[i] == 'z' ||
                                 format[i] == 'j' || format[i] == 't' || format[i] == 'q')) {
      ++i;
    }
    if (i >= format.size()) {
      return fail("the format ends inside a conversion");
    }
    const char conv = format[i];
    const bool takesInteger =
        conv == 'd' || conv == 'i' || conv == 'u' || conv == 'o' || conv == 'x' || conv == 'X' || conv == 'c';
    const bool takesText = conv == 's';
    if (!takesInteger && !takesText) {
      return fail("the conversion \"" + std::string(format.substr(start, i - start + 1)) + "\" is not supported");
    }
    if (next >= args.size()) {
      return fail("the format asks for more values than the " + std::to_string(args.size()) + " given");
    }
    // next is raised here, so the messages below count conversions from 1; "%%" takes no value and
    // is not counted.
    const FormatArg& arg = args[next++];
    // The spec is rebuilt without the length modifiers read above: "%05hd" gives the flag 0 and
    // the width 5, becomes "%05lld" and prints 42 as "00042".
    std::string spec = "%" + flags;
    if (width >= 0)
      spec += std::to_string(width);
    if (precision >= 0)
      spec += "." + std::to_string(precision);
    if (takesInteger) {
      const auto* value = std::get_if<long long>(&arg);
      if (value == nullptr) {
        return fail("conversion " + std::to_string(next) + " expects a number but is given a text");
      }
      // snprintf trusts the spec about the type it is passed: "c" needs an int, the other integer
      // letters get "ll" to match long long.
      if (conv == 'c') {
        out += formatOne(spec + "c", static_cast<int>(*value));
      } else {
        out += formatOne(spec + "ll" + conv, *value);
      }
    } else {
      const auto* value = std::get_if<std::string>(&arg);
      if (value == nullptr) {
        return fail("conversion " + std::to_string(next) + " expects a text but is given a number");
      }
      out += formatOne(spec + "s", value->c_str());
    }
  }
  FormatResult r;
  r.ok = true;
  r.text = std::move(out);
  return r;
}

}  // namespace qx::i18n
