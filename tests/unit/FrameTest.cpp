/*
 * Pins down the link's frame format from both ends: the CRC-16, the builder that encodes commands,
 * and the reassembler that cuts a byte stream back into frames. A frame is the magic ZKV7, a
 * two-byte length with the low byte first, marker, code, data and a two-byte CRC, so n data bytes
 * make n + 10. The reassembler tests encode replies, feed them to ScanFrames in chosen pieces and
 * compare what the handler received. Bytes held between calls show in pendingBytes, and
 * giveUpPending ends the wait for a frame that does not complete.
 */
#include <gtest/gtest.h>

#include "Bytes.h"
#include "base/Crc16.h"
#include "link/Frame.h"
#include "link/FrameReassembler.h"

using namespace qx;
using namespace qx::link;
using qx::test::asBytes;
using qx::test::concat;
using qx::test::hexBytes;

TEST(Crc16, MatchesCatalogueCheckAndTable) {
  // The usual check string of CRC catalogues: 0x4B37 is the CRC-16/MODBUS result, and 0xC0C1 is
  // the table entry that its reflected polynomial 0xA001 gives for index 1.
  const auto check = asBytes("123456789");
  EXPECT_EQ(base::Crc16(check), 0x4B37);
  EXPECT_EQ(base::crc16Table()[1], 0xC0C1);
  EXPECT_EQ(base::crc16Table()[0], 0x0000);
  // No input leaves the start value 0xFFFF as it is.
  EXPECT_EQ(base::Crc16(std::span<const std::uint8_t>{}), 0xFFFF);
}

struct CommandCase {
  std::uint8_t code;
  std::vector<std::uint8_t> data;
  std::string afterMagic;  // expected bytes after "ZKV7"
};

TEST(CommandFrameBuilder, BuildsTheWorkedExamplesByteForByte) {
  // The length counts marker, code and data, not the magic, itself or the CRC: code 34 with one
  // data byte has 03 00 for AA 22 00, and 49 40 is the CRC.
  const std::vector<CommandCase> cases = {
      {0, {}, "02 00 AA 00 7F 10"},
      {34, {0}, "03 00 AA 22 00 49 40"},
      {41, {1}, "03 00 AA 29 01 8F B0"},
      {4, {0}, "03 00 AA 04 00 53 20"},
  };
  for (const auto& c : cases) {
    CommandFrameBuilder builder;
    const auto frame = builder.build(c.code, c.data);
    const auto expected = concat(asBytes("ZKV7"), hexBytes(c.afterMagic));
    EXPECT_EQ(std::vector<std::uint8_t>(frame.begin(), frame.end()), expected) << "code " << int(c.code);
  }
}

TEST(CommandFrameBuilder, AddsFillerByteWhenLengthIsMultipleOfEight) {
  // n + 10 divisible by 8 takes one more byte: n = 6, 14, 22, 1030.
  for (std::size_t n : {0U, 5U, 6U, 7U, 14U, 22U, 1030U}) {
    CommandFrameBuilder builder;
    const std::vector<std::uint8_t> data(n, 0x11);
    const auto frame = builder.build(0x20, data);
    // n = 6 would give 16 bytes and so becomes 17, which n = 7 reaches without a filler: the frame
    // size alone does not tell how much data there is.
    const std::size_t expected = (n + 10) % 8 == 0 ? n + 11 : n + 10;
    EXPECT_EQ(frame.size(), expected) << "n = " << n;
  }
}

TEST(CommandFrameBuilder, FillerIsWhatALongerEarlierFrameLeftInTheBuffer) {
  CommandFrameBuilder builder;
  const std::vector<std::uint8_t> longData(40, 0x5A);
  (void)builder.build(0x21, longData);
  const std::vector<std::uint8_t> six(6, 0x01);
  const auto frame = builder.build(0x21, six);
  ASSERT_EQ(frame.size(), 17U);
  // Data begins at offset 8, so the earlier 40-byte command put its data byte 8 at offset 16. The
  // six-byte command ends at offset 15 and leaves that 0x5A in place as its filler.
  EXPECT_EQ(frame[16], 0x5A);

  CommandFrameBuilder fresh;
  EXPECT_EQ(fresh.build(0x21, six)[16], 0x00);
}

