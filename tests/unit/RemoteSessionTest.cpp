#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ModemFixture.h"
#include "link/Commands.h"

using namespace qx;
using Outcome = remote::RemoteServer::SessionOutcome;

namespace {

// The server opened through listen() on the core over fakes, and the modem's end reported.
struct RemoteSession : test::CoreFixture {
  std::vector<remote::RemoteServer::SessionResult> ended;

  RemoteSession() {
    app.search.startSearch();
    app.remote.sessionEnded.connect([this](const remote::RemoteServer::SessionResult& r) { ended.push_back(r); });
  }
  // A modem from 10.1.2.3 that answered the identification, then reported its IMEI and
  // stayed `seconds`.
  std::shared_ptr<test::FakeTcpConnection> modemFor(int seconds) {
    EXPECT_EQ(app.remote.listen("", 12500, ""), remote::RemoteServer::OpenFailure::None);
    auto modem = t.tcpServer.connect("10.1.2.3");
    app.Find_deviceTimer();
    modem->receive(test::replyFrame(link::kCmdIdentify, {1, 0x23, 0, 0, 0x0A}));
    std::vector<std::uint8_t> record(64, 0);
    const std::string imei = "861234567890123";
    std::copy(imei.begin(), imei.end(), record.begin() + 2);
    std::vector<std::uint8_t> status = {0, static_cast<std::uint8_t>(record.size()), 0};
    status.insert(status.end(), record.begin(), record.end());
    // The poll asks for the log and the status; the modem answers both.
    const auto asked = [&modem] {
      return std::any_of(modem->writes.begin(), modem->writes.end(),
                         [](const auto& w) { return test::decodeCommand(w).code == link::kCmdStatus; });
    };
    for (int tick = 0; tick < 300 && !asked(); ++tick)
      app.Timer1Timer();
    modem->receive(test::replyFrame(link::kCmdLog, {0}));
    modem->receive(test::replyFrame(link::kCmdStatus, status));
    for (int s = 0; s < seconds; ++s)
      app.Find_deviceTimer();
    return modem;
  }
};

}  // namespace

// listen() refuses what cannot be opened and says why, without a word on the panel.
TEST_F(RemoteSession, ListenSaysWhyTheServerStaysClosed) {
  using Failure = remote::RemoteServer::OpenFailure;
  EXPECT_EQ(app.remote.listen("", 0, ""), Failure::PortInvalid);
  EXPECT_EQ(app.remote.listen("", 70000, ""), Failure::PortInvalid);
  EXPECT_EQ(app.remote.listen("", 12500, "10.0.0.0/8, nonsense"), Failure::AllowInvalid);
  EXPECT_EQ(app.remote.badAllowEntry(), "nonsense");
  t.tcpServer.refuseListen = true;
  EXPECT_EQ(app.remote.listen("", 12500, ""), Failure::ListenRefused);
  EXPECT_FALSE(app.remote.isOpen());
  EXPECT_EQ(shownMessage(), "");
  t.tcpServer.refuseListen = false;
  EXPECT_EQ(app.remote.listen("", 12500, "10.0.0.0/8"), Failure::None);
  EXPECT_TRUE(app.remote.isOpen());
  // Outside the allow list: refused at accept.
  auto stranger = t.tcpServer.connect("192.168.1.5");
  EXPECT_FALSE(stranger->open);
}

// A remote session ends with one result: who, the IMEI it reported, how it ended, how long.
TEST_F(RemoteSession, EndOfTheModemsSessionIsOneResult) {
  struct Case {
    int errorCode;  // -1: the server is stopped instead
    Outcome outcome;
  };
  for (const Case& c : {Case{0, Outcome::ModemClosed}, Case{platform::kConnectionResetByPeer, Outcome::ConnectionLost},
                        Case{-1, Outcome::ServerStopped}}) {
    SCOPED_TRACE(c.errorCode);
    ended.clear();
    auto modem = modemFor(7);
    EXPECT_TRUE(ended.empty());
    if (c.errorCode < 0) {
      form.button("Button1").click();
    } else {
      modem->peerCloses(c.errorCode);
    }
    ASSERT_EQ(ended.size(), 1U);
    EXPECT_EQ(ended[0].peer, "10.1.2.3");
    EXPECT_EQ(ended[0].imei, "861234567890123");
    EXPECT_EQ(ended[0].outcome, c.outcome);
    EXPECT_EQ(ended[0].errorCode, c.errorCode < 0 ? 0 : c.errorCode);
    EXPECT_EQ(ended[0].seconds, 7);
    // The server stops a second after the modem's end: no second result.
    app.Find_deviceTimer();
    EXPECT_FALSE(app.remote.isOpen());
    EXPECT_EQ(ended.size(), 1U);
  }
}
