/*
 * Converts between calendar fields and a count of seconds with std::chrono's calendar types,
 * without any time zone.
 */
#include "base/Calendar.h"

#include <chrono>

namespace qx::base {

std::int64_t secondsSinceEpoch(const CivilTime& t) {
  using namespace std::chrono;
  // A day past the month's end runs on into the next month: 31 April counts as 1 May.
  const sys_days day{year{t.year} / month{static_cast<unsigned>(t.month)} / static_cast<unsigned>(t.day)};
  const auto at = day + hours{t.hour} + minutes{t.minute} + seconds{t.second};
  return at.time_since_epoch().count();
}

CivilTime civilTime(std::int64_t count) {
  using namespace std::chrono;
  const sys_seconds at{seconds{count}};
  // floor rounds down before 1970 too: -1 falls on 1969-12-31 and leaves 23:59:59 as the time.
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss clock{at - day};
  return {static_cast<int>(date.year()),
          static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())),
          static_cast<int>(clock.hours().count()),
          static_cast<int>(clock.minutes().count()),
          static_cast<int>(clock.seconds().count())};
}

}  // namespace qx::base
