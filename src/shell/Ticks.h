#pragma once

namespace qx::shell {

// The three timers of the main window, driven by the platform's event loop (or by hand in
// tests): 10 ms receive and poll, 1 s device search, 200 ms progress display.
class TickTarget {
 public:
  virtual ~TickTarget() = default;
  virtual void Timer1Timer() = 0;
  virtual void Find_deviceTimer() = 0;
  virtual void TimerProgressTimer() = 0;
};

}  // namespace qx::shell
