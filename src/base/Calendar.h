#pragma once

#include <cstdint>

namespace qx::base {

// A date and time of the proleptic Gregorian calendar, without a time zone.
struct CivilTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Seconds since 1970-01-01 00:00 of a date and time counted as UTC.
std::int64_t secondsSinceEpoch(const CivilTime& time);
// The date and time that many seconds after 1970-01-01 00:00 UTC.
CivilTime civilTime(std::int64_t seconds);

}  // namespace qx::base
