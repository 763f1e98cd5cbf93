/*
 * Joins clock and scheduler in one object; monotonicMs() counts from its construction, so readings
 * from two instances cannot be compared.
 */
#pragma once

#include <QElapsedTimer>

#include "platform/Clock.h"

namespace qx::qt {

class QtClock : public platform::Clock, public platform::Scheduler {
 public:
  QtClock();
  [[nodiscard]] std::int64_t monotonicMs() const override;
  [[nodiscard]] std::int64_t epochSeconds() const override;
  [[nodiscard]] platform::LocalTime localNow() const override;
  void singleShot(int milliseconds, std::function<void()> work) override;

 private:
  QElapsedTimer m_elapsed;
};

}  // namespace qx::qt
