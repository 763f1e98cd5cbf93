#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "shell/Ticks.h"

namespace qx::qt {

// Runs the core from Qt's event loop: three timers call its 10 ms, 1 s and 200 ms ticks.
// The 10 ms ticks are counted against a monotonic clock; while the core says nothing is
// due for a while, the timer sleeps that long and then delivers the ticks that passed.
// The 200 ms timer runs only while the core has something to count down at that pace.
class Driver : public QObject {
 public:
  explicit Driver(shell::TickTarget& target, QObject* parent = nullptr);
  ~Driver() override;
  void start();
  void stop();

  // Ticks delivered at once after a long stall (a suspended machine) at the most.
  static constexpr int kMaxCatchUpTicks = 1000;

 private:
  void deliverTicks();
  void schedule();
  void updateProgressTimer();

  shell::TickTarget& m_target;
  QTimer m_timer1;
  QTimer m_findDevice;
  QTimer m_progress;
  QElapsedTimer m_clock;
  qint64 m_lastTickMs = 0;  // clock time up to which 10 ms ticks were delivered
  bool m_delivering = false;
};

}  // namespace qx::qt
