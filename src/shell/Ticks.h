#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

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
  // Whether the 200 ms timer has work: a driver may stop it while nothing counts down.
  [[nodiscard]] virtual bool progressTicksNeeded() const { return true; }
  // Called by the driver: the target calls it back when it started something (a command
  // went out) whose countdowns may need the timers sooner; it delivers no tick itself.
  virtual void setRescheduleHandler(std::function<void()> reschedule) { (void)reschedule; }
};

// The periods a subsystem may be ticked at.
enum class TickPeriod : std::uint8_t {
  Fast,      // 10 ms: receiving, repeats, the poll's countdown
  Progress,  // 200 ms: operations' own time, the panel's progress
  Second,    // 1 s: the device search, watchdogs, services' countdowns
};

// The timers that subsystems join: each member is ticked at its period, members of one
// period in the order they joined (so the composition decides what runs before what). A
// member leaves by dropping the membership it was given, so a subsystem that is gone is
// never ticked; a member may join or leave from inside a tick.
//
// A 10 ms member may say how many ticks may pass before it next needs one (0: it counts
// nothing down); the timer may then sleep that long. A 10 ms member that cannot say needs
// every tick. A member of the other periods may say whether it counts anything down now
// (nonzero) or not (0); while none does, its timer may stop.
class TickRegistry {
  struct Entry {
    std::uint64_t id = 0;
    TickPeriod period = TickPeriod::Fast;
    std::function<void()> tick;
    std::function<int()> ticksUntilDue;
    bool live = true;
  };
  struct Members {
    std::vector<std::unique_ptr<Entry>> entries;
    std::uint64_t nextId = 1;
    int ticking = 0;  // ticks running now; leaving members are erased after them
    void leave(std::uint64_t id);
    void sweep();
  };

 public:
  // A second at the most: what a 10 ms tick learns of late is not late by more than the
  // search's own pace.
  static constexpr int kMaxIdleTicks = 100;

  // Proof of membership: dropping (destroying, resetting) it leaves the registry. It may
  // outlive the registry, and then does nothing.
  class Membership {
   public:
    Membership() = default;
    Membership(Membership&& other) noexcept;
    Membership& operator=(Membership&& other) noexcept;
    Membership(const Membership&) = delete;
    Membership& operator=(const Membership&) = delete;
    ~Membership() { leave(); }
    void leave();
    [[nodiscard]] bool joined() const { return m_id != 0 && !m_members.expired(); }

   private:
    friend class TickRegistry;
    Membership(std::weak_ptr<Members> members, std::uint64_t id) : m_members(std::move(members)), m_id(id) {}
    std::weak_ptr<Members> m_members;
    std::uint64_t m_id = 0;
  };

  TickRegistry() : m_members(std::make_shared<Members>()) {}
  TickRegistry(const TickRegistry&) = delete;
  TickRegistry& operator=(const TickRegistry&) = delete;

  // ticksUntilDue: for TickPeriod::Fast, ticks until the member next needs one; for the
  // others, nonzero while it counts something down. 0 when nothing is counting down.
  [[nodiscard]] Membership join(TickPeriod period, std::function<void()> tick, std::function<int()> ticksUntilDue = {});
  // One tick of the period to every member of it, in joining order. Members that join
  // during the tick get their first one next time.
  void tick(TickPeriod period);
  // How many 10 ms ticks may pass before a member needs one: 1 to kMaxIdleTicks.
  [[nodiscard]] int idleTicks() const;
  // The 10 ms tick at which a member next does something, counted from the next one (1), or
  // 0 when no member counts anything down, so that ticks until then change nothing but
  // countdowns; a member that cannot say makes it 1. Unbounded, unlike idleTicks.
  [[nodiscard]] int dueTicks() const;
  [[nodiscard]] std::size_t members(TickPeriod period) const;
  // Whether a member of the period counts something down now (or cannot say).
  [[nodiscard]] bool counting(TickPeriod period) const;

 private:
  std::shared_ptr<Members> m_members;
};

}  // namespace qx::shell
