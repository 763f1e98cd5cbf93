/*
 * Checks that formatChecked fills a printf-style format when its conversions fit the typed
 * argument list, and otherwise reports ok as false with a non-empty error.
 */
#include <gtest/gtest.h>

#include "i18n/Format.h"

using qx::i18n::FormatArg;
using qx::i18n::formatChecked;

TEST(FormatChecked, FillsMatchingConversions) {
  struct Case {
    const char* format;
    std::vector<FormatArg> args;
    const char* expected;
  };
  // Integers go in as long long and texts as std::string. The last but one case shows that a
  // surplus argument is no error, while a missing one is refused below.
  const Case cases[] = {
      {"Code %d", {99LL}, "Code 99"},
      {"%i%%", {5LL}, "5%"},
      {"%.2d:%.2d", {7LL, 5LL}, "07:05"},
      {"%04X", {255LL}, "00FF"},
      {"%s / %s / %s", {std::string("a"), std::string("b"), std::string("c")}, "a / b / c"},
      {"%-4s|", {std::string("ab")}, "ab  |"},
      {"%ld", {-3LL}, "-3"},
      {"no conversions", {1LL}, "no conversions"},
      {"Уровень %d%%", {50LL}, "Уровень 50%"},
  };
  for (const auto& c : cases) {
    const auto r = formatChecked(c.format, c.args);
    ASSERT_TRUE(r.ok) << c.format << ": " << r.error;
    EXPECT_EQ(r.text, c.expected);
  }
}

TEST(FormatChecked, RefusesFormatsThatDoNotFitTheArguments) {
  // With one integer given, these fail by type, by count ("%d %d"), by a star width or precision,
  // by a lone percent sign at the end, or by an excessive width.
  const char* refused[] = {"%s", "%d %d", "%f", "%n", "%p", "%*d", "%.*s", "100%", "%9999d", "%x %s"};
  const std::vector<FormatArg> oneInteger = {1LL};
  for (const char* format : refused) {
    const auto r = formatChecked(format, oneInteger);
    EXPECT_FALSE(r.ok) << format;
    EXPECT_FALSE(r.error.empty()) << format;
  }
  const std::vector<FormatArg> oneText = {std::string("x")};
  EXPECT_FALSE(formatChecked("%d", oneText).ok);
  EXPECT_FALSE(formatChecked("%s", {}).ok);
}
