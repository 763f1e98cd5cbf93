#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Clock.h"

namespace qx::net {

// Gives a dialogue up when its server has been silent too long: armed when the dialogue
// starts, told of every read, stopped when it ends. One pending timer at a time; a timer
// that outlives its owner does nothing.
class SilenceWatch {
 public:
  static constexpr int kDefaultLimitMs = 30'000;

  SilenceWatch(const platform::Clock& clock, platform::Scheduler& scheduler) : m_clock(clock), m_scheduler(scheduler) {}

  void setLimitMs(int ms) { m_limitMs = ms; }
  [[nodiscard]] int limitMs() const { return m_limitMs; }

  void arm(std::function<void()> onSilent);
  void heard() { m_lastHeard = m_clock.monotonicMs(); }
  void stop();
  [[nodiscard]] bool armed() const { return static_cast<bool>(m_onSilent); }

 private:
  void schedule(std::int64_t inMs);

  const platform::Clock& m_clock;
  platform::Scheduler& m_scheduler;
  int m_limitMs = kDefaultLimitMs;
  std::int64_t m_lastHeard = 0;
  std::function<void()> m_onSilent;
  // Each arm has its own token; a timer of an earlier one finds it expired.
  std::shared_ptr<int> m_token;
};

// A continuation after a pause that is dropped when its owner is gone or has moved on:
// the owner resets its Later to cancel what is pending.
class Later {
 public:
  explicit Later(platform::Scheduler& scheduler) : m_scheduler(scheduler) {}
  void run(int ms, std::function<void()> work);
  void cancel() { m_token.reset(); }

 private:
  platform::Scheduler& m_scheduler;
  std::shared_ptr<int> m_token;
};

}  // namespace qx::net
