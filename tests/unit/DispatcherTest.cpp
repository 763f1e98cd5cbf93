#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "ModemFixture.h"
#include "base/Cp1251.h"

using namespace qx;
using test::ModemFixture;

namespace {

struct DispatcherFixture : ModemFixture {
  DispatcherFixture() {
    t.dir.write("lang_qx40.lng", base::utf8ToCp1251("[Messages]\r\n"
                                                    "M16=Неизвестная команда %d//\\ Unknown command %d\r\n")
                                     .bytes);
    connect();
    clearSent();
  }
  // The modem's frames as the link hands them on: these cases are about what the
  // dispatcher does with a reply, whichever request it answers (the link's matching of
  // replies to requests has its own tests).
  void fromModem(std::uint8_t code, const std::vector<std::uint8_t>& data) {
    const auto frame = test::replyFrame(code, data);
    app.dispatcher.Read_Data(
        link::FrameView{link::kReplyMarker, code, std::span(frame).subspan(8, data.size()), frame});
  }
  // A status reply whose record carries this IMEI.
  void statusWithImei(const std::string& imei) {
    std::vector<std::uint8_t> d = {0, 18, 0};
    std::vector<std::uint8_t> record(18, 0);
    std::copy(imei.begin(), imei.end(), record.begin() + 2);
    d.insert(d.end(), record.begin(), record.end());
    fromModem(34, d);
  }
  static std::vector<std::uint8_t> blockReply(std::uint8_t index, std::uint16_t length, std::size_t bytes,
                                              std::uint8_t fill) {
    std::vector<std::uint8_t> d = {0, index, static_cast<std::uint8_t>(length & 0xFF),
                                   static_cast<std::uint8_t>(length >> 8)};
    d.insert(d.end(), bytes, fill);
    return d;
  }
};

}  // namespace

TEST_F(DispatcherFixture, PollSendsLogThenStatusEveryFiftyTicks) {
  timer1(1);
  EXPECT_EQ(sentCodes(), (std::vector<std::uint8_t>{41, 34}));
  EXPECT_EQ(test::decodeCommand(t.serial.writes[0]).data, std::vector<std::uint8_t>{1});
  EXPECT_EQ(test::decodeCommand(t.serial.writes[1]).data, std::vector<std::uint8_t>{0});
  clearSent();
  timer1(49);
  EXPECT_TRUE(t.serial.writes.empty());
  timer1(1);
  EXPECT_EQ(sentCodes(), (std::vector<std::uint8_t>{41, 34}));
}

TEST_F(DispatcherFixture, RemotePollRunsEvery244TicksAndWaitsForAPendingTransfer) {
  connectRemote();
  timer1(1);
  EXPECT_EQ(sentCodes(), (std::vector<std::uint8_t>{41, 34}));
  clearSent();
  timer1(243);
  // No new poll starts before 244 ticks (and the unanswered one is asked again only after 3 s).
  EXPECT_TRUE(sentCodes().empty());
  app.exchange.ReadFromDevice();  // a remote transfer under way
  clearSent();
  timer1(10);
  EXPECT_TRUE(sentCodes().empty()) << "the poll waits with its countdown at 0";
  fromModem(32, {5, 0});  // the modem ends the read
  timer1(1);
  EXPECT_EQ(sentCodes(), (std::vector<std::uint8_t>{41, 34}));
}

TEST_F(DispatcherFixture, SerialPollWaitsForATransferAndGoesOutOnTheTickAfterIt) {
  // Each operation holds the link from its first request to its result; the replies that
  // end it, in order.
  struct Case {
    const char* what;
    std::function<void()> start;
    std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> replies;
  } cases[] = {
      {"read",
       [&] { app.exchange.ReadFromDevice(); },
       {{32, blockReply(0, 512, 512, 1)}, {32, blockReply(1, 512, 512, 2)}}},
      {"write with its read-back",
       [&] { app.exchange.writeBlocks(config::ConfigImage{}); },
       {{33, {0, 0}}, {33, {0, 1}}, {32, blockReply(0, 512, 512, 0)}, {32, blockReply(1, 512, 512, 0)}}},
      {"comparison read",
       [&] { app.exchange.compareRead(); },
       {{32, blockReply(0, 512, 512, 1)}, {32, blockReply(1, 512, 512, 2)}}},
  };
  for (const auto& c : cases) {
    c.start();
    clearSent();
    for (const auto& [code, reply] : c.replies) {
      timer1(60);
      for (const auto sent : sentCodes()) {
        EXPECT_TRUE(sent != 34 && sent != 41) << c.what << ": no status or log request while it transfers";
      }
      fromModem(code, reply);
    }
    EXPECT_FALSE(app.exchange.transferring()) << c.what;
    clearSent();
    timer1(1);
    EXPECT_EQ(sentCodes(), (std::vector<std::uint8_t>{41, 34})) << c.what << ": the poll resumes at once";
    // Answered through the link, so that no repeat of them follows.
    ModemFixture::fromModem(41, {0});
    ModemFixture::fromModem(34, {1});
  }
}

