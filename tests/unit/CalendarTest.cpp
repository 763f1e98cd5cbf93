/*
 * Checks the conversion between civil time and seconds since 1970 in both directions over one
 * table, with a leap day and the second before the epoch, which must be -1.
 */
#include <gtest/gtest.h>

#include "base/Calendar.h"

using qx::base::CivilTime;

TEST(Calendar, SecondsAndDatesConvertBothWays) {
  struct Case {
    CivilTime time;
    std::int64_t seconds;
  } cases[] = {
      {{1970, 1, 1, 0, 0, 0}, 0},
      {{2000, 2, 29, 12, 30, 15}, 951827415},
      {{2106, 2, 7, 6, 28, 15}, 4294967295},  // the last second a 32-bit image time holds
      {{1969, 12, 31, 23, 59, 59}, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qx::base::secondsSinceEpoch(c.time), c.seconds) << c.seconds;
    const CivilTime back = qx::base::civilTime(c.seconds);
    // Tied tuples compare the six fields in one check.
    EXPECT_EQ(std::tie(back.year, back.month, back.day, back.hour, back.minute, back.second),
              std::tie(c.time.year, c.time.month, c.time.day, c.time.hour, c.time.minute, c.time.second))
        << c.seconds;
  }
}
