// The fleet server over fake sockets, with simulated modems at the far end and its store on
// a real SQLite file; time is driven by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

#include "Fakes.h"
#include "FirmwareBytes.h"
#include "FleetImeis.h"
#include "TempDir.h"
#include "config/BlockSeal.h"
#include "config/FcgFile.h"
#include "fleet/FleetServer.h"
#include "link/Link.h"
#include "qtplatform/SqlJobStore.h"
#include "sim/Modem.h"
#include "sim/StoredImage.h"

namespace qx {
namespace {

using fleet::JobKind;
using fleet::JobState;

using test::kImeiA;
using test::kImeiB;

// A frame the server wrote: its command code and data.
struct Written {
  std::uint8_t code = 0;
  std::span<const std::uint8_t> data;
};
Written parseWritten(const std::vector<std::uint8_t>& frame) {
  const std::size_t n = static_cast<std::size_t>(frame[4] | (frame[5] << 8)) - 2;
  return {frame[7], std::span<const std::uint8_t>(frame.data() + 8, std::min(n, frame.size() - 8))};
}

// A simulated modem that dials the server through a fake connection.
struct Peer {
  explicit Peer(sim::ModemSettings settings, sim::TimePoint now)
      : imei(settings.imei), modem(std::move(settings), sim::defaultImage(), 7, now) {}
  std::string imei;
  sim::Modem modem;
  std::shared_ptr<test::FakeTcpConnection> connection;
  std::vector<std::uint8_t> codes;     // every command it received
  std::vector<std::uint32_t> offsets;  // the file offset of every firmware block (209)
  int cutAfterBlocks = 0;              // hang up after this many firmware blocks (0: never)
  bool answers = true;                 // false: a caller that never answers
};

struct FleetServerTest : ::testing::Test {
  test::TempDir dir;
  std::unique_ptr<qt::SqlJobStore> store = openStore();
  test::FakeTcpServer tcp;
  test::FakeClock clock;
  shell::Settings settings{dir / "config.ini", "localhost"};
  sim::TimePoint simStart = sim::SimClock::now();
  fleet::ServerOptions options = defaultOptions();
  std::vector<std::string> log;
  std::vector<fleet::JobResult> results;
  std::vector<std::unique_ptr<Peer>> peers;
  std::unique_ptr<fleet::FleetServer> server;  // last: it logs as it stops

  std::unique_ptr<qt::SqlJobStore> openStore() {
    std::string error;
    auto s = qt::SqlJobStore::open("sqlite:" + (dir / "fleet.sqlite").string(), error);
    EXPECT_TRUE(s) << error;
    return s;
  }
  static fleet::ServerOptions defaultOptions() {
    fleet::ServerOptions o;
    o.owner = "test-server";
    o.identifySeconds = 5;
    o.leaseSeconds = 30;
    return o;
  }
  void start() {
    server = std::make_unique<fleet::FleetServer>(tcp, *store, clock, settings, options);
    server->log = [this](const std::string& line) { log.push_back(line); };
    server->jobFinished.connect([this](const fleet::JobResult& r) { results.push_back(r); });
    ASSERT_EQ(server->listen("", 12600), fleet::FleetServer::OpenFailure::None);
  }
  sim::TimePoint simNow() const { return simStart + std::chrono::milliseconds(clock.monotonicMs()); }

  Peer& modem(const std::string& imei, const std::function<void(sim::ModemSettings&)>& adjust = {}) {
    sim::ModemSettings s;
    s.imei = imei;
    s.diagnosticsPerMinute = 0;
    s.restartTime = std::chrono::milliseconds(500);
    if (adjust) {
      adjust(s);
    }
    peers.push_back(std::make_unique<Peer>(s, simNow()));
    return *peers.back();
  }
  void dial(Peer& p, const std::string& address = "10.0.0.7") { p.connection = tcp.connect(address); }
  void hangUp(Peer& p) {
    p.modem.endSession();
    p.connection->peerCloses();
    p.connection.reset();
  }

  std::int64_t add(const std::string& imei, JobKind kind, fleet::Bytes payload = {}, int retries = 0) {
    fleet::NewJob j;
    j.imei = imei;
    j.kind = kind;
    j.fileName = "file";
    j.payload = std::move(payload);
    j.retries = retries;
    return store->addJobs({j}, clock.epochSeconds()).at(0);
  }
  JobState state(std::int64_t id) { return store->job(id)->state; }

