/*
 * Answers time queries and delayed calls through Qt; epoch and local time follow the system clock
 * and jump when it is set.
 */
#include "qtplatform/QtClock.h"

#include <QDateTime>
#include <QTimer>

namespace qx::qt {

QtClock::QtClock() {
  m_elapsed.start();
}

std::int64_t QtClock::monotonicMs() const {
  return m_elapsed.elapsed();
}

std::int64_t QtClock::epochSeconds() const {
  return QDateTime::currentSecsSinceEpoch();
}

platform::LocalTime QtClock::localNow() const {
  const QDateTime now = QDateTime::currentDateTime();
  const QDate d = now.date();
  const QTime t = now.time();
  return {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()};
}

void QtClock::singleShot(int milliseconds, std::function<void()> work) {
  // No receiver is given, so destroying the clock does not cancel the shot; what work captures
  // must live until it has run.
  QTimer::singleShot(milliseconds, [work = std::move(work)] { work(); });
}

}  // namespace qx::qt