TEST_F(DispatcherFixture, SerialPollWaitsForAFlash) {
  bool flashing = true;
  app.poll.flashing = [&] { return flashing; };
  timer1(200);
  EXPECT_TRUE(sentCodes().empty());
  flashing = false;
  timer1(1);
  EXPECT_EQ(sentCodes(), (std::vector<std::uint8_t>{41, 34}));
}

TEST_F(DispatcherFixture, PasswordAskedBeforeAnyStatusFetchesTheImeiForTheStoredPassword) {
  // A transfer started at once on connecting: no status has come, the poll waits.
  t.dir.write("config.ini", "[Passes]\r\n861234567890123=1234\r\n");
  app.exchange.ReadFromDevice();
  clearSent();
  fromModem(32, {4, 0});
  EXPECT_EQ(sentCodes(), (std::vector<std::uint8_t>{34})) << "the status, for the IMEI";
  EXPECT_FALSE(app.messages.shown() && app.messages.page() == shell::kMessagePagePassword);
  clearSent();
  statusWithImei("861234567890123");
  EXPECT_EQ(sentCodes(), (std::vector<std::uint8_t>{37}));
  EXPECT_EQ(lastSent().data, (std::vector<std::uint8_t>{0xD2, 0x04}));

  // A status that brings no IMEI leaves the user to be asked, once.
  fromModem(37, {1});
  statusWithImei("");  // a modem that reports none
  app.exchange.ReadFromDevice();
  clearSent();
  fromModem(32, {4, 0});
  EXPECT_EQ(sentCodes(), (std::vector<std::uint8_t>{34}));
  statusWithImei("");
  EXPECT_EQ(sentCodes(), (std::vector<std::uint8_t>{34}));
  EXPECT_EQ(app.messages.page(), shell::kMessagePagePassword);

  // Without a stored password anywhere, no IMEI would help: the user is asked at once.
  t.dir.write("config.ini", "");
  app.exchange.ReadFromDevice();
  clearSent();
  fromModem(32, {4, 0});
  EXPECT_TRUE(sentCodes().empty());
  EXPECT_EQ(app.messages.page(), shell::kMessagePagePassword);
}

TEST_F(DispatcherFixture, NoPollWhileNoModemIsConnected) {
  app.search.ClosePortConnection();
  timer1(200);
  EXPECT_TRUE(t.serial.writes.empty());
}

// The answers to a flash's steps and to transparent mode are shown by their procedures,
// while one waits for them (FlashingTest, TransparentModeTest).
TEST_F(DispatcherFixture, RepliesShowTheirTexts) {
  struct Case {
    std::uint8_t code;
    std::vector<std::uint8_t> data;
    std::string shown;  // empty: nothing shown
  } cases[] = {
      {99, {0}, "Неизвестная команда 99"},
      {255, {254}, ""},
      {255, {12}, "Error: 12"},
      {255, {7}, "Message66"},
      {4, {0}, "Message26"},
      {4, {3}, ""},
      {209, {0}, ""},
      {35, {0}, ""},
      {160, {1, 2}, ""},
      {34, {1}, ""},
      {33, {9, 0}, "Message67"},
      {32, {200, 0}, "Error: 200"},
  };
  for (const auto& c : cases) {
    app.messages.OKMESClick();
    fromModem(c.code, c.data);
    EXPECT_EQ(shownMessage(), c.shown) << "reply " << int(c.code);
  }
}

TEST_F(DispatcherFixture, UnknownReplyWithAFaultyFormatIsReportedNotShown) {
  t.dir.write("lang_qx40.lng", "[Messages]\r\nM16=Unknown %s\r\n");
  fromModem(99, {0});
  EXPECT_EQ(shownMessage(), "");
  EXPECT_EQ(t.dialogs.errors.size(), 1U);
}