  // What the server sent reaches each modem; its replies come back at once.
  void exchange() {
    for (auto& p : peers) {
      if (!p->connection || !p->connection->open) {
        continue;
      }
      auto frames = std::move(p->connection->writes);
      p->connection->writes.clear();
      for (const auto& frame : frames) {
        const auto [code, data] = parseWritten(frame);
        p->codes.push_back(code);
        if (!p->answers) {
          continue;
        }
        std::vector<sim::Bytes> replies;
        p->modem.onCommand(code, data, simNow(), replies);
        for (const auto& reply : replies) {
          p->connection->receive(reply);
          if (!p->connection) {
            break;
          }
        }
        if (code == 209 && data.size() >= 4) {
          p->offsets.push_back(
              static_cast<std::uint32_t>(data[0] | (data[1] << 8) | (data[2] << 16) | (data[3] << 24)));
          if (p->cutAfterBlocks > 0 && static_cast<int>(p->offsets.size()) == p->cutAfterBlocks) {
            p->cutAfterBlocks = 0;
            hangUp(*p);
            break;
          }
        }
        if (!p->connection) {
          break;
        }
      }
    }
  }
  void run(int milliseconds) {
    for (int t = 10; t <= milliseconds; t += 10) {
      clock.advance(10);
      for (auto& p : peers) {
        p->modem.advance(simNow());
      }
      server->Timer1Timer();
      exchange();
      if (clock.monotonicMs() % 200 == 0) {
        server->TimerProgressTimer();
      }
      if (clock.monotonicMs() % 1000 == 0) {
        server->Find_deviceTimer();
      }
      exchange();
    }
  }
  bool logged(const std::string& text) const {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
};

fleet::Bytes fcgOf(const config::ConfigImage& image) {
  const auto bytes = config::encodeFcg(image);
  return {bytes.begin(), bytes.end()};
}

fleet::Bytes firmware(std::uint32_t size) {
  test::Header h;
  h.size = size;
  const std::string file = test::firmwareBytes(h);
  return {file.begin(), file.end()};
}

TEST_F(FleetServerTest, EachModemsJobsRunInOrderAndEveryResultIsRecorded) {
  start();
  config::ConfigImage wanted = sim::defaultImage();
  wanted.block2[100] = 0x5A;
  config::sealBlock(wanted.block2, 2);
  const auto read = add(kImeiA, JobKind::Read);
  const auto write = add(kImeiA, JobKind::Write, fcgOf(wanted));
  const auto status = add(kImeiA, JobKind::Status);
  const auto restart = add(kImeiA, JobKind::Restart);
  const auto other = add(kImeiB, JobKind::Read);
  Peer& a = modem(kImeiA);
  Peer& b = modem(kImeiB);
  dial(a, "10.0.0.1");
  dial(b, "10.0.0.2");
  run(3000);

  for (const auto id : {read, write, status, restart, other}) {
    EXPECT_EQ(state(id), JobState::Done) << "job " << id;
  }
  // A's results in the order its jobs were added, each with its modem, peer and cost.
  std::vector<std::int64_t> order;
  for (const auto& r : results) {
    if (r.imei == kImeiA) {
      order.push_back(r.jobId);
      EXPECT_EQ(r.peer, "10.0.0.1");
      EXPECT_GT(r.bytes, 0U);
      EXPECT_EQ(r.server, "test-server");
    }
  }
  EXPECT_EQ(order, (std::vector<std::int64_t>{read, write, status, restart}));
  EXPECT_EQ(a.modem.image().block2[100], 0x5A);
  EXPECT_NE(store->results(write, std::nullopt).at(0).detail.find("verified"), std::string::npos);
  EXPECT_NE(store->results(status, std::nullopt).at(0).detail.find("firmware 2.0004.0012.01"), std::string::npos);
  // The read stored the configuration the modem held then, as a whole .fcg.
  const auto stored = store->configurations(kImeiA);
  ASSERT_EQ(stored.size(), 1U);
  EXPECT_EQ(store->configuration(stored[0].id)->fcg, fcgOf(sim::defaultImage()));
  EXPECT_EQ(store->configurations(kImeiB).size(), 1U);
  EXPECT_EQ(b.codes.front(), 0) << "identified first";
  const auto modems = store->modems(clock.epochSeconds(), 0);
  ASSERT_EQ(modems.size(), 2U);
  EXPECT_EQ(modems[0].peer, "10.0.0.1");
  EXPECT_EQ(modems[0].firmware, "2.0004.0012.01");
  EXPECT_TRUE(modems[0].connected);
}

TEST_F(FleetServerTest, CallersThatAreNoUsableModemAreClosedAndLogged) {
  options.allow = "10.0.0.0/8";
  start();
  struct Case {
    const char* what;
    std::function<void(sim::ModemSettings&)> settings;
    bool answers;
    const char* address;
    const char* logLine;
  };
  const Case cases[] = {
      {"silent", {}, false, "10.0.0.9", "gave no valid identification within 5 s"},
      {"bootloader", [](sim::ModemSettings& s) { s.startInBootloader = true; }, true, "10.0.0.9", "bootloader"},
      {"another device", [](sim::ModemSettings& s) { s.deviceType = 7; }, true, "10.0.0.9", "device of type 7"},
      {"a bad IMEI", [](sim::ModemSettings& s) { s.imei = "35693803564380"; }, true, "10.0.0.9", "IMEI"},
      {"outside the allow list", {}, true, "192.168.1.5", "refused 192.168.1.5: not in the allow list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    Peer& p = modem(kImeiA, c.settings);
    p.answers = c.answers;
    dial(p, c.address);
    run(6000);
    EXPECT_FALSE(p.connection->open);
    EXPECT_TRUE(logged(c.logLine)) << (log.empty() ? "" : log.back());
    EXPECT_EQ(server->connectionCount(), 0U);
    p.connection.reset();
  }
  EXPECT_TRUE(results.empty());
}

TEST_F(FleetServerTest, ConnectionsBeyondTheLimitsAreRefused) {
  options.maxConnections = 3;
  options.maxPerAddress = 2;
  start();
  auto a1 = tcp.connect("10.0.0.1");
  auto a2 = tcp.connect("10.0.0.1");
  auto a3 = tcp.connect("10.0.0.1");
  auto b1 = tcp.connect("10.0.0.2");
  auto c1 = tcp.connect("10.0.0.3");
  EXPECT_TRUE(a1->open && a2->open && b1->open);
  EXPECT_FALSE(a3->open);
  EXPECT_FALSE(c1->open);
  EXPECT_TRUE(logged("connections from this address"));
  EXPECT_TRUE(logged("already 3 connections"));
  // A place that comes free is taken again.
  a1->peerCloses();
  run(10);
  EXPECT_TRUE(tcp.connect("10.0.0.1")->open);
}

TEST_F(FleetServerTest, AJobAddedWhileItsModemIsConnectedRunsAtOnce) {
  start();
  Peer& a = modem(kImeiA);
  dial(a);
  run(2000);
  ASSERT_EQ(server->identifiedCount(), 1U);
  const auto id = add(kImeiA, JobKind::Status);
  run(1100);
  EXPECT_EQ(state(id), JobState::Done);
}

TEST_F(FleetServerTest, AFlashCutOffByTheConnectionResumesWhereTheModemStoppedAtItsNextCall) {
  start();
  const auto file = firmware(8000);
  const auto id = add(kImeiA, JobKind::Flash, file);
  Peer& a = modem(kImeiA);
  a.cutAfterBlocks = 6;
  dial(a);
  run(2000);
  ASSERT_EQ(a.offsets.size(), 6U);
  EXPECT_EQ(a.offsets.front(), 0U);
  auto job = store->job(id);
  EXPECT_EQ(job->state, JobState::Pending);
  EXPECT_GT(job->progress, 0U);
  EXPECT_EQ(job->attempts, 0) << "an interruption is no failed attempt";
  ASSERT_EQ(results.size(), 1U);
  EXPECT_EQ(results[0].outcome, "link-lost");

  a.offsets.clear();
  dial(a);
  run(3000);
  EXPECT_EQ(state(id), JobState::Done);
  ASSERT_FALSE(a.offsets.empty());
  EXPECT_EQ(a.offsets.front(), 6U * 512U) << "from the modem's resume offer (it took six blocks), not the first byte";
  EXPECT_EQ(a.modem.flashedFirmware(), file);
}

TEST_F(FleetServerTest, TheStoredPasswordIsGivenWhenTheModemAsksForIt) {
  start();
  struct Case {
    const char* imei;
    std::optional<int> stored;
    JobState expected;
    const char* outcome;
  };
  const Case cases[] = {
      {kImeiA, 4321, JobState::Done, "completed"},
      {kImeiB, 1111, JobState::Failed, "password-refused"},
      {"356938030000005", std::nullopt, JobState::Failed, "password-required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.imei);
    if (c.stored) {
      store->setPassword(c.imei, *c.stored);
    }
    const auto id = add(c.imei, JobKind::Read);
    Peer& p = modem(c.imei);
    p.modem.setReadPassword(4321, true);
    dial(p);
    run(3000);
    EXPECT_EQ(state(id), c.expected);
    EXPECT_EQ(store->results(id, std::nullopt).back().outcome, c.outcome);
  }
  for (const auto& line : log) {
    EXPECT_EQ(line.find("4321"), std::string::npos) << line;
    EXPECT_EQ(line.find("1111"), std::string::npos) << line;
  }
}

TEST_F(FleetServerTest, AFailedJobWithRetriesRunsAgainOnlyAtTheNextConnection) {
  start();
  const auto id = add(kImeiA, JobKind::Write, fcgOf(sim::defaultImage()), 1);
  const auto after = add(kImeiA, JobKind::Status);
  Peer& a = modem(kImeiA);
  a.modem.setConfigStatus(3);
  dial(a);
  run(4000);
  EXPECT_EQ(state(id), JobState::Pending);
  EXPECT_EQ(state(after), JobState::Done) << "later jobs do not wait for a retry";
  EXPECT_EQ(std::count(a.codes.begin(), a.codes.end(), 33), 1) << "not again on the same connection";
  EXPECT_EQ(store->job(id)->reason, "the modem refused it with status 3");

  a.modem.setConfigStatus(std::nullopt);
  hangUp(a);
  dial(a);
  run(3000);
  EXPECT_EQ(state(id), JobState::Done);
  EXPECT_EQ(store->job(id)->attempts, 2);
}

TEST_F(FleetServerTest, AModemThatDialsAgainReplacesItsStaleConnection) {
  start();
  Peer& a = modem(kImeiA);
  dial(a);
  run(1000);
  auto stale = a.connection;
  a.modem.endSession();
  dial(a);  // the old connection never told the server it ended
  run(1000);
  EXPECT_FALSE(stale->open);
  EXPECT_EQ(server->connectionCount(), 1U);
  EXPECT_TRUE(logged("dialled in again"));
}

// The server driven as the platform's driver drives it: its 10 ms timer sleeps as long as
// idleTicks allows and then delivers the ticks that passed, bytes wake it first; or, for
// comparison, a tick every 10 ms. Every reply comes `latencyMs` late, and a peer stops
// answering once it has been asked for a given block.
struct DrivenFleetTest : FleetServerTest {
  struct Sent {
    std::uint8_t code;
    std::uint8_t first;  // the first data byte (a block's index), 0 when none
    std::int64_t tick;   // the server's 10 ms tick it went out at
    bool operator==(const Sent&) const = default;
    friend void PrintTo(const Sent& s, std::ostream* os) {
      *os << "command " << static_cast<int>(s.code) << " (" << static_cast<int>(s.first) << ") at tick " << s.tick;
    }
  };
  struct Reply {
    std::int64_t atMs;
    Peer* peer;
    sim::Bytes bytes;
  };
  bool sleeping = false;
  int latencyMs = 120;
  std::int64_t tickedMs = 0;  // the server has had its 10 ms ticks up to here
  std::int64_t wakeMs = 0;    // when the sleeping driver's timer fires
  bool delivering = false;
  int wakes = 0;  // the 10 ms timer's wakes, or the ticks without a sleeping driver
  std::map<Peer*, std::vector<Sent>> sent;
  std::map<Peer*, int> silentFromBlock;  // asked for this block, the peer answers nothing more
  std::vector<Reply> replies;

  void startDriven() {
    start();
    server->setWakeHandler([this] { deliver(); });
    server->setRescheduleHandler([this] {
      if (!delivering) {
        wakeMs = tickedMs + 10LL * server->idleTicks();
      }
    });
  }
  // Every frame the server wrote since, stamped with the tick it went out at; the modem's
  // replies to it are queued.
  void collect() {
    for (auto& p : peers) {
      if (!p->connection) {
        continue;
      }
      auto frames = std::move(p->connection->writes);
      p->connection->writes.clear();
      for (const auto& frame : frames) {
        const auto [code, data] = parseWritten(frame);
        const std::uint8_t first = data.empty() ? 0 : data[0];
        sent[p.get()].push_back({code, first, tickedMs / 10});
        const auto silent = silentFromBlock.find(p.get());
        if (silent != silentFromBlock.end() && code == 32 && first >= silent->second) {
          p->answers = false;
        }
        if (!p->answers) {
          continue;
        }
        std::vector<sim::Bytes> out;
        p->modem.onCommand(code, data, simNow(), out);
        for (auto& reply : out) {
          replies.push_back({clock.monotonicMs() + latencyMs, p.get(), std::move(reply)});
        }
      }
    }
  }
  void deliver() {
    if (delivering) {
      return;
    }
    delivering = true;
    while (tickedMs + 10 <= clock.monotonicMs()) {
      tickedMs += 10;
      server->Timer1Timer();
      collect();
    }
    delivering = false;
    wakeMs = tickedMs + 10LL * server->idleTicks();
  }
  void run(int milliseconds) {
    for (int t = 10; t <= milliseconds; t += 10) {
      clock.advance(10);
      for (auto& p : peers) {
        p->modem.advance(simNow());
      }
      if (!sleeping || clock.monotonicMs() >= wakeMs) {
        ++wakes;
        deliver();
      }
      if (clock.monotonicMs() % 200 == 0) {
        server->TimerProgressTimer();
        collect();
      }
      if (clock.monotonicMs() % 1000 == 0) {
        server->Find_deviceTimer();
        collect();
      }
      std::vector<Reply> now;
      std::erase_if(replies, [&](Reply& r) {
        if (r.atMs > clock.monotonicMs()) {
          return false;
        }
        now.push_back(std::move(r));
        return true;
      });
      for (const auto& r : now) {
        if (r.peer->connection && r.peer->connection->open) {
          r.peer->connection->receive(r.bytes);
          collect();
        }
      }
    }
  }
  std::vector<Sent> sentOf(Peer& p, std::uint8_t code) {
    std::vector<Sent> out;
    std::copy_if(sent[&p].begin(), sent[&p].end(), std::back_inserter(out),
                 [code](const Sent& s) { return s.code == code; });
    return out;
  }
};

// A connection waiting for a reply is ticked only when its repeat is due or bytes come, yet
// its repeats and its time-out fall on the same ticks as when every tick reaches it: the
// ticks it missed are delivered first, so the reply that came does not shorten the wait
// for the request it caused. Run with a tick every 10 ms and with a driver that sleeps.
struct DrivenFleetModes : DrivenFleetTest, ::testing::WithParamInterface<bool> {};

TEST_P(DrivenFleetModes, RepeatsAndTimeOutsKeepTheirTicksWhenOnlyDueConnectionsAreTicked) {
  sleeping = GetParam();
  startDriven();
  const auto quietJob = add(kImeiA, JobKind::Read);
  const auto answeredJob = add(kImeiB, JobKind::Read);
  Peer& quiet = modem(kImeiA);
  Peer& answered = modem(kImeiB);
  silentFromBlock[&quiet] = 1;  // block 1 is read, block 2 is asked for and never answered
  dial(quiet, "10.0.0.1");
  collect();
  run(40);
  dial(answered, "10.0.0.2");
  collect();
  run(7000);
  EXPECT_EQ(state(answeredJob), JobState::Done);

  const auto reads = sentOf(quiet, 32);
  ASSERT_EQ(reads.size(), 4U) << "block 1 once, block 2 and its two repeats";
  const std::int64_t asked = reads[1].tick;
  EXPECT_EQ(reads[1], (Sent{32, 1, reads[0].tick + latencyMs / 10})) << "block 2 asked as block 1's reply came";
  EXPECT_EQ(reads[2], (Sent{32, 1, asked + link::Link::kRemoteAnswerTicks}));
  EXPECT_EQ(reads[3], (Sent{32, 1, asked + 2 * link::Link::kRemoteAnswerTicks}));
  const auto other = sentOf(answered, 32);
  ASSERT_EQ(other.size(), 2U) << "nothing sent again to the modem that answers";
  EXPECT_EQ(other[1].tick - other[0].tick, latencyMs / 10);
  EXPECT_EQ(server->idleTicks(), shell::TickRegistry::kMaxIdleTicks)
      << "nothing is due for a while: the driver may sleep a second";

  run(4000);
  EXPECT_EQ(state(quietJob), JobState::Failed);
  ASSERT_EQ(results.size(), 2U);
  EXPECT_EQ(results.back().outcome, "timed-out");
  // The operation's own time, 10 s from its start, counted at 200 ms.
  const std::int64_t started = reads[0].tick * 10;
  const std::int64_t ended = started + results.back().durationMs;
  EXPECT_EQ(ended, (started / 200 + 50) * 200);
  if (sleeping) {
    EXPECT_LT(wakes, 11000 / 10 / 5) << "the 10 ms timer slept most of the time";
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, DrivenFleetModes, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& mode) {
  return mode.param ? "DriverSleeps" : "EveryTick";
});

}  // namespace
}  // namespace qx
