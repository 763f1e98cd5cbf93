#pragma once

#include <QObject>
#include <QTimer>

#include "shell/Ticks.h"

namespace qx::qt {

// Runs the core from Qt's event loop: three timers call its 10 ms, 1 s and 200 ms ticks.
class Driver : public QObject {
 public:
  explicit Driver(shell::TickTarget& target, QObject* parent = nullptr);
  void start();
  void stop();

 private:
  shell::TickTarget& m_target;
  QTimer m_timer1;
  QTimer m_findDevice;
  QTimer m_progress;
};

}  // namespace qx::qt