TEST_F(DispatcherFixture, StatusWithAnErrorLeavesThePageUnchanged) {
  app.form.label("LNumber").setCaption("before");
  fromModem(34, {1, 2, 0, 7, 0});
  EXPECT_EQ(app.form.label("LNumber").caption(), "before");
  fromModem(34, {0, 2, 0, 7, 0});
  EXPECT_EQ(app.form.label("LNumber").caption(), "7");
}

TEST_F(DispatcherFixture, StatusLongerThanTheRecordOrThanTheFrameUsesWhatFits) {
  std::vector<std::uint8_t> d = {0, 0x58, 0x02};  // 600
  d.insert(d.end(), 600, 0x11);
  fromModem(34, d);
  EXPECT_EQ(app.monitor.status_record().bytes[511], 0x11);
  fromModem(34, {0, 0x00, 0x02, 0x22, 0x22});  // promises 512, holds 2
  EXPECT_EQ(app.monitor.status_record().bytes[1], 0x22);
  EXPECT_EQ(app.monitor.status_record().bytes[2], 0x11);
}

TEST_F(DispatcherFixture, LogReplyDecodesEachCodeButZero) {
  fromModem(41, {3, 5, 0, 7});
  const auto& lines = app.form.memo("LOG_memo").lines();
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0], "10:20:30 - Code5");
  EXPECT_EQ(lines[1], "10:20:30 - Code7");
  fromModem(41, {0});
  fromModem(41, {9, 1});  // promises 9 codes, holds 1
  EXPECT_EQ(app.form.memo("LOG_memo").lines().size(), 3U);
}

TEST_F(DispatcherFixture, ConfigurationReadTakesBothBlocksByTheLengthRule) {
  int decoded1 = 0;
  int decoded2 = 0;
  app.exchange.hooks.Read_config = [&] { ++decoded1; };
  app.exchange.hooks.Read_config2 = [&] { ++decoded2; };
  app.image.block1.fill(0xEE);
  fromModem(32, blockReply(0, 300, 300, 0x11));
  EXPECT_EQ(app.image.block1[299], 0x11);
  EXPECT_EQ(app.image.block1[300], 0xEE) << "bytes beyond the length keep their content";
  EXPECT_EQ(decoded1, 1);
  EXPECT_NE(shownMessage(), "Message6") << "the read is said once both blocks are in";
  EXPECT_EQ(lastSent().code, 32);
  EXPECT_EQ(lastSent().data, std::vector<std::uint8_t>{1});
  EXPECT_EQ(page(), shell::kPageSettings);

  fromModem(32, blockReply(0, 600, 600, 0x22));
  EXPECT_EQ(shownMessage(), "Message5");
  EXPECT_EQ(app.image.block1[511], 0x22);

  app.messages.ShowProgress(15, "reading");
  fromModem(32, blockReply(1, 512, 100, 0x33));  // promises 512, the frame holds 100
  EXPECT_EQ(app.image.block2[99], 0x33);
  EXPECT_EQ(app.image.block2[100], 0x00);
  EXPECT_EQ(decoded2, 1);
  EXPECT_EQ(app.messages.progress_ticks(), 0);
  EXPECT_EQ(shownMessage(), "Message6");
  EXPECT_TRUE(app.exchange.modbus_table_known());

  fromModem(32, blockReply(7, 4, 4, 0));
  EXPECT_EQ(shownMessage(), "Message13");
}

TEST_F(DispatcherFixture, ConfigurationWriteSendsBlockTwoAfterBlockOne) {
  app.exchange.verifyWrites = false;  // the read-back has its own cases
  config::ConfigImage blocks;
  blocks.block2.fill(0x5A);
  app.exchange.writeBlocks(blocks);
  EXPECT_EQ(lastSent().data[0], 0);
  // Whatever reaches the image meanwhile, block 2 is the one the write began with.
  app.image.block2.fill(0x11);
  fromModem(33, {0, 0});
  const auto sent = lastSent();
  EXPECT_EQ(sent.code, 33);
  ASSERT_EQ(sent.data.size(), 515U);
  EXPECT_EQ(sent.data[0], 1);
  EXPECT_EQ(sent.data[1], 0x00);
  EXPECT_EQ(sent.data[2], 0x02);
  EXPECT_EQ(sent.data[514], 0x5A);
  fromModem(33, {0, 1});
  EXPECT_EQ(shownMessage(), "Message7");
  EXPECT_TRUE(app.exchange.modbus_table_known());
  fromModem(33, {5, 0});
  EXPECT_EQ(shownMessage(), "Message7");
}