TEST(BytesToHex, UpperCaseWithoutSeparators) {
  EXPECT_EQ(BytesToHex(hexBytes("0A FF")), "0AFF");
  EXPECT_EQ(BytesToHex({}), "");
}

namespace {

std::vector<std::uint8_t> reply(std::uint8_t code, std::vector<std::uint8_t> data) {
  // Room for n data bytes plus the 10 of framing; the result is then cut to the size the encoder
  // reports.
  std::vector<std::uint8_t> out(data.size() + 10);
  out.resize(encodeReplyFrame(code, data, out));
  return out;
}

// Records each dispatched frame as code and copied data, so the checks do not depend on the buffer
// behind the FrameView. The handler captures this, so the Collector has to stay in place while the
// handler is in use.
struct Collector {
  std::vector<std::pair<int, std::vector<std::uint8_t>>> frames;
  FrameReassembler::FrameHandler handler() {
    return [this](const FrameView& f) {
      frames.emplace_back(f.code, std::vector<std::uint8_t>(f.data.begin(), f.data.end()));
    };
  }
};

}  // namespace

TEST(FrameReassembler, JoinsAFrameSplitAtEveryByteBoundary) {
  const auto frame = reply(34, {0, 3, 0, 'a', 'b', 'c'});
  // The first and last cuts pass an empty span in one of the two calls, which must neither lose
  // the frame nor dispatch it twice.
  for (std::size_t cut = 0; cut <= frame.size(); ++cut) {
    FrameReassembler r(kReplyMarker);
    Collector c;
    r.ScanFrames(std::span(frame).first(cut), c.handler());
    r.ScanFrames(std::span(frame).subspan(cut), c.handler());
    ASSERT_EQ(c.frames.size(), 1U) << "cut at " << cut;
    EXPECT_EQ(c.frames[0].first, 34);
    EXPECT_EQ(c.frames[0].second, (std::vector<std::uint8_t>{0, 3, 0, 'a', 'b', 'c'}));
    EXPECT_EQ(r.pendingBytes(), 0U);
  }
}

TEST(FrameReassembler, DispatchesFramesOneByteAtATime) {
  const auto stream = concat(reply(0, {1, 0x21, 0, 0, 10}), reply(41, {2, 7, 8}));
  FrameReassembler r(kReplyMarker);
  Collector c;
  for (std::uint8_t b : stream) {
    // The span covers the loop's own copy of the byte, which is gone after this pass, so the
    // reassembler has to keep the bytes of an unfinished frame itself.
    r.ScanFrames(std::span(&b, 1), c.handler());
  }
  ASSERT_EQ(c.frames.size(), 2U);
  EXPECT_EQ(c.frames[0].first, 0);
  EXPECT_EQ(c.frames[1].first, 41);
}

TEST(FrameReassembler, FindsFramesBehindGarbageAndFalseStarts) {
  const auto good = reply(4, {0});
  const std::vector<std::vector<std::uint8_t>> prefixes = {
      {},
      asBytes("Z"),
      asBytes("ZK"),
      asBytes("ZKV"),
      asBytes("ZZKV"),  // the byte that breaks a partial match starts the real magic
      asBytes("\x01\x02garbageZK\xff"),
      concat(asBytes("ZKV7"), {0xFF, 0xFF}),  // a length no frame has
  };
  for (const auto& prefix : prefixes) {
    FrameReassembler r(kReplyMarker);
    Collector c;
    r.ScanFrames(concat(prefix, good), c.handler());
    // The impossible length 0xFFFF must be dropped at once: waiting for that many bytes would
    // swallow the good frame behind it.
    ASSERT_EQ(c.frames.size(), 1U) << "prefix size " << prefix.size();
    EXPECT_EQ(c.frames[0].first, 4);
  }
}

