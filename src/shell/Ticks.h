#pragma once

#include <functional>

namespace qx::shell {

// The three timers of the main window, driven by the platform's event loop (or by hand in
// tests): 10 ms receive and poll, 1 s device search, 200 ms progress display.
class TickTarget {
 public:
  virtual ~TickTarget() = default;
  virtual void Timer1Timer() = 0;
  virtual void Find_deviceTimer() = 0;
  virtual void TimerProgressTimer() = 0;

  // How many 10 ms ticks may pass with nothing happening but countdowns running down; the
  // driver may sleep that long and then deliver the ticks together, so an idle program
  // does not wake a hundred times a second. 1 means every tick matters.
  [[nodiscard]] virtual int idleTicks() const { return 1; }
  // Called by the driver: the target calls it back when something happened (bytes came,
  // the search moved on) that may make an earlier tick matter.
  virtual void setWakeHandler(std::function<void()> wake) { (void)wake; }
};

}  // namespace qx::shell