TEST_F(DispatcherFixture, TransferThatCannotGoOnKeepsItsReasonShown) {
  struct Case {
    std::uint8_t code;
    std::vector<std::uint8_t> reply;
    std::string shown;
  } cases[] = {
      {32, {2, 0}, "Message27"},
      {32, {200, 0}, "Error: 200"},
      {33, {9, 0}, "Message67"},
      {33, {1, 0}, "Message24"},
      {32, blockReply(7, 4, 4, 0), "Message13"},  // a block the configurator does not know
  };
  for (const auto& c : cases) {
    if (c.code == 32) {
      app.exchange.ReadFromDevice();
    } else {
      app.exchange.LoadToDevice();
    }
    fromModem(c.code, c.reply);
    EXPECT_EQ(shownMessage(), c.shown) << int(c.code) << "/" << int(c.reply[0]);
    for (int i = 0; i < 20; ++i)
      app.TimerProgressTimer();
    EXPECT_EQ(shownMessage(), c.shown) << "the modem answered: no time-out message replaces its error";
    EXPECT_EQ(app.messages.progress_ticks(), 0);
  }
}

TEST_F(DispatcherFixture, StoredPasswordIsSentSilentlyAndAcceptanceRepeatsTheRead) {
  t.dir.write("config.ini", "[Passes]\r\n861234567890123=70000\r\n");
  statusWithImei("861234567890123");
  int reads = 0;
  app.mainWindow.hooks.ReadFromDevice = [&] { ++reads; };
  app.form.picture("MImage7").click();  // the user reads
  clearSent();
  fromModem(32, {4, 0});
  EXPECT_EQ(shownMessage(), "");
  EXPECT_EQ(lastSent().code, 37);
  EXPECT_EQ(lastSent().data, (std::vector<std::uint8_t>{0x70, 0x11})) << "70000 & 0xFFFF = 4464";
  fromModem(37, {0});
  EXPECT_EQ(shownMessage(), "Message23");
  EXPECT_EQ(reads, 2) << "the read is repeated";
}

TEST_F(DispatcherFixture, RefusedStoredPasswordIsNotSentAgainTheUserIsAsked) {
  t.dir.write("config.ini", "[Passes]\r\n861234567890123=1234\r\n");
  statusWithImei("861234567890123");
  fromModem(32, {4, 0});
  EXPECT_EQ(lastSent().code, 37);
  fromModem(37, {1});
  EXPECT_EQ(shownMessage(), "Message22");
  clearSent();
  app.messages.ShowProgress(15, "again");
  fromModem(32, {4, 0});
  EXPECT_TRUE(t.serial.writes.empty()) << "the refused password is not sent again";
  EXPECT_TRUE(app.messages.shown());
  EXPECT_EQ(app.messages.page(), shell::kMessagePagePassword);
  EXPECT_EQ(app.form.edit("PassEdit").text(), "");
  EXPECT_EQ(app.messages.progress_ticks(), 0);
  // A different password stored for the modem is tried again.
  t.dir.write("config.ini", "[Passes]\r\n861234567890123=4321\r\n");
  fromModem(33, {4, 0});
  EXPECT_EQ(lastSent().code, 37);
}

TEST_F(DispatcherFixture, RefusedStoredPasswordEndsTheWaitSoNoTimeOutFollows) {
  t.dir.write("config.ini", "[Passes]\r\n861234567890123=1234\r\n");
  statusWithImei("861234567890123");
  app.exchange.ReadFromDevice();
  fromModem(32, {4, 0});
  ASSERT_EQ(lastSent().code, 37);
  fromModem(37, {1});
  EXPECT_EQ(shownMessage(), "Message22");
  for (int i = 0; i < 20; ++i)
    app.TimerProgressTimer();
  EXPECT_EQ(shownMessage(), "Message22") << "the modem answered: no time-out message replaces the refusal";
  EXPECT_EQ(app.messages.progress_ticks(), 0);
}

TEST_F(DispatcherFixture, WithoutAStoredPasswordTheUserIsAskedAndTheTypedOneSent) {
  fromModem(33, {4, 0});
  EXPECT_EQ(app.messages.page(), shell::kMessagePagePassword);
  app.form.edit("PassEdit").setText("-1");
  app.form.button("PassButOK").click();
  EXPECT_EQ(lastSent().code, 37);
  EXPECT_EQ(lastSent().data, (std::vector<std::uint8_t>{0xFF, 0xFF}));
  // A refused typed password does not keep the user from being asked again.
  fromModem(37, {1});
  fromModem(32, {4, 0});
  EXPECT_EQ(app.messages.page(), shell::kMessagePagePassword);
}

