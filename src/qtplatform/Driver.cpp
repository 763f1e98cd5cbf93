#include "qtplatform/Driver.h"

namespace qx::qt {

Driver::Driver(shell::TickTarget& target, QObject* parent) : QObject(parent), m_target(target) {
  m_timer1.setInterval(10);
  m_timer1.setTimerType(Qt::PreciseTimer);
  m_findDevice.setInterval(1000);
  m_progress.setInterval(200);
  connect(&m_timer1, &QTimer::timeout, this, [this] { m_target.Timer1Timer(); });
  connect(&m_findDevice, &QTimer::timeout, this, [this] { m_target.Find_deviceTimer(); });
  connect(&m_progress, &QTimer::timeout, this, [this] { m_target.TimerProgressTimer(); });
}

void Driver::start() {
  m_timer1.start();
  m_findDevice.start();
  m_progress.start();
}

void Driver::stop() {
  m_timer1.stop();
  m_findDevice.stop();
  m_progress.stop();
}

}  // namespace qx::qt
