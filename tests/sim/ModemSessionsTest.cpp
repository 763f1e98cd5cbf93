// Two modem sessions in one process, each with a simulated modem of its own behind a fake
// transport: one over a serial port, one over the connection of a modem that dialled in.
// Whatever runs on one must neither reach nor disturb the other.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "Bytes.h"
#include "Fakes.h"
#include "FirmwareBytes.h"
#include "ModemFixture.h"
#include "TempDir.h"
#include "firmware/FirmwareFile.h"
#include "session/ModemSession.h"
#include "sim/Modem.h"
#include "sim/StoredImage.h"

namespace qx {
namespace {

using test::decodeCommand;

// A simulated modem answering whatever one session sends it.
struct Peer {
  Peer(const std::string& imei, std::uint8_t fill, std::uint32_t seed)
      : modem(settingsFor(imei), imageFor(fill), seed, sim::SimClock::now()) {}

  static sim::ModemSettings settingsFor(const std::string& imei) {
    sim::ModemSettings s;
    s.imei = imei;
    s.diagnosticsPerMinute = 0;
    return s;
  }
  static config::ConfigImage imageFor(std::uint8_t fill) {
    config::ConfigImage image = sim::defaultImage();
    image.block2[100] = fill;
    return image;
  }

  // The commands sent since the last call, answered.
  std::vector<std::vector<std::uint8_t>> answer(std::vector<std::vector<std::uint8_t>>& sent) {
    std::vector<std::vector<std::uint8_t>> replies;
    for (const auto& frame : sent) {
      const auto command = decodeCommand(frame);
      codes.push_back(command.code);
      modem.onCommand(command.code, command.data, sim::SimClock::now(), replies);
    }
    sent.clear();
    return replies;
  }

  sim::Modem modem;
  std::vector<std::uint8_t> codes;  // every command it received
};

struct TwoSessions : ::testing::Test {
  test::TempDir dir;
  shell::Settings settings{dir / "config.ini", "localhost"};
  shell::TickRegistry ticks;

  // A: the serial port.
  test::FakeSerialPort portA;
  session::ModemSession a{portA, settings};
  Peer peerA{"356938035643809", 0xA1, 1};

  // B: a modem that dialled in; its session never opens a serial port.
  test::FakeSerialPort unusedPort;
  session::ModemSession b{unusedPort, settings};
  std::vector<std::vector<std::uint8_t>> sentToB;
  Peer peerB{"490154203237518", 0xB2, 2};

  std::vector<link::OperationResult> resultsA, resultsB;
  std::vector<firmware::FlashResult> flashesA, flashesB;

  TwoSessions() {
    (void)portA.open("ttyACM0", {});
    a.link.setPortFound([] { return true; });
    a.modemConnected = [] { return true; };
    b.serveConnection([this](std::span<const std::uint8_t> frame) {
      sentToB.emplace_back(frame.begin(), frame.end());
      return static_cast<int>(frame.size());
    });
    for (auto* s : {&a, &b}) {
      s->joinTicks(ticks);
    }
    a.exchange.finished.connect([this](const link::OperationResult& r) { resultsA.push_back(r); });
    b.exchange.finished.connect([this](const link::OperationResult& r) { resultsB.push_back(r); });
    a.flash.finished.connect([this](const firmware::FlashResult& r) { flashesA.push_back(r); });
    b.flash.finished.connect([this](const firmware::FlashResult& r) { flashesB.push_back(r); });
  }

