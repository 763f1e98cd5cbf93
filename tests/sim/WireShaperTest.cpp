/*
 * Checks when a WireShaper hands out the bytes of a reply and how it splits, damages or drops
 * them. Each test describes the line in WireFaults, builds a shaper from it with a seed, and sends
 * replies at a made-up moment. The bytes are then taken either at a chosen time or by drain, which
 * jumps from one due time to the next. Time is passed in as a value, so nothing here really waits.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "sim/WireShaper.h"

using namespace qx::sim;
using namespace std::chrono_literals;

namespace {

// A fixed moment in place of the real clock, so the expected times are the same in each run.
const TimePoint kShaperStart = TimePoint{} + 10s;

// The bytes count up from 0 and start again after 255, so a lost or swapped piece shows when the
// contents are compared.
Bytes replyOf(std::size_t size) {
  Bytes b(size);
  std::iota(b.begin(), b.end(), std::uint8_t{0});
  return b;
}

// Everything the shaper hands out, with the moments it became due.
struct Delivery {
  std::vector<TimePoint> times;
  std::vector<Bytes> pieces;
  [[nodiscard]] Bytes joined() const {
    Bytes all;
    for (const auto& p : pieces) {
      all.insert(all.end(), p.begin(), p.end());
    }
    return all;
  }
};

double millisecondsAfterStart(TimePoint t) {
  return std::chrono::duration<double, std::milli>(t - kShaperStart).count();
}

// Takes each piece exactly at its due time, until nextDue has nothing more to report. The loop
// ends only because takeDue removes what it returns.
Delivery drain(WireShaper& shaper) {
  Delivery d;
  while (auto due = shaper.nextDue()) {
    d.times.push_back(*due);
    d.pieces.push_back(shaper.takeDue(*due));
  }
  return d;
}

}  // namespace

TEST(WireShaper, PacedReplyTakesTenBitsPerByteAndTricklesInOrder) {
  WireFaults faults;
  faults.baud = 19200;
  WireShaper shaper(faults, 1);
  const Bytes reply = replyOf(96);  // 96 bytes at 1920 bytes/s: 50 ms on the wire
  ASSERT_TRUE(shaper.send(reply, kShaperStart));

  EXPECT_TRUE(shaper.takeDue(kShaperStart + 4ms).empty()) << "nothing is through before the first bytes are";
  const Delivery d = drain(shaper);
  EXPECT_EQ(d.joined(), reply);
  EXPECT_GT(d.pieces.size(), 5U) << "paced bytes come in several small pieces";
  EXPECT_NEAR(millisecondsAfterStart(d.times.back()), 50.0, 0.01);
}

TEST(WireShaper, SecondReplyWaitsForTheWireAndLatencyDelaysTheFirstByte) {
  WireFaults faults;
  faults.baud = 9600;
  faults.latency = 20ms;
  WireShaper shaper(faults, 1);
  shaper.send(replyOf(48), kShaperStart);  // 50 ms at 960 bytes/s
  shaper.send(replyOf(48), kShaperStart);
  const Delivery d = drain(shaper);
  EXPECT_GE(d.times.front(), kShaperStart + 20ms);
  // Both replies are sent at the same moment but share one wire: 20 ms latency, then 50 ms for
  // each. The latency counts once; without the wait for the wire the end would come at 70 ms.
  EXPECT_NEAR(millisecondsAfterStart(d.times.back()), 20.0 + 100.0, 0.01);
  EXPECT_EQ(d.joined().size(), 96U);
}

TEST(WireShaper, ChunkedReplyArrivesInRandomPiecesThatRepeatWithTheSeed) {
  WireFaults faults;
  faults.chunk = true;
  faults.chunkGap = 40ms;
  const Bytes reply = replyOf(525);  // a status reply's size
  std::vector<std::size_t> sizesFirst;
  // Each round builds a new shaper with seed 7. The first round keeps its piece sizes, and the
  // second must cut the same ones.
  for (int run = 0; run < 2; ++run) {
    WireShaper shaper(faults, 7);
    shaper.send(reply, kShaperStart);
    // A second, short reply sent at the same moment shows that the pieces of two replies do not
    // mix.
    shaper.send(replyOf(10), kShaperStart);
    const Delivery d = drain(shaper);
    Bytes expected = reply;
    const Bytes second = replyOf(10);
    expected.insert(expected.end(), second.begin(), second.end());
    ASSERT_EQ(d.joined(), expected) << "pieces keep the bytes and the order of the replies";
    ASSERT_GT(d.pieces.size(), 2U);
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < d.pieces.size(); ++i) {
      sizes.push_back(d.pieces[i].size());
      // The first piece has no predecessor to measure a gap from.
      if (i > 0) {
        EXPECT_LE(d.times[i] - d.times[i - 1], 40ms);
      }
    }
    if (run == 0) {
      sizesFirst = sizes;
    } else {
      EXPECT_EQ(sizes, sizesFirst) << "the same seed cuts the same pieces";
    }
  }
}

TEST(WireShaper, FullCorruptionFlipsOneBitPerByteAndFullDropSendsNothing) {
  WireFaults corrupt;
  // At a rate of 1.0 each byte is hit, so the check does not depend on the seed.
  corrupt.corruptRate = 1.0;
  WireShaper damaging(corrupt, 3);
  const Bytes reply = replyOf(64);
  damaging.send(reply, kShaperStart);
  const Bytes got = damaging.takeDue(kShaperStart);
  ASSERT_EQ(got.size(), reply.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    // XOR leaves only the changed bits set, so a count of 1 means exactly one bit was flipped.
    EXPECT_EQ(__builtin_popcount(static_cast<unsigned>(got[i] ^ reply[i])), 1) << "byte " << i;
  }

  WireFaults drop;
  drop.dropRate = 1.0;
  WireShaper dropping(drop, 3);
  // The caller learns of a dropped reply from the false result, and the shaper keeps nothing of it
  // to deliver later.
  EXPECT_FALSE(dropping.send(reply, kShaperStart));
  EXPECT_TRUE(dropping.idle());
}
