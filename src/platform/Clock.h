#pragma once

#include <cstdint>
#include <functional>

namespace qx::platform {

// Local calendar time, as the image timestamps, file labels and log lines need it.
struct LocalTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds of a monotonic clock, for measuring intervals.
  [[nodiscard]] virtual std::int64_t monotonicMs() const = 0;
  // Seconds since 1970-01-01 00:00 UTC.
  [[nodiscard]] virtual std::int64_t epochSeconds() const = 0;
  [[nodiscard]] virtual LocalTime localNow() const = 0;
};

// One-shot delays: the core schedules a continuation instead of sleeping.
class Scheduler {
 public:
  virtual ~Scheduler() = default;
  virtual void singleShot(int milliseconds, std::function<void()> work) = 0;
};

}  // namespace qx::platform