  // Every command sent so far reaches its own modem, and the replies come back interleaved:
  // one of A's, one of B's, and so on.
  void exchangeBytes() {
    auto repliesA = peerA.answer(portA.writes);
    auto repliesB = peerB.answer(sentToB);
    for (std::size_t i = 0; i < std::max(repliesA.size(), repliesB.size()); ++i) {
      if (i < repliesA.size()) {
        a.link.Receive_analyse(repliesA[i]);
      }
      if (i < repliesB.size()) {
        b.received(repliesB[i]);
      }
    }
  }
  // One 10 ms tick for both, with what it sent answered; a 200 ms and a 1 s tick as they fall.
  void run(int tenMs) {
    for (int i = 1; i <= tenMs; ++i) {
      ticks.tick(shell::TickPeriod::Fast);
      exchangeBytes();
      if (i % 20 == 0) {
        ticks.tick(shell::TickPeriod::Progress);
      }
      if (i % 100 == 0) {
        ticks.tick(shell::TickPeriod::Second);
      }
      exchangeBytes();
    }
  }
};

TEST_F(TwoSessions, AReadOnOneAndAFlashOnTheOtherEachEndWithTheirOwnResult) {
  // Both poll first: each session's status names its own modem.
  run(1);
  EXPECT_EQ(a.status().imei(), "356938035643809");
  EXPECT_EQ(b.status().imei(), "490154203237518");

  const std::string fileBytes = test::firmwareBytes(test::Header{});
  auto checked =
      firmware::checkFirmware("fw.bin", std::vector<std::uint8_t>(fileBytes.begin(), fileBytes.end()), 10, false);
  ASSERT_TRUE(checked.file);
  a.exchange.ReadFromDevice();
  b.flash.start(*checked.file);
  EXPECT_TRUE(a.slot.busy());
  EXPECT_TRUE(b.slot.busy());
  // Each slot holds its own operation: another start on A is refused, B's flash goes on.
  a.flash.start(*checked.file);
  ASSERT_EQ(flashesA.size(), 1U);
  EXPECT_EQ(flashesA[0].outcome, firmware::FlashOutcome::Busy);

  run(300);

  ASSERT_EQ(resultsA.size(), 1U);
  EXPECT_EQ(resultsA[0].operation, link::DeviceOperation::Read);
  EXPECT_EQ(resultsA[0].outcome, link::Outcome::Completed);
  EXPECT_EQ(a.image.block2[100], 0xA1);
  EXPECT_EQ(b.image.block2[100], 0);  // B read nothing
  EXPECT_TRUE(resultsB.empty());

  ASSERT_EQ(flashesB.size(), 1U);
  EXPECT_EQ(flashesB[0].outcome, firmware::FlashOutcome::Completed);
  EXPECT_EQ(flashesB[0].bytesSent, fileBytes.size());
  EXPECT_EQ(peerB.modem.flashedFirmware(), std::vector<std::uint8_t>(fileBytes.begin(), fileBytes.end()));
  EXPECT_TRUE(peerA.modem.flashedFirmware().empty());
  EXPECT_FALSE(a.slot.busy());
  EXPECT_FALSE(b.slot.busy());

  // No crosstalk: A's modem saw no firmware block, B's no configuration read.
  for (const std::uint8_t code : peerA.codes) {
    EXPECT_NE(code, link::kCmdRemoteImageBlock);
  }
  for (const std::uint8_t code : peerB.codes) {
    EXPECT_NE(code, link::kCmdReadBlock);
  }
  // The poll went on for both: more than the first request each.
  const auto count = [](const std::vector<std::uint8_t>& codes, std::uint8_t code) {
    return std::count(codes.begin(), codes.end(), code);
  };
  EXPECT_GT(count(peerA.codes, link::kCmdStatus), 1);
  EXPECT_GE(count(peerB.codes, link::kCmdStatus), 1);
}

// The end of one session's connection ends what runs on it, at once, and leaves the other
// session's operation alone.
TEST_F(TwoSessions, AConnectionThatEndsEndsOnlyItsOwnOperation) {
  a.exchange.ReadFromDevice();
  b.exchange.ReadFromDevice();
  b.connectionLost();
  ASSERT_EQ(resultsB.size(), 1U);
  EXPECT_EQ(resultsB[0].outcome, link::Outcome::LinkLost);
  EXPECT_TRUE(resultsA.empty());
  run(100);
  ASSERT_EQ(resultsA.size(), 1U);
  EXPECT_EQ(resultsA[0].outcome, link::Outcome::Completed);
  EXPECT_EQ(resultsB.size(), 1U);
}

}  // namespace
}  // namespace qx