TEST_F(DispatcherFixture, BootloaderIdentificationEnablesTheFirmwarePage) {
  app.form.picture("MImage9").setEnabled(false);
  fromModem(0, {0, 0x23, 0, 0, 0xFA});
  EXPECT_EQ(app.search.state().device_type, 0xFA);
  EXPECT_TRUE(app.form.picture("MImage9").enabled());
  EXPECT_TRUE(app.search.state().bootloader_present());
  EXPECT_FALSE(app.search.state().search_active());
  EXPECT_EQ(caption(), "/dev/ttyACM0: Bootloader version: v2.3");
  EXPECT_EQ(page(), shell::kPageFirmware);
}

TEST_F(DispatcherFixture, ShortOrBadFramesChangeNothing) {
  fromModem(0, {1, 0x23});  // too short to identify
  fromModem(34, {});
  fromModem(32, {});
  auto bad = test::replyFrame(4, {0});
  bad[bad.size() - 1] ^= 0x01;
  t.serial.receive(bad);
  EXPECT_EQ(shownMessage(), "");
  EXPECT_TRUE(app.search.state().device_connected());
}

TEST_F(ModemFixture, TheTimerMaySleepUntilTheNextThingIsDue) {
  EXPECT_EQ(app.idleTicks(), 100) << "nothing to do: a second at the most";
  connect();
  EXPECT_EQ(app.idleTicks(), 1) << "the first poll is due at the next tick";
  timer1(60);
  EXPECT_EQ(app.idleTicks(), 41) << "the next poll is due in 41 ticks";
  t.serial.receive({'Z', 'K', 'V', '7', 200, 0, 0x55});  // a frame that never completes
  timer1(41);
  EXPECT_EQ(app.idleTicks(), 9) << "the partly received frame is given up before the next poll";
  timer1(9);
  // Delivering the idle ticks together sends the poll exactly when single ticks would.
  clearSent();
  const int idle = app.idleTicks();
  for (int i = 0; i < idle - 1; ++i)
    app.Timer1Timer();
  EXPECT_TRUE(t.serial.writes.empty());
  app.Timer1Timer();
  EXPECT_EQ(t.serial.writes.size(), 2U);
}

// Identification and restart end with typed results too, for the command line and the
// operations that wait for a modem.
TEST_F(DispatcherFixture, IdentificationAndRestartEndWithTypedResults) {
  using link::DeviceOperation;
  using link::Outcome;
  std::vector<link::OperationResult> results;
  app.search.finished.connect([&](const link::OperationResult& r) { results.push_back(r); });
  fromModem(0, {1, 0x23, 0, 0, 0x0A});
  fromModem(0, {1, 0x23, 0, 0, 0x03});
  fromModem(0, {0, 0x23, 0, 0, 0x0A});
  fromModem(4, {0});
  fromModem(4, {3});
  EXPECT_EQ(results, (std::vector<link::OperationResult>{{DeviceOperation::Identify, Outcome::Completed, 0x0A},
                                                         {DeviceOperation::Identify, Outcome::Refused, 0x03},
                                                         {DeviceOperation::Identify, Outcome::Completed, 0x0A},
                                                         {DeviceOperation::Restart, Outcome::Completed, 0},
                                                         {DeviceOperation::Restart, Outcome::Refused, 3}}));
}

namespace {

// A command table of its own, beside the protocol's: a code the protocol lacks (60),
// answered and matched by block, harmless to repeat; one taken by listeners; one ignored.
constexpr link::CommandInfo kTestCommands[] = {
    {60, link::ReplyUse::Handler, true, true, true, 2},
    {61, link::ReplyUse::Listeners, true, false, false, 1},
    {62, link::ReplyUse::Ignored},
    {link::kCmdError, link::ReplyUse::Dispatcher, false, false, false, 1},
};

struct CommandTableFixture : test::CoreFixture {
  link::CommandTable table{kTestCommands};
  test::FakeSerialPort port;
  link::Link link{port, table};
  link::Dispatcher dispatcher{table};
  std::vector<std::vector<std::uint8_t>> handled;

