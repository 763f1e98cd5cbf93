/*
 * Checks the conversion between UTF-8 and Windows-1251 in both directions, including text that it
 * must refuse.
 */
#include <gtest/gtest.h>

#include "base/Cp1251.h"

using namespace qx;

TEST(Cp1251, EveryByteSurvivesARoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b)
    all.push_back(static_cast<char>(b));
  const auto back = base::utf8ToCp1251(base::cp1251ToUtf8(all));
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(back.bytes, all);
}

TEST(Cp1251, KnownLetters) {
  EXPECT_EQ(base::cp1251ToUtf8("\xC0\xFF\xA8\xB8\xB9"), "АяЁё№");
  EXPECT_EQ(base::utf8ToCp1251("Привет").bytes, "\xCF\xF0\xE8\xE2\xE5\xF2");
}

TEST(Cp1251, RefusesCharactersItCannotHoldAndNamesThePosition) {
  const auto r = base::utf8ToCp1251("ab€c中d");
  EXPECT_FALSE(r.ok);
  // The position counts characters from 0, not bytes: the euro sign takes three bytes, so the byte
  // offset would be 6.
  EXPECT_EQ(r.badCharacter, 4U);
  EXPECT_EQ(r.badText, "中");
  EXPECT_FALSE(base::utf8ToCp1251("bad \xC3").ok);  // cut UTF-8 sequence
  EXPECT_FALSE(base::utf8ToCp1251("\xFF").ok);
}
