// The driver that runs the core's ticks from Qt's event loop, with real timers: the 10 ms
// ticks keep pace with the clock whether it sleeps through idle stretches or not, a stalled
// loop gets the ticks it missed, and a wake-up from the core delivers what is due at once.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "QtCore.h"
#include "link/Commands.h"
#include "link/Frame.h"
#include "qtplatform/Driver.h"
#include "shell/Ticks.h"

using namespace qx;

namespace {

// Counts what the driver calls and when, by a clock started just before the driver's own.
struct FakeTarget : shell::TickTarget {
  QElapsedTimer clock;
  std::vector<qint64> tickAtMs;
  int finds = 0;
  int progress = 0;
  int idle = 1;
  mutable int schedules = 0;  // the driver asks before every sleep
  int depth = 0;
  int deepest = 0;
  std::function<void()> onTick;
  std::function<void()> wake;

  FakeTarget() { clock.start(); }
  void Timer1Timer() override {
    ++depth;
    deepest = std::max(deepest, depth);
    tickAtMs.push_back(clock.elapsed());
    if (onTick) {
      onTick();
    }
    --depth;
  }
  void Find_deviceTimer() override { ++finds; }
  void TimerProgressTimer() override { ++progress; }
  [[nodiscard]] int idleTicks() const override {
    ++schedules;
    return idle;
  }
  void setWakeHandler(std::function<void()> handler) override { wake = std::move(handler); }
  [[nodiscard]] bool progressTicksNeeded() const override { return progressNeeded; }
  void setRescheduleHandler(std::function<void()> handler) override { reschedule = std::move(handler); }
  bool progressNeeded = true;
  std::function<void()> reschedule;

  [[nodiscard]] qint64 ticks() const { return static_cast<qint64>(tickAtMs.size()); }
  // The 10 ms ticks that have passed by the target's clock now.
  [[nodiscard]] qint64 dueNow() const { return clock.elapsed() / 10; }
};

// No tick is ever delivered before its time.
void expectNeverAhead(const FakeTarget& target) {
  for (std::size_t i = 0; i < target.tickAtMs.size(); ++i) {
    ASSERT_LE(static_cast<qint64>(i + 1), target.tickAtMs[i] / 10 + 1) << "tick " << i;
  }
}

// The largest number of ticks delivered at one moment.
qint64 largestBurst(const FakeTarget& target) {
  qint64 largest = 0;
  qint64 run = 0;
  for (std::size_t i = 0; i < target.tickAtMs.size(); ++i) {
    run = (i > 0 && target.tickAtMs[i] - target.tickAtMs[i - 1] <= 1) ? run + 1 : 1;
    largest = std::max(largest, run);
  }
  return largest;
}

}  // namespace

TEST(Driver, TicksKeepPaceWithTheClockWhetherItSleepsOrNot) {
  for (const int idle : {1, 50}) {
    SCOPED_TRACE("idleTicks " + std::to_string(idle));
    FakeTarget target;
    target.idle = idle;
    qt::Driver driver(target);
    driver.start();
    test::runEventsFor(1200);
    const qint64 due = target.dueNow();
    driver.stop();

    expectNeverAhead(target);
    // Each delivery brings every tick that passed, so the count is behind the clock by one
    // sleep at the most.
    ASSERT_FALSE(target.tickAtMs.empty());
    EXPECT_GE(target.ticks(), target.tickAtMs.back() / 10 - 5) << "caught up at the last delivery";
    EXPECT_GE(target.ticks(), due - idle - 10);
    EXPECT_LE(target.ticks(), due + 1);
    if (idle == 50) {
      EXPECT_LE(target.schedules, 10) << "an idle target is not woken every 10 ms";
    }
    EXPECT_GE(target.finds, 1) << "the 1 s tick";
    EXPECT_GE(target.progress, 3) << "the 200 ms tick";
    EXPECT_LE(target.progress, 7);
  }
}

TEST(Driver, StalledEventLoopGetsTheTicksItMissed) {
  FakeTarget target;
  qt::Driver driver(target);
  driver.start();
  test::runEventsFor(100);
  const qint64 before = target.ticks();
  QTimer::singleShot(0, [] {
    QElapsedTimer busy;
    busy.start();
    while (busy.elapsed() < 200) {
    }
  });
  test::runEventsFor(300);
  const qint64 due = target.dueNow();
  driver.stop();

  expectNeverAhead(target);
  EXPECT_GE(largestBurst(target), 15) << "the ticks of the 200 ms stall come together";
  EXPECT_GE(target.ticks() - before, 300 / 10 - 8);
  EXPECT_GE(target.ticks(), due - 8);
}

TEST(Driver, WakeDeliversWhatIsDueAtOnceAndReschedules) {
  FakeTarget target;
  target.idle = 50;  // the driver sleeps half a second
  qt::Driver driver(target);
  driver.start();
  test::runEventsFor(150);
  ASSERT_EQ(target.ticks(), 0) << "asleep";

  target.idle = 1;  // something became due: bytes came
  ASSERT_TRUE(target.wake);
  target.wake();
  EXPECT_GE(target.ticks(), target.dueNow() - 3) << "the ticks that passed, delivered in the call";
  // Had it gone back to sleep until the old 500 ms, some 20 ticks would be missing.
  test::runEventsFor(200);
  const qint64 due = target.dueNow();
  EXPECT_GE(target.ticks(), due - 10) << "rescheduled every 10 ms, not at the end of the old sleep";
  expectNeverAhead(target);
}

