/*
 * Checks the registry through which subsystems share the window's timers. A subsystem joins one
 * period with a callback and, if it can tell, a function giving the ticks left until it is due;
 * the membership it gets back keeps it registered. A tick runs the callbacks of its period, while
 * idleTicks, dueTicks and counting ask the countdowns how long a timer may sleep or whether it is
 * needed. The last two tests go through the application's own timer handlers to show that they
 * follow the same registry.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "CoreFixture.h"
#include "ModemFixture.h"
#include "shell/Ticks.h"

using namespace qx;
using shell::TickPeriod;
using shell::TickRegistry;
using test::CoreFixture;
using test::ModemFixture;

namespace {

// A subsystem with a countdown: it needs a tick when its countdown reaches 0, and leaves
// the timers when it is destroyed.
struct Countdown {
  // Both callbacks hold this, so the object must stay where it was built. The tests therefore
  // construct it in place inside an optional and do not move it.
  Countdown(TickRegistry& ticks, int start) : left(start) {
    membership = ticks.join(
        TickPeriod::Fast,
        [this] {
          ++ticked;
          if (left > 0) {
            --left;
          }
        },
        [this] { return left; });
  }
  int left;
  int ticked = 0;
  // Declared last and so destroyed first: the registry lets go of the callbacks while the counters
  // they use still exist.
  TickRegistry::Membership membership;
};

}  // namespace

TEST(TickRegistry, TicksEachPeriodsMembersInJoiningOrderUntilTheyLeave) {
  TickRegistry ticks;
  std::string log;
  auto a = ticks.join(TickPeriod::Second, [&] { log += "a"; });
  auto fast = ticks.join(TickPeriod::Fast, [&] { log += "f"; });
  auto b = ticks.join(TickPeriod::Second, [&] { log += "b"; });
  auto progress = ticks.join(TickPeriod::Progress, [&] { log += "p"; });
  ticks.tick(TickPeriod::Second);
  ticks.tick(TickPeriod::Progress);
  ticks.tick(TickPeriod::Fast);
  // Progress was ticked before Fast, hence p before f although f joined earlier: joining order
  // counts within one period, not across periods.
  EXPECT_EQ(log, "abpf");

  log.clear();
  a.leave();
  { const auto gone = std::move(fast); }  // a subsystem destroyed with its membership
  ticks.tick(TickPeriod::Second);
  ticks.tick(TickPeriod::Fast);
  EXPECT_EQ(log, "b");
  EXPECT_FALSE(a.joined());
  EXPECT_EQ(ticks.members(TickPeriod::Fast), 0U);

  // A membership moved into another keeps its place; the one it replaced leaves.
  log.clear();
  // The Second tick now adds nothing, since a has left and b's old membership went with this
  // assignment; the moved one still answers to Progress.
  b = std::move(progress);
  ticks.tick(TickPeriod::Second);
  ticks.tick(TickPeriod::Progress);
  EXPECT_EQ(log, "p");
}

TEST(TickRegistry, MembersMayJoinAndLeaveFromInsideATick) {
  TickRegistry ticks;
  std::string log;
  // Declared before the first callback, which captures both by reference and fills or empties them
  // while a tick is running.
  std::optional<TickRegistry::Membership> later;
  std::optional<TickRegistry::Membership> second;
  auto first = ticks.join(TickPeriod::Second, [&] {
    log += "1";
    second.reset();  // the next member goes before its turn
    // Joins once; without this test the second tick would replace the membership with a new one
    // that again had to wait, and L would never be logged.
    if (!later) {
      later = ticks.join(TickPeriod::Second, [&] { log += "L"; });
    }
  });
  second = ticks.join(TickPeriod::Second, [&] { log += "2"; });
  ticks.tick(TickPeriod::Second);
  EXPECT_EQ(log, "1") << "a member that left is not ticked; one that joined waits for the next tick";
  ticks.tick(TickPeriod::Second);
  EXPECT_EQ(log, "11L");
}

TEST(TickRegistry, AMembershipMayOutliveItsRegistry) {
  TickRegistry::Membership kept;
  {
    TickRegistry ticks;
    kept = ticks.join(TickPeriod::Fast, [] {});
    EXPECT_TRUE(kept.joined());
  }
  EXPECT_FALSE(kept.joined());
  // Leaving after the registry has gone must do nothing, so that subsystems and registry can be
  // destroyed in either order.
  kept.leave();
}

TEST(TickRegistry, IdleTicksAreTheNearestCountdownOfTheFastMembers) {
  TickRegistry ticks;
  EXPECT_EQ(ticks.idleTicks(), TickRegistry::kMaxIdleTicks) << "nothing counts down: a second at the most";
  auto slow = ticks.join(TickPeriod::Second, [] {});
  EXPECT_EQ(ticks.idleTicks(), TickRegistry::kMaxIdleTicks) << "the 1 s members do not wake the 10 ms timer";
  std::optional<Countdown> poll(std::in_place, ticks, 40);
  Countdown settle(ticks, 7);
  Countdown idle(ticks, 0);
  // The smallest of 40, 7 and 0 with the 0 left out: a finished countdown asks for no tick.
  EXPECT_EQ(ticks.idleTicks(), 7);
  for (int i = 0; i < 7; ++i) {
    ticks.tick(TickPeriod::Fast);
  }
  // Seven ticks bring 40 to 33 and 7 to 0, so the nearest countdown is now the longer one.
  EXPECT_EQ(ticks.idleTicks(), 33) << "the settled countdown counts nothing any more";
  poll.reset();
  EXPECT_EQ(ticks.idleTicks(), TickRegistry::kMaxIdleTicks);
  EXPECT_EQ(ticks.dueTicks(), 0) << "nothing counts down";
  Countdown far(ticks, 500);
  EXPECT_EQ(ticks.idleTicks(), TickRegistry::kMaxIdleTicks);
  EXPECT_EQ(ticks.dueTicks(), 500) << "the due tick itself, beyond the idle bound";
  auto everyTick = ticks.join(TickPeriod::Fast, [] {});
  EXPECT_EQ(ticks.idleTicks(), 1) << "a 10 ms member that cannot say when it is due needs every tick";
  EXPECT_EQ(ticks.dueTicks(), 1);
}

// The 200 ms timer is needed only while a member counts something down: an idle window
// stops it, a read starts it and its end stops it again.
TEST(TickRegistry, ThePeriodsOfCountingMembersAreNeeded) {
  TickRegistry ticks;
  EXPECT_FALSE(ticks.counting(TickPeriod::Progress));
  int left = 0;
  auto bar = ticks.join(
      TickPeriod::Progress, [&] { left = std::max(left - 1, 0); }, [&] { return left; });
  EXPECT_FALSE(ticks.counting(TickPeriod::Progress));
  // The registry is not told about this change. It asks the countdown function at each call, so
  // raising the variable is enough to make the period needed.
  left = 2;
  EXPECT_TRUE(ticks.counting(TickPeriod::Progress));
  EXPECT_FALSE(ticks.counting(TickPeriod::Second));
  ticks.tick(TickPeriod::Progress);
  ticks.tick(TickPeriod::Progress);
  EXPECT_FALSE(ticks.counting(TickPeriod::Progress));
  auto cannotSay = ticks.join(TickPeriod::Progress, [] {});
  EXPECT_TRUE(ticks.counting(TickPeriod::Progress)) << "a member that cannot say is always ticked";
  cannotSay.leave();
  EXPECT_FALSE(ticks.counting(TickPeriod::Progress));
}

TEST_F(ModemFixture, TheProgressTimerIsNeededOnlyWhileAnOperationRuns) {
  EXPECT_FALSE(app.progressTicksNeeded()) << "nothing runs";
  int reschedules = 0;
  app.setRescheduleHandler([&] { ++reschedules; });
  connect();
  EXPECT_FALSE(app.progressTicksNeeded()) << "connected, polled, idle";
  // Starts the count anew, so that calls made while connecting cannot satisfy the check below.
  reschedules = 0;
  app.exchange.ReadFromDevice();
  EXPECT_TRUE(app.progressTicksNeeded());
  EXPECT_GE(reschedules, 1) << "the driver learns that a command left";
  for (int i = 0; i < 15; ++i)
    app.TimerProgressTimer();
  // The modem sent no answer; the fifteen progress ticks alone brought the read to its end.
  EXPECT_FALSE(app.exchange.transferring());
  EXPECT_FALSE(app.progressTicksNeeded()) << "the read ended: the timer may stop";
  // The handler refers to a local variable, while the application belongs to the fixture and
  // outlives this body.
  app.setRescheduleHandler(nullptr);
}

// The window's timers run the registry: a subsystem that joins is ticked and keeps the
// timer awake for its countdown, without being listed anywhere else.
TEST_F(CoreFixture, TheWindowsTimersTickWhatJoinedAndSleepOnlyUntilItIsDue) {
  ASSERT_EQ(app.idleTicks(), TickRegistry::kMaxIdleTicks);
  std::optional<Countdown> subsystem(std::in_place, app.ticks, 7);
  // An upper bound, not an exact value: another member of the application may be due sooner.
  EXPECT_LE(app.idleTicks(), 7);
  app.Timer1Timer();
  EXPECT_EQ(subsystem->ticked, 1);
  EXPECT_LE(app.idleTicks(), 6);

  int seconds = 0;
  int progress = 0;
  auto second = app.ticks.join(TickPeriod::Second, [&] { ++seconds; });
  auto bar = app.ticks.join(TickPeriod::Progress, [&] { ++progress; });
  // Each handler drives one period: this one Second, the next Progress, and Timer1Timer above
  // Fast.
  app.Find_deviceTimer();
  app.TimerProgressTimer();
  EXPECT_EQ(seconds, 1);
  EXPECT_EQ(progress, 1);

  subsystem.reset();
  second.leave();
  bar.leave();
  // All three handlers run once more after the members left; unchanged counters show that no
  // callback remained.
  app.Timer1Timer();
  app.Find_deviceTimer();
  app.TimerProgressTimer();
  EXPECT_EQ(seconds, 1);
  EXPECT_EQ(progress, 1);
  EXPECT_EQ(app.idleTicks(), TickRegistry::kMaxIdleTicks) << "a subsystem that left keeps nothing awake";
}