TEST(FrameReassembler, IgnoresBadCrcAndWrongMarker) {
  auto badCrc = reply(4, {0});
  // Offset 8 follows magic (4), length (2), marker and code, so the header stays valid and only
  // the CRC check can reject the frame.
  badCrc[8] ^= 0x01;  // one bit of the data
  auto command = reply(4, {0});
  CommandFrameBuilder builder;
  const auto cmd = builder.build(4, std::vector<std::uint8_t>{0});  // marker 0xAA
  for (const auto& bytes : {badCrc, std::vector<std::uint8_t>(cmd.begin(), cmd.end())}) {
    FrameReassembler r(kReplyMarker);
    Collector c;
    r.ScanFrames(bytes, c.handler());
    EXPECT_TRUE(c.frames.empty());
    EXPECT_EQ(r.pendingBytes(), 0U) << "a rejected frame is not held";
  }
}

TEST(FrameReassembler, TwoFramesInOneReadInOrderAndMagicInsideDataIsNotAFrame) {
  // The first frame's data holds a complete frame of its own; it must not be dispatched.
  const auto inner = reply(99, {1, 2});
  const auto outer = reply(32, inner);
  const auto second = reply(41, {0});
  FrameReassembler r(kReplyMarker);
  Collector c;
  r.ScanFrames(concat(outer, second), c.handler());
  // The inner frame, code 99, is valid on its own. It stays unseen because scanning resumes behind
  // the whole outer frame, not behind its magic.
  ASSERT_EQ(c.frames.size(), 2U);
  EXPECT_EQ(c.frames[0].first, 32);
  EXPECT_EQ(c.frames[1].first, 41);
}

TEST(FrameReassembler, WaitsForARemainderThenGivesUpAFalseStart) {
  // A false start announces 100 bytes; a real frame follows before they have arrived.
  auto falseStart = concat(asBytes("ZKV7"), {100, 0, 0x55, 1, 2, 3});
  const auto good = reply(4, {0});
  FrameReassembler r(kReplyMarker);
  Collector c;
  // A length of 100 means 108 bytes in all, but only 21 are here: 10 of the false start and 11 of
  // the good frame, which so far counts as the false start's data.
  r.ScanFrames(concat(falseStart, good), c.handler());
  EXPECT_TRUE(c.frames.empty());
  EXPECT_GT(r.pendingBytes(), 0U);
  // Giving up drops the false start and scans the held bytes again, which brings out the good
  // frame.
  r.giveUpPending(c.handler());
  ASSERT_EQ(c.frames.size(), 1U);
  EXPECT_EQ(c.frames[0].first, 4);
}

TEST(FrameReassembler, BytesArrivingInsideAHandlerAreScannedAfterIt) {
  FrameReassembler r(kReplyMarker);
  std::vector<int> order;
  const auto second = reply(41, {0});
  // The type is spelled out because the lambda passes itself on by name, which auto would not
  // allow in its own initializer.
  FrameReassembler::FrameHandler handler = [&](const FrameView& f) {
    order.push_back(f.code);
    if (f.code == 4) {
      r.ScanFrames(second, handler);
      // The -1 marks the return of the nested ScanFrames. It comes before 41, so the nested call
      // only queues its bytes; direct recursion would give 4, 41, -1.
      order.push_back(-1);
    }
  };
  r.ScanFrames(reply(4, {0}), handler);
  EXPECT_EQ(order, (std::vector<int>{4, -1, 41}));
}

TEST(FrameReassembler, LargeBurstIsProcessedWithoutLoss) {
  std::vector<std::uint8_t> stream;
  for (int i = 0; i < 200; ++i) {
    // Each frame takes 525 bytes, so 105000 arrive in a single call; the fill byte is the frame's
    // index, which lets the last check tell frame 199 from the others.
    stream = concat(stream, reply(34, std::vector<std::uint8_t>(515, static_cast<std::uint8_t>(i))));
  }
  FrameReassembler r(kReplyMarker);
  Collector c;
  r.ScanFrames(stream, c.handler());
  ASSERT_EQ(c.frames.size(), 200U);
  EXPECT_EQ(c.frames[199].second[0], 199);
}
