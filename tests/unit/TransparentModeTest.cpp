/*
 * Tests the request that puts a modem port into transparent mode, from the form's fields down to
 * the bytes sent and back to the message or result. The form tests type a rate and press the
 * button, then look at the command, the corrected field and the text shown. The last test calls
 * the operation directly and goes through the ways a request can end. A sent request occupies the
 * modem until it is answered, times out or loses its link, so a test that sends several has to
 * finish each before the next.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ModemFixture.h"
#include "base/Convert.h"
#include "link/Commands.h"
#include "link/ConfigExchange.h"

using namespace qx;
using test::ModemFixture;

namespace {

struct TransparentFixture : ModemFixture {
  TransparentFixture() {
    connect();
    // Drops the commands sent while connecting, so that the checks count just those of the
    // request.
    clearSent();
  }
  // Takes the user's way through the controls, so reading and correcting the typed rate is tested
  // as well.
  void open(int port, const std::string& baud) {
    form.comboBox("TransPort").setIndex(port);
    form.edit("TransBaud").setText(baud);
    form.button("OpenTransPort").click();
  }
};

}  // namespace

TEST_F(TransparentFixture, RateIsKeptWithinItsRangeWrittenBackAndSentLittleEndian) {
  struct Case {
    int port;
    const char* typed;
    const char* shown;
    std::vector<std::uint8_t> data;
  };
  // The first byte is the port, the next four the rate, low byte first: 115200 is 0x0001C200, sent
  // as 00 C2 01 00. Rates over 115200 are lowered to it; those under 9600, a negative one and an
  // empty field become 9600. 14400 lies between the two and passes unchanged.
  for (const Case& c :
       {Case{2, "250000", "115200", {0x02, 0x00, 0xC2, 0x01, 0x00}},
        Case{0, "1200", "9600", {0x00, 0x80, 0x25, 0x00, 0x00}}, Case{1, "", "9600", {0x01, 0x80, 0x25, 0x00, 0x00}},
        Case{4, "-38400", "9600", {0x04, 0x80, 0x25, 0x00, 0x00}},
        Case{3, "14400", "14400", {0x03, 0x40, 0x38, 0x00, 0x00}},
        Case{1, "115200", "115200", {0x01, 0x00, 0xC2, 0x01, 0x00}}}) {
    SCOPED_TRACE(c.typed);
    clearSent();
    open(c.port, c.typed);
    ASSERT_EQ(t.serial.writes.size(), 1U);
    EXPECT_EQ(lastSent().code, link::kCmdTransparent);
    EXPECT_EQ(lastSent().data, c.data);
    EXPECT_EQ(form.edit("TransBaud").text(), c.shown);
    // The request holds the modem until it answers.
    fromModem(link::kCmdTransparent, {0});
  }
}

TEST_F(TransparentFixture, RateThatIsNotANumberIsSaidAndNothingIsSent) {
  // Letters O in place of zeros, a number too large for 32 bits, and a leading blank. Unlike an
  // empty field these are not replaced by 9600: the text stays for the user to correct.
  for (const char* typed : {"96OO", "99999999999", " 9600"}) {
    SCOPED_TRACE(typed);
    open(0, typed);
    EXPECT_TRUE(t.serial.writes.empty());
    EXPECT_EQ(form.edit("TransBaud").text(), typed);
    EXPECT_EQ(shownMessage(), base::conversionErrorText(typed));
  }
}

TEST_F(TransparentFixture, ModemsAnswerIsShown) {
  open(0, "9600");
  // Apart from bringing up the message, this answer ends the first request; otherwise the second
  // would find the modem still held.
  fromModem(link::kCmdTransparent, {0});
  EXPECT_EQ(shownMessage(), "Message32");
  open(0, "9600");
  fromModem(link::kCmdTransparent, {2});
  EXPECT_EQ(shownMessage(), "Message27");
}

TEST(TransparentRemote, CommandGoesToTheRemoteModemWhileOneIsConnected) {
  test::TestApp t;
  t.app.search.startSearch();
  t.app.form.button("Button1").click();
  auto modem = t.tcpServer.connect("10.1.2.3");
  t.app.Find_deviceTimer();
  modem->receive(test::replyFrame(link::kCmdIdentify, {1, 0x23, 0, 0, 0x0A}));
  // The remote modem has identified itself by now. Clearing its writes leaves the button's command
  // as the only one counted.
  modem->writes.clear();
  t.app.form.edit("TransBaud").setText("57600");
  t.app.form.button("OpenTransPort").click();
  ASSERT_EQ(modem->writes.size(), 1U);
  EXPECT_EQ(test::decodeCommand(modem->writes[0]).code, link::kCmdTransparent);
  EXPECT_TRUE(t.serial.writes.empty());
}

// open() ends each request with one result: the modem's answer (completed or refused, with
// its status), no answer in the request's time, the link gone before the answer, a command
// that cannot be sent, or another operation holding the modem (then nothing is sent).
TEST_F(TransparentFixture, OpenEndsWithOneTypedResult) {
  using remote::TransparentOutcome;
  std::vector<remote::TransparentResult> results;
  app.transparent.finished.connect([&](const remote::TransparentResult& r) { results.push_back(r); });
  enum class Then { Answer0, Answer3, Silence, PortGone, WriteFails, ReadRuns };
  struct Case {
    Then then;
    TransparentOutcome outcome;
    std::uint8_t status;
    bool sent;
  };
  // Status carries the modem's own code when it answered, 0 or 3 here, and is 0 for every ending
  // without an answer.
  for (const Case& c : {Case{Then::Answer0, TransparentOutcome::Completed, 0, true},
                        Case{Then::Answer3, TransparentOutcome::Refused, 3, true},
                        Case{Then::Silence, TransparentOutcome::TimedOut, 0, true},
                        Case{Then::PortGone, TransparentOutcome::LinkLost, 0, true},
                        Case{Then::WriteFails, TransparentOutcome::LinkLost, 0, false},
                        Case{Then::ReadRuns, TransparentOutcome::Busy, 0, false}}) {
    SCOPED_TRACE(static_cast<int>(c.then));
    // The case in which the port vanishes leaves it closed, so the next one has to connect again.
    if (!t.serial.isOpen()) {
      connect();
    }
    // Set after connecting, whose own commands must still get through; it is reset at the end of
    // each pass for the same reason.
    t.serial.failWrites = c.then == Then::WriteFails;
    if (c.then == Then::ReadRuns) {
      // Started before the list of writes is cleared, so the read's command is not among those
      // examined below.
      app.exchange.ReadFromDevice();
    }
    clearSent();
    results.clear();
    // The rate is limited here too, without the form: 250000 must be reported as 115200, even when
    // nothing was sent.
    app.transparent.open(2, 250000);
    if (c.then == Then::Answer0 || c.then == Then::Answer3) {
      fromModem(link::kCmdTransparent, {c.status});
    } else if (c.then == Then::Silence) {
      for (int i = 0; i < link::ConfigExchange::kTransferTicks; ++i)
        app.TimerProgressTimer();
    } else if (c.then == Then::PortGone) {
      app.search.portVanished();
    }
    // Exactly one result, in the same pass: neither a missing nor a doubled notification goes
    // through.
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0].outcome, c.outcome);
    EXPECT_EQ(results[0].status, c.status);
    EXPECT_EQ(results[0].portIndex, 2);
    EXPECT_EQ(results[0].baud, 115200U) << "kept within its range";
    // Looks for this one command code, so other traffic on the port does not count as a sent
    // request.
    const bool sent = std::any_of(t.serial.writes.begin(), t.serial.writes.end(),
                                  [](const auto& w) { return test::decodeCommand(w).code == link::kCmdTransparent; });
    EXPECT_EQ(sent, c.sent);
    if (c.then == Then::ReadRuns) {
      EXPECT_TRUE(app.slot.busy()) << "the read keeps the modem";
      fromModem(32, {5, 0});
    } else {
      EXPECT_FALSE(app.slot.busy()) << "the request gives the modem back";
    }
    EXPECT_FALSE(app.transparent.waiting());
    t.serial.failWrites = false;
  }
}