TEST(Driver, WakeIsIgnoredWhileDeliveringAndWhenStoppedOrGone) {
  FakeTarget target;
  auto driver = std::make_unique<qt::Driver>(target);
  ASSERT_TRUE(target.wake);
  target.wake();
  EXPECT_EQ(target.ticks(), 0) << "not started";

  // The core wakes the driver from inside a tick that took longer than a tick, so another
  // is due: it comes after this one, not inside it.
  int slowTicks = 3;
  target.onTick = [&] {
    if (slowTicks-- > 0) {
      QElapsedTimer busy;
      busy.start();
      while (busy.elapsed() < 12) {
      }
    }
    target.wake();
  };
  driver->start();
  test::runEventsFor(200);
  EXPECT_EQ(target.deepest, 1);
  expectNeverAhead(target);

  driver->stop();
  target.onTick = nullptr;
  const qint64 stopped = target.ticks();
  test::runEventsFor(50);
  target.wake();
  EXPECT_EQ(target.ticks(), stopped) << "stopped";

  driver.reset();
  EXPECT_FALSE(target.wake) << "the driver takes its handler with it";
}

// The whole configurator on the driver: a modem over GPRS answers a configuration read in
// two pieces, the first after the driver has slept most of a second. The ticks that passed
// while it slept must not count against the bytes that just came: the reply is taken and
// block 2 asked for.
TEST(Driver, ABlockReplyInPiecesAfterASleepIsTaken) {
  test::QtCore<> core("1.0.0.0");
  core.app->search.setExplicitPort((core.dir / "no-modem-here").string());
  core.app->form.edit("RconfPort").setText("0");
  core.tcpServer.listen(0);
  const quint16 port = core.tcpServer.serverPort();
  core.tcpServer.close();
  core.app->form.edit("RconfPort").setText(std::to_string(port));
  core.app->remote.Button1Click();
  ASSERT_TRUE(core.tcpServer.isListening());
  qt::Driver driver(*core.app);
  driver.start();
  QTcpSocket modem;
  modem.connectToHost("127.0.0.1", port);
  ASSERT_TRUE(test::runEventsUntil([&] { return core.app->remote.connectionCount() == 1; }, 5000));

  QByteArray requests;
  // The caller becomes the modem by answering the identification.
  const QByteArray identify("\x5A\x4B\x56\x37\x02\x00\xAA\x00", 8);
  ASSERT_TRUE(test::runEventsUntil(
      [&] {
        requests += modem.readAll();
        return requests.contains(identify);
      },
      3000));
  requests.clear();
  {
    const std::vector<std::uint8_t> identification{1, 0x23, 0, 0, 0x0A};
    std::array<std::uint8_t, 64> frame{};
    const std::size_t size = link::encodeReplyFrame(link::kCmdIdentify, identification, frame);
    modem.write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(size));
  }
  ASSERT_TRUE(test::runEventsUntil([&] { return core.app->search.state().device_connected(); }, 3000));
  const auto asked = [&](std::uint8_t index) {
    const QByteArray wanted("\x5A\x4B\x56\x37\x03\x00\xAA\x20", 8);
    return test::runEventsUntil(
        [&] {
          requests += modem.readAll();
          const auto at = requests.indexOf(wanted);
          return at >= 0 && requests.size() > at + 8 && static_cast<std::uint8_t>(requests[at + 8]) == index;
        },
        3000);
  };
  core.app->exchange.ReadFromDevice();
  ASSERT_TRUE(asked(0));
  requests.clear();

  std::vector<std::uint8_t> data{0, 0, 0x00, 0x02};
  data.resize(4 + 512, 0x5A);
  std::array<std::uint8_t, link::kFrameBufferSize> out{};
  const std::size_t n = link::encodeReplyFrame(link::kCmdReadBlock, data, out);
  const QByteArray reply(reinterpret_cast<const char*>(out.data()), static_cast<qsizetype>(n));
  test::runEventsFor(800);
  modem.write(reply.left(100));
  modem.flush();
  test::runEventsFor(100);
  modem.write(reply.mid(100));
  modem.flush();
  EXPECT_TRUE(asked(1)) << "the reply was given up between its pieces";
  driver.stop();
}

// The 200 ms timer runs while the core counts something down at that pace and stops once
// nothing does; a command that leaves starts it again at once, its first tick 200 ms on.
TEST(Driver, TheProgressTimerRunsOnlyWhileItIsNeeded) {
  FakeTarget target;
  target.idle = 50;
  target.progressNeeded = false;
  qt::Driver driver(target);
  driver.start();
  test::runEventsFor(700);
  EXPECT_EQ(target.progress, 0) << "idle: no 200 ms wake-ups";

  target.progressNeeded = true;
  ASSERT_TRUE(target.reschedule);
  target.reschedule();
  EXPECT_EQ(target.progress, 0) << "a reschedule delivers no tick itself";
  test::runEventsFor(700);
  EXPECT_GE(target.progress, 2);
  EXPECT_LE(target.progress, 4);

  target.progressNeeded = false;
  test::runEventsFor(250);
  const int stopped = target.progress;
  test::runEventsFor(700);
  EXPECT_EQ(target.progress, stopped) << "stopped once nothing counts down";
  driver.stop();
}
