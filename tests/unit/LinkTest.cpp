/*
 * Checks how a link frames commands, picks the route they take and decides which incoming frames
 * to pass on. The fixture joins the link to a fake serial port and a recording remote sender, so
 * sent frames end up in port.writes or remoteSent, and the codes of frames passed on collect in
 * dispatched. Replies are built by the fixture and fed in by hand, and time moves through calls of
 * tick10ms. Tests that start a new connection open the port and then reset the input, because the
 * reset drops requests that still wait.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Bytes.h"
#include "Fakes.h"
#include "link/Link.h"

using namespace qx;
using qx::test::asBytes;
using qx::test::concat;
using qx::test::hexBytes;

namespace {

struct LinkFixture : ::testing::Test {
  // The remote server's part: whether a modem dialled in.
  link::RemoteLinkState remoteState;
  test::FakeSerialPort port;
  link::Link link{port};
  std::vector<std::vector<std::uint8_t>> remoteSent;
  std::vector<int> dispatched;
  int writeErrors = 0;
  bool portFound = false;

  LinkFixture() {
    link.setRemoteState(&remoteState);
    // The lambda reads portFound at the moment the link asks, so a test can set the flag after
    // construction.
    link.setPortFound([this] { return portFound; });
    // The span does not own its bytes, so each frame is copied into an entry of its own. The
    // returned size tells the link that the whole frame went out.
    link.setRemoteSender([this](std::span<const std::uint8_t> b) {
      remoteSent.emplace_back(b.begin(), b.end());
      return static_cast<int>(b.size());
    });
    link.setFrameHandler([this](const link::FrameView& f) { dispatched.push_back(f.code); });
    link.setWriteErrorHandler([this] { ++writeErrors; });
  }

  static std::vector<std::uint8_t> reply(std::uint8_t code, std::vector<std::uint8_t> data) {
    // A frame takes its data plus 10 bytes. encodeReplyFrame fills this buffer first, and the
    // resize then cuts it to the length returned.
    std::vector<std::uint8_t> out(data.size() + 10);
    out.resize(link::encodeReplyFrame(code, data, out));
    return out;
  }
};

}  // namespace

TEST_F(LinkFixture, WithoutTransportEveryCommandIsDiscarded) {
  (void)port.open("COM3", {});
  // The port is open, but portFound is still false and no client is connected, so the command has
  // no route: it returns -1 without a write.
  EXPECT_EQ(link.SendCommand(0), -1);
  EXPECT_TRUE(port.writes.empty());
  EXPECT_TRUE(remoteSent.empty());
}

TEST_F(LinkFixture, SerialPortCarriesCommandsWhenTheModemPortIsFound) {
  portFound = true;
  (void)port.open("COM3", {});
  // One data byte makes 11 bytes: 4 of prefix, 2 of length with the low byte first, AA, the code
  // 34 (0x22), the data byte and 2 closing bytes. The length 3 counts AA, the code and the data.
  EXPECT_EQ(link.SendCommand(34, {0}), 11);
  ASSERT_EQ(port.writes.size(), 1U);
  EXPECT_EQ(port.writes[0], concat(asBytes("ZKV7"), hexBytes("03 00 AA 22 00 49 40")));
}

TEST_F(LinkFixture, RemoteClientTakesPrecedenceOverAnOpenSerialPort) {
  portFound = true;
  remoteState.client_connected = true;
  (void)port.open("COM3", {});
  link.SendCommand(0);
  EXPECT_TRUE(port.writes.empty());
  ASSERT_EQ(remoteSent.size(), 1U);
  EXPECT_EQ(remoteSent[0].size(), 10U);
}

TEST_F(LinkFixture, ClosedPortSendsNothingAndKeepsTheLink) {
  portFound = true;
  std::vector<std::string> trace;
  link.setTraceSink([&](const std::string& s) { trace.push_back(s); });
  // A closed port returns 0, unlike the -1 of a missing route or a failed write, and the unsent
  // command leaves no trace entry either.
  EXPECT_EQ(link.SendCommand(0), 0);
  EXPECT_EQ(writeErrors, 0);
  EXPECT_TRUE(trace.empty());
}

TEST_F(LinkFixture, WriteErrorClosesThePortAndReportsTheLostLink) {
  portFound = true;
  (void)port.open("COM3", {});
  port.failWrites = true;
  EXPECT_EQ(link.SendCommand(0), -1);
  EXPECT_FALSE(port.isOpen());
  EXPECT_EQ(writeErrors, 1);
}

TEST_F(LinkFixture, TraceShowsSentAndReceivedBytes) {
  portFound = true;
  (void)port.open("COM3", {});
  std::vector<std::string> trace;
  link.setTraceSink([&](const std::string& s) { trace.push_back(s); });
  link.SendCommand(0);
  link.Receive_analyse(hexBytes("0A FF"));
  // The direction mark and the bytes are separate entries. 0AFF is no frame, so received bytes are
  // traced as they come, whether or not they form a reply.
  EXPECT_EQ(trace, (std::vector<std::string>{">>", "5A4B56370200AA007F10", "<<", "0AFF"}));
}

TEST_F(LinkFixture, ReceivedFramesReachTheDispatcherOnlyWhileThePortIsOpen) {
  portFound = true;
  link.Receive_analyse(reply(4, {0}));
  EXPECT_TRUE(dispatched.empty());
  (void)port.open("COM3", {});
  link.SendCommand(4, {0});
  link.Receive_analyse(reply(4, {0}));
  EXPECT_EQ(dispatched, std::vector<int>{4});
}

TEST_F(LinkFixture, RemoteFramesReachTheDispatcherWhenTheyAnswer) {
  remoteState.client_connected = true;
  link.SendCommand(0);
  link.ReceiveRemote(reply(0, {1, 0, 0, 0, 10}));
  EXPECT_EQ(dispatched, std::vector<int>{0});
}

TEST_F(LinkFixture, QuietLinkGivesUpAFalseStartAndReadsWhatFollows) {
  portFound = true;
  (void)port.open("COM3", {});
  link.SendCommand(4, {0});
  // The false start announces 200 bytes, so the whole reply behind it is held as part of that
  // unfinished frame. Once kStaleTicks ticks pass without new bytes, the link drops the false
  // start and reads the held bytes again.
  link.Receive_analyse(concat(concat(asBytes("ZKV7"), {200, 0, 0x55}), reply(4, {0})));
  EXPECT_TRUE(dispatched.empty());
  for (int i = 0; i < link::Link::kStaleTicks - 1; ++i) {
    link.tick10ms();
  }
  EXPECT_TRUE(dispatched.empty());
  link.tick10ms();
  EXPECT_EQ(dispatched, std::vector<int>{4});
}

// Only bytes held for an unfinished frame make the quiet count due: a reply taken whole
// leaves the link with nothing to do at its 10 ms ticks.
TEST_F(LinkFixture, OnlyAPartlyReceivedFrameKeepsTheQuietCountDue) {
  portFound = true;
  (void)port.open("COM3", {});
  link.SendCommand(4, {0});
  const auto whole = reply(4, {0});
  link.Receive_analyse(std::vector<std::uint8_t>(whole.begin(), whole.begin() + 3));
  EXPECT_EQ(link.dueTicks(), link::Link::kStaleTicks);
  for (int i = 0; i < 10; ++i) {
    link.tick10ms();
  }
  EXPECT_EQ(link.dueTicks(), link::Link::kStaleTicks - 10);
  link.Receive_analyse(std::vector<std::uint8_t>(whole.begin() + 3, whole.end()));
  EXPECT_EQ(dispatched, std::vector<int>{4});
  EXPECT_EQ(link.dueTicks(), 0);
}

// Replies reach the dispatcher only when they answer a request still waiting on their
// side: leftovers of an earlier exchange are never acted on.
TEST_F(LinkFixture, RepliesAreTakenOnlyForTheRequestThatWaits) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> requests;
    std::pair<std::uint8_t, std::vector<std::uint8_t>> reply;
    bool taken;
  };
  // In a block reply the second data byte names the block: {0, 1, 0, 2} is block 1 and cannot
  // answer request 32 for block 0. A refusal such as {4} is too short to name one, so the code
  // alone decides.
  const Case cases[] = {
      {"the block asked for", {{32, {0}}}, {32, {0, 0, 0, 2}}, true},
      {"another block of the same request code", {{32, {0}}}, {32, {0, 1, 0, 2}}, false},
      {"a read reply while a write waits", {{33, {0, 0, 2}}}, {32, {0, 1, 0, 2}}, false},
      {"a refusal without its block answers the waiting block", {{33, {1, 0, 2}}}, {33, {4}}, true},
      {"a status nobody asked for", {{41, {1}}}, {34, {0}}, false},
      {"the status asked for", {{41, {1}}, {34, {0}}}, {34, {0}}, true},
      {"no request at all", {}, {0, {1, 0, 0, 0, 10}}, false},
      {"the modem's error reply is judged by the dispatcher", {{34, {0}}}, {255, {1}}, true},
  };
  portFound = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    (void)port.open("COM3", {});
    link.resetSerialInput();
    link.SendCommand(0);  // the first command of every connection
    // This answers command 0, so in the case without requests a second reply to code 0 finds
    // nothing waiting. Clearing dispatched afterwards leaves just the reply under test to count.
    link.Receive_analyse(reply(0, {1, 0, 0, 0, 10}));
    dispatched.clear();
    for (const auto& [code, data] : c.requests)
      link.SendCommand(code, data);
    link.Receive_analyse(reply(c.reply.first, c.reply.second));
    EXPECT_EQ(dispatched.size(), c.taken ? 1U : 0U);
  }
}

TEST_F(LinkFixture, EachRequestTakesOneReplyAndANewConnectionForgetsThemAll) {
  portFound = true;
  std::vector<std::string> trace;
  link.setTraceSink([&](const std::string& s) { trace.push_back(s); });
  (void)port.open("COM3", {});
  link.resetSerialInput();
  link.Receive_analyse(reply(32, {0, 1, 0, 2}));
  EXPECT_TRUE(dispatched.empty()) << "queued before the first command of this connection";
  link.SendCommand(32, {1});
  // Both copies arrive in one read. The first uses up the request; the second is noted as ignored,
  // which is why that text is the last trace entry.
  link.Receive_analyse(concat(reply(32, {0, 1, 0, 2}), reply(32, {0, 1, 0, 2})));
  EXPECT_EQ(dispatched.size(), 1U) << "a repeated reply answers nothing";
  EXPECT_EQ(trace.back(), "ignored reply 32: no such request waits");

  link.SendCommand(32, {1});
  (void)port.open("COM3", {});
  link.resetSerialInput();  // what opening the port does
  link.SendCommand(0);
  link.Receive_analyse(reply(32, {0, 1, 0, 2}));
  EXPECT_EQ(dispatched.size(), 1U) << "the request of the earlier connection is forgotten";
}

// A lost or damaged reply is made good by sending the request again, but only where that is
// harmless: never a restart, transparent mode or any flashing step.
TEST_F(LinkFixture, OnlyHarmlessRequestsAreSentAgainAndAtMostTwice) {
  struct Case {
    std::uint8_t code;
    std::vector<std::uint8_t> data;
    bool repeated;
  };
  const Case cases[] = {
      {32, {0}, true},
      {33, {1, 0, 2, 7, 7}, true},
      {34, {0}, true},
      {37, {0x34, 0x12}, true},
      {41, {1}, true},
      {0, {}, false},
      {4, {1}, false},
      {16, {}, false},
      {18, {0, 4, 0, 0}, false},
      {19, {0, 2, 1, 2}, false},
      {20, {0, 0, 0, 0, 2, 0, 9, 9}, false},
      {21, {}, false},
      {52, {1, 0x80, 0x25, 0, 0}, false},
      {209, {0, 0, 0, 0, 2, 0, 9, 9}, false},
  };
  portFound = true;
  for (const bool remote : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE((remote ? "GPRS, code " : "serial, code ") + std::to_string(c.code));
      remoteState.client_connected = remote;
      (void)port.open("COM3", {});
      link.resetSerialInput();
      link.resetRemoteInput();
      // The remote route has its own answer time, so the list of sent frames and the number of
      // ticks are both chosen for the route under test.
      auto& sent = remote ? remoteSent : port.writes;
      sent.clear();
      link.SendCommand(c.code, c.data);
      const int answer = remote ? link::Link::kRemoteAnswerTicks : link::Link::kAnswerTicks;
      for (int i = 0; i < answer - 1; ++i)
        link.tick10ms();
      EXPECT_EQ(sent.size(), 1U) << "before the answer time";
      // Together with the loop above this makes 5 * answer - 1 ticks, room for more than the two
      // permitted repeats. A repeatable request thus ends at 3 frames, the first and two repeats,
      // and nothing stays due.
      for (int i = 0; i < 4 * answer; ++i)
        link.tick10ms();
      ASSERT_EQ(sent.size(), c.repeated ? 3U : 1U);
      EXPECT_EQ(sent.back(), sent.front()) << "the same request again";
      EXPECT_EQ(link.dueTicks(), 0);
    }
  }
}

TEST_F(LinkFixture, AnAnsweredOrReplacedRequestIsNotSentAgainAndALateDuplicateIsIgnored) {
  portFound = true;
  std::vector<std::string> trace;
  link.setTraceSink([&](const std::string& s) { trace.push_back(s); });
  (void)port.open("COM3", {});
  link.resetSerialInput();
  link.SendCommand(32, {0});
  for (int i = 0; i < link::Link::kAnswerTicks; ++i)
    link.tick10ms();
  ASSERT_EQ(port.writes.size(), 2U);
  EXPECT_NE(std::find(trace.begin(), trace.end(), "no reply to request 32 in time: sent again (1 of 2)"), trace.end());
  // The first answer is taken whichever request it answers; the second answers nothing.
  link.Receive_analyse(reply(32, {0, 0, 0, 2}));
  link.Receive_analyse(reply(32, {0, 0, 0, 2}));
  EXPECT_EQ(dispatched.size(), 1U);
  for (int i = 0; i < 4 * link::Link::kAnswerTicks; ++i)
    link.tick10ms();
  EXPECT_EQ(port.writes.size(), 2U);

  // A poll that comes round again before the answer time replaces the one that waits.
  link.SendCommand(34, {0});
  // Half the answer time passes before the poll is sent again. If the first poll kept its own
  // count, it would run out within the next kAnswerTicks - 1 ticks and add a fifth write.
  for (int i = 0; i < link::Link::kAnswerTicks / 2; ++i)
    link.tick10ms();
  link.SendCommand(34, {0});
  for (int i = 0; i < link::Link::kAnswerTicks - 1; ++i)
    link.tick10ms();
  EXPECT_EQ(port.writes.size(), 4U);
  // A new connection forgets what waited on the old one.
  link.resetSerialInput();
  for (int i = 0; i < 4 * link::Link::kAnswerTicks; ++i)
    link.tick10ms();
  EXPECT_EQ(port.writes.size(), 4U);
}
