/*
 * Turns three Qt timers and a monotonic clock into calls on the tick target. Each shot of the
 * single-shot timer delivers the 10 ms ticks that have come due, then schedules the next shot by
 * the target's idleTicks(). The target can cut such a sleep short through the two handlers set in
 * the constructor, which do nothing before start() and after stop(), while the clock is invalid.
 */
#include "qtplatform/Driver.h"

#include <algorithm>

namespace qx::qt {

namespace {
constexpr int kTickMs = 10;
}

Driver::Driver(shell::TickTarget& target, QObject* parent) : QObject(parent), m_target(target) {
  m_timer1.setSingleShot(true);
  m_timer1.setTimerType(Qt::PreciseTimer);
  m_findDevice.setInterval(1000);
  m_progress.setInterval(200);
  connect(&m_timer1, &QTimer::timeout, this, [this] {
    deliverTicks();
    schedule();
  });
  connect(&m_findDevice, &QTimer::timeout, this, [this] {
    m_target.Find_deviceTimer();
    updateProgressTimer();
  });
  connect(&m_progress, &QTimer::timeout, this, [this] {
    m_target.TimerProgressTimer();
    updateProgressTimer();
  });
  m_target.setWakeHandler([this] {
    // A wake from inside Timer1Timer() is dropped, which avoids a nested delivery; whoever runs
    // deliverTicks() schedules anew right after it.
    if (m_clock.isValid() && !m_delivering) {
      deliverTicks();
      schedule();
    }
  });
  m_target.setRescheduleHandler([this] {
    if (m_clock.isValid() && !m_delivering) {
      schedule();
    }
  });
}

Driver::~Driver() {
  // The handlers capture this, so they must be gone before the driver is.
  m_target.setWakeHandler(nullptr);
  m_target.setRescheduleHandler(nullptr);
}

void Driver::start() {
  m_clock.start();
  m_lastTickMs = 0;
  schedule();
  m_findDevice.start();
}

void Driver::stop() {
  m_timer1.stop();
  m_findDevice.stop();
  m_progress.stop();
  m_clock.invalidate();
}

void Driver::deliverTicks() {
  if (!m_clock.isValid()) {
    return;
  }
  const qint64 now = m_clock.elapsed();
  qint64 due = (now - m_lastTickMs) / kTickMs;
  // Moves by whole ticks and keeps the remainder: 37 ms give 3 ticks and leave 7 ms. It moves
  // before the cap below, so ticks beyond the cap are dropped and not made up later.
  m_lastTickMs += due * kTickMs;
  due = std::min<qint64>(due, kMaxCatchUpTicks);
  m_delivering = true;
  for (qint64 i = 0; i < due; ++i) {
    m_target.Timer1Timer();
  }
  m_delivering = false;
}

void Driver::schedule() {
  if (!m_clock.isValid()) {
    return;
  }
  const int ticks = std::max(1, m_target.idleTicks());
  // Counted from the last tick, not from now, so handling time does not add up: with the mark at
  // 100, 5 idle ticks and the clock at 112, the wait is 38 ms.
  const qint64 wait = m_lastTickMs + static_cast<qint64>(ticks) * kTickMs - m_clock.elapsed();
  m_timer1.start(static_cast<int>(std::max<qint64>(wait, 0)));
  updateProgressTimer();
}

void Driver::updateProgressTimer() {
  // Started when an operation begins, its first tick comes a full 200 ms later; stopped
  // when nothing counts down any more, so an idle window does not wake five times a second.
  const bool needed = m_clock.isValid() && m_target.progressTicksNeeded();
  if (needed && !m_progress.isActive()) {
    m_progress.start();
  } else if (!needed && m_progress.isActive()) {
    m_progress.stop();
  }
}

}  // namespace qx::qt