  CommandTableFixture() {
    t.dir.write("lang_qx40.lng", "[Messages]\r\nM16=Unknown command %d\r\n");
    link.setPortFound([] { return true; });
    link.setFrameHandler([this](const link::FrameView& f) { dispatcher.Read_Data(f); });
    (void)port.open("COM3", {});
  }
  void reply(std::uint8_t code, const std::vector<std::uint8_t>& data) {
    link.Receive_analyse(test::replyFrame(code, data));
  }
};

}  // namespace

// What the table declares is what the link and the dispatcher do: a new code with its
// handler needs nothing but its line in the table.
TEST_F(CommandTableFixture, ACodeDeclaredInTheTableIsSentMatchedRepeatedAndHandled) {
  dispatcher.route(60, [&](std::span<const std::uint8_t> d) { handled.emplace_back(d.begin(), d.end()); });
  link.SendCommand(60, {1});
  reply(60, {0, 2});  // another block
  EXPECT_TRUE(handled.empty());
  for (int i = 0; i < link::Link::kAnswerTicks; ++i)
    link.tick10ms();
  EXPECT_EQ(port.writes.size(), 2U) << "repeatable: sent again when its answer is late";
  reply(60, {0, 1});
  EXPECT_EQ(handled, (std::vector<std::vector<std::uint8_t>>{{0, 1}}));
  EXPECT_EQ(shownMessage(), "");
  reply(60, {0, 1});
  EXPECT_EQ(handled.size(), 1U) << "one request, one reply";
  for (int i = 0; i < 4 * link::Link::kAnswerTicks; ++i)
    link.tick10ms();
  EXPECT_EQ(port.writes.size(), 2U) << "an answered request is not sent again";
  link.SendCommand(60, {1});
  reply(60, {0});  // shorter than the table's shortest reply
  EXPECT_EQ(handled.size(), 1U);
  EXPECT_EQ(shownMessage(), "");
}

TEST_F(CommandTableFixture, ListenersAllHearTheirCodeInOrderAndIgnoredOrUnknownCodesReachNoOne) {
  std::vector<int> heard;
  dispatcher.route(61, [&](std::span<const std::uint8_t>) { heard.push_back(1); });
  dispatcher.route(61, [&](std::span<const std::uint8_t>) { heard.push_back(2); });
  link.SendCommand(61, {0});
  reply(61, {0});
  EXPECT_EQ(heard, (std::vector<int>{1, 2}));
  std::vector<int> unknown;
  dispatcher.unknownReply.connect([&](std::uint8_t code) { unknown.push_back(code); });
  reply(62, {0});
  EXPECT_TRUE(unknown.empty());
  reply(34, {0});  // the protocol's status: not in this table
  EXPECT_EQ(unknown, (std::vector<int>{34}));
}

// A handler the table does not provide for is a fault of the program's wiring: it is
// refused when it is registered, at start-up, naming the code.
TEST_F(CommandTableFixture, RoutingACodeTheTableDoesNotGiveToAHandlerFailsAtOnce) {
  const auto handler = [](std::span<const std::uint8_t>) {};
  struct Case {
    const char* what;
    std::uint8_t code;
  };
  dispatcher.route(60, handler);
  for (const Case& c : {Case{"undeclared", 70}, Case{"ignored", 62}, Case{"the dispatcher's own", link::kCmdError},
                        Case{"a second handler", 60}}) {
    SCOPED_TRACE(c.what);
    try {
      dispatcher.route(c.code, handler);
      ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
      EXPECT_NE(std::string(e.what()).find("reply " + std::to_string(c.code)), std::string::npos) << e.what();
    }
  }
  EXPECT_NO_THROW(dispatcher.route(61, handler));
  EXPECT_NO_THROW(dispatcher.route(61, handler)) << "listeners: as many as wish";
}

// The program's own wiring: every subsystem's handler was taken, and the protocol table
// refuses what it does not declare.
TEST_F(DispatcherFixture, TheProtocolTableRefusesAnUndeclaredOrSecondHandler) {
  const auto handler = [](std::span<const std::uint8_t>) {};
  EXPECT_THROW(app.dispatcher.route(99, handler), std::logic_error);
  EXPECT_THROW(app.dispatcher.route(link::kCmdReadBlock, handler), std::logic_error);
  EXPECT_THROW(app.dispatcher.route(160, handler), std::logic_error);
  // The status reply fans out: one more listener is heard after the ones wired.
  int heard = 0;
  app.dispatcher.route(link::kCmdStatus, [&](std::span<const std::uint8_t>) { ++heard; });
  fromModem(34, {0, 2, 0, 7, 0});
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(app.form.label("LNumber").caption(), "7");
}
