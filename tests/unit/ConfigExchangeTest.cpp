#include <gtest/gtest.h>

#include "ModemFixture.h"

using namespace qx;
using test::ModemFixture;

namespace {

struct ConfigExchangeFixture : ModemFixture {
  ConfigExchangeFixture() {
    connect();
    clearSent();
    // A write's read-back has its own cases below; elsewhere a write ends when both blocks
    // are acknowledged.
    app.exchange.verifyWrites = false;
  }
  static std::vector<std::uint8_t> block(std::uint8_t index, std::uint8_t fill) {
    std::vector<std::uint8_t> d = {0, index, 0x00, 0x02};
    d.insert(d.end(), 512, fill);
    return d;
  }
};

}  // namespace

TEST_F(ConfigExchangeFixture, ReadAsksForBothBlocksAndEndsWithMessage6) {
  app.exchange.ReadFromDevice();
  EXPECT_EQ(lastSent().code, 32);
  EXPECT_EQ(lastSent().data, std::vector<std::uint8_t>{0});
  EXPECT_EQ(app.messages.progress_limit(), link::ConfigExchange::kTransferTicks);
  EXPECT_EQ(shownMessage(), "Message2");
  fromModem(32, block(0, 0xA1));
  EXPECT_EQ(lastSent().data, std::vector<std::uint8_t>{1});
  fromModem(32, block(1, 0xB2));
  EXPECT_EQ(app.image.block1[100], 0xA1);
  EXPECT_EQ(app.image.block2[100], 0xB2);
  EXPECT_EQ(app.messages.progress_ticks(), 0);
  EXPECT_EQ(shownMessage(), "Message6");
  EXPECT_TRUE(app.exchange.modbus_table_known());
  EXPECT_EQ(page(), shell::kPageSettings);
}

TEST_F(ConfigExchangeFixture, UnansweredReadTimesOutAfterThreeSeconds) {
  app.exchange.ReadFromDevice();
  for (int i = 0; i < 15; ++i)
    app.TimerProgressTimer();
  EXPECT_EQ(shownMessage(), "Message4");
}

TEST_F(ConfigExchangeFixture, WriteSendsBlockOneThenTwoAndNothingWhenEncodingFails) {
  app.image.block1.fill(0x11);
  app.image.block2.fill(0x22);
  app.exchange.hooks.encodeImage = [] { return false; };
  app.exchange.LoadToDevice();
  EXPECT_TRUE(t.serial.writes.empty());
  int uploads = 0;
  app.exchange.hooks.cloudUpload = [&] { ++uploads; };
  app.form.checkBox("AutoSendConfig").setChecked(true);
  app.exchange.hooks.encodeImage = [] { return true; };
  app.exchange.LoadToDevice();
  EXPECT_EQ(uploads, 1);
  ASSERT_EQ(lastSent().code, 33);
  EXPECT_EQ(lastSent().data.size(), 515U);
  EXPECT_EQ(lastSent().data[0], 0);
  EXPECT_EQ(lastSent().data[3], 0x11);
  EXPECT_EQ(shownMessage(), "Message3");
  fromModem(33, {0, 0});
  EXPECT_EQ(lastSent().data[0], 1);
  EXPECT_EQ(lastSent().data[3], 0x22);
  fromModem(33, {0, 1});
  EXPECT_EQ(shownMessage(), "Message7");
}

TEST_F(ConfigExchangeFixture, RemoteTransferWaitsTenSecondsAndPausesThePoll) {
  connectRemote();
  app.exchange.ReadFromDevice();
  EXPECT_TRUE(app.exchange.remote_operation_pending());
  EXPECT_EQ(app.messages.progress_limit(), link::ConfigExchange::kRemoteTicks);
  clearSent();
  timer1(300);
  // Only the unanswered block request goes again (after 3 s over GPRS).
  EXPECT_EQ(sentCodes(), (std::vector<std::uint8_t>{32}));
  for (int i = 0; i < 50; ++i)
    app.TimerProgressTimer();
  EXPECT_FALSE(app.exchange.remote_operation_pending());
  clearSent();
  timer1(1);
  EXPECT_EQ(sentCodes(), (std::vector<std::uint8_t>{41, 34}));
}

TEST_F(ConfigExchangeFixture, AcceptedTypedPasswordRepeatsTheWholeRead) {
  app.form.picture("MImage7").click();  // the user reads
  fromModem(32, {4, 0});
  EXPECT_EQ(app.messages.page(), shell::kMessagePagePassword);
  app.form.edit("PassEdit").setText("1234");
  app.messages.PassEditKeyPress('\r');
  EXPECT_EQ(lastSent().code, 37);
  clearSent();
  fromModem(37, {0});
  EXPECT_EQ(lastSent().code, 32);
  EXPECT_EQ(lastSent().data, std::vector<std::uint8_t>{0});
}

// Each read and write ends with exactly one typed result, whatever the panel shows: the
// command line and any other listener decide by it, never by a message text.
TEST_F(ConfigExchangeFixture, EveryTransferEndsWithOneTypedResult) {
  using link::DeviceOperation;
  using link::Outcome;
  struct Case {
    const char* what;
    bool write;
    std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> replies;
    int ticks;  // 200 ms ticks after the replies
    bool unplug;
    link::OperationResult result;
  };
  const Case cases[] = {
      {"read", false, {{32, block(0, 1)}, {32, block(1, 2)}}, 0, false, {DeviceOperation::Read, Outcome::Completed}},
      {"write", true, {{33, {0, 0}}, {33, {0, 1}}}, 0, false, {DeviceOperation::Write, Outcome::Completed}},
      {"refused", true, {{33, {9, 0}}}, 0, false, {DeviceOperation::Write, Outcome::Refused, 9}},
      {"status 5", false, {{32, {5, 0}}}, 0, false, {DeviceOperation::Read, Outcome::EndedWithoutData, 5}},
      {"password", false, {{32, {4, 0}}}, 0, false, {DeviceOperation::Read, Outcome::PasswordRequired}},
      {"silence", false, {}, 15, false, {DeviceOperation::Read, Outcome::TimedOut}},
      {"unplugged after block 1",
       true,
       {{33, {0, 0}}},
       0,
       true,
       {DeviceOperation::Write, Outcome::LinkLost, 0, false, true}},
      {"silence after block 1",
       true,
       {{33, {0, 0}}},
       15,
       false,
       {DeviceOperation::Write, Outcome::TimedOut, 0, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!app.search.state().device_connected())
      connect();
    std::vector<link::OperationResult> results;
    const int id = app.exchange.finished.connect([&](const link::OperationResult& r) { results.push_back(r); });
    if (c.write) {
      app.exchange.writeBlocks(config::ConfigImage{});
    } else {
      app.exchange.ReadFromDevice();
    }
    for (const auto& [code, data] : c.replies)
      fromModem(code, data);
    for (int i = 0; i < c.ticks; ++i)
      app.TimerProgressTimer();
    if (c.unplug)
      t.serial.unplug();
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0], c.result);
    EXPECT_FALSE(app.exchange.transferring());
    for (int i = 0; i < 60; ++i)
      app.TimerProgressTimer();
    EXPECT_EQ(results.size(), 1U) << "no second result, no time-out after the end";
    app.exchange.finished.disconnect(id);
  }
}

TEST_F(ConfigExchangeFixture, ResultsDoNotDependOnTheLanguageFilesWording) {
  t.dir.write("lang_qx40.lng", "[Messages]\r\nM6=Something else entirely\r\nM7=Also different\r\n");
  std::vector<link::Outcome> outcomes;
  app.exchange.finished.connect([&](const link::OperationResult& r) { outcomes.push_back(r.outcome); });
  app.exchange.ReadFromDevice();
  fromModem(32, block(0, 1));
  fromModem(32, block(1, 2));
  EXPECT_EQ(outcomes, std::vector<link::Outcome>{link::Outcome::Completed});
  EXPECT_EQ(shownMessage(), "Something else entirely");
}

// An active connection whose address lacks ":port" reaches the modem and the file without
// its host. Before a write or a save the user is asked, naming the connection; No stops it.
TEST_F(ConfigExchangeFixture, AddressWithoutPortIsConfirmedBeforeWriteAndSave) {
  t.dir.write("lang_qx40.lng", "[Messages]\r\nM101=Connection %d loses its host\r\nM102=Address\r\n");
  app.configFiles.Load_default();
  app.form.checkBox("CON_EN2").setChecked(true);
  app.form.edit("CON_ADR2").setText("backup.example.com");
  t.dialogs.answer = false;
  app.exchange.LoadToDevice();
  EXPECT_TRUE(t.serial.writes.empty()) << "No stops the write";
  ASSERT_EQ(t.dialogs.asked.size(), 1U);
  EXPECT_EQ(t.dialogs.asked[0].second, "Connection 2 loses its host");
  t.fileDialogs.nextSave = (t.dir / "saved.fcg").string();
  app.configFiles.SaveConfig();
  EXPECT_FALSE(std::filesystem::exists(t.dir / "saved.fcg")) << "No stops the save before its dialog";
  EXPECT_EQ(t.dialogs.asked.size(), 2U);

  t.dialogs.answer = true;
  app.exchange.LoadToDevice();
  EXPECT_EQ(lastSent().code, 33) << "Yes writes, with the address kept as the system stores it";
  app.configFiles.SaveConfig();
  EXPECT_TRUE(std::filesystem::exists(t.dir / "saved.fcg"));

  t.dialogs.asked.clear();
  app.form.edit("CON_ADR2").setText("backup.example.com:5000");
  app.exchange.LoadToDevice();
  EXPECT_TRUE(t.dialogs.asked.empty()) << "an address with its port asks nothing";
}

// A write that stops after the modem took block 1 leaves it with a mixed configuration: the
// user is told so and offered to check the modem or write again; a read that stops there
// never said "read".
TEST_F(ConfigExchangeFixture, InterruptedTransfersSayWhatTheModemHolds) {
  t.dir.write("lang_qx40.lng",
              "[Messages]\r\nM4=No answer\r\nM6=Read\r\nM103=Mixed now.\r\nM104=Partial\r\nM193=Check or again?\r\n");
  app.exchange.writeBlocks(app.image);
  fromModem(33, {0, 0});
  clearSent();
  for (int i = 0; i < 15; ++i)
    app.TimerProgressTimer();
  EXPECT_EQ(shownMessage(), "Mixed now.");
  ASSERT_EQ(t.dialogs.choices.size(), 1U);
  EXPECT_EQ(t.dialogs.choices[0].title, "Partial");
  EXPECT_EQ(t.dialogs.choices[0].text, "Mixed now.\n\nCheck or again?");
  EXPECT_TRUE(t.serial.writes.empty()) << "Cancel leaves it there";

  fromModem(33, {0, 0});  // (a late acknowledgement of the ended write changes nothing)
  t.dialogs.choiceAnswers = {{0, false}};
  app.form.picture("MImage6").click();  // the user writes: the modem is compared first
  fromModem(32, block(0, 0x11));
  fromModem(32, block(1, 0x22));
  ASSERT_EQ(lastSent().code, 33);
  fromModem(33, {0, 0});
  clearSent();
  t.dialogs.choiceAnswers = {{1, false}};
  for (int i = 0; i < 15; ++i)
    app.TimerProgressTimer();
  ASSERT_FALSE(t.serial.writes.empty());
  EXPECT_EQ(lastSent().code, 33) << "Write again writes from block 1";
  EXPECT_EQ(lastSent().data[0], 0);
  for (int i = 0; i < 15; ++i)
    app.TimerProgressTimer();

  app.exchange.ReadFromDevice();
  fromModem(32, block(0, 0x11));
  EXPECT_NE(shownMessage(), "Read");
  for (int i = 0; i < 15; ++i)
    app.TimerProgressTimer();
  EXPECT_EQ(shownMessage(), "No answer");
}

// After a read the label says the configuration on screen is the modem's, with its IMEI and
// the time of the read, in the window's language. Edits not yet saved or written are
// never replaced without a word: a read, a file or the factory values ask first, and No
// keeps them; what was just loaded, read, saved or written asks nothing.
TEST_F(ConfigExchangeFixture, ReadNamesTheModemAndUnsavedEditsAreAskedFor) {
  useConfigLanguage();
  t.dir.write("lang_qx40.lng", t.dir.read("lang_qx40.lng") +
                                   "[Messages]\r\nM123=Modem %s, read %s//\\ Modem %s read at %s\r\n"
                                   "M125=Replace the edits?\r\nM126=Unsaved\r\n");
  // What the modem holds: the factory values with a name of its own.
  app.configFiles.Load_default();
  form.edit("MNAME").setText("77");
  config::ConfigImage modem;
  ASSERT_TRUE(app.codec.encodeInto(modem)) << app.codec.encodeInto(modem).error;
  const auto reply = [](std::uint8_t index, const config::Block& b) {
    std::vector<std::uint8_t> d = {0, index, 0x00, 0x02};
    d.insert(d.end(), b.begin(), b.end());
    return d;
  };
  std::array<std::uint8_t, 512> status{};
  const std::string imei = "861234567890123";
  std::copy(imei.begin(), imei.end(), status.begin() + 2);
  app.monitor.store(status);

  app.configFiles.Load_default();  // the editors hold the factory values, nothing edited
  t.clock.local = {2026, 12, 15, 10, 5, 23, 0};
  form.picture("MImage7").click();
  EXPECT_TRUE(t.dialogs.asked.empty());
  fromModem(32, reply(0, modem.block1));
  fromModem(32, reply(1, modem.block2));
  EXPECT_EQ(form.edit("MNAME").text(), "77");
  EXPECT_EQ(form.label("LConfigPath").caption(), "Modem 861234567890123, read 15.12.2026 10:05:23");

  // The user edits; each way of replacing the editors asks, and No keeps the edit.
  form.edit("MNAME").setText("78");
  t.fileDialogs.nextOpen = (t.dir / "other.fcg").string();
  const auto saved = app.configFiles.SaveConfigToFile(*t.fileDialogs.nextOpen);  // (this settles: edit again)
  ASSERT_TRUE(saved) << saved.error;
  form.edit("MNAME").setText("79");
  t.dialogs.answer = false;
  clearSent();
  form.picture("MImage7").click();  // read
  form.picture("MImage1").click();  // open
  form.picture("MImage0").click();  // factory values
  EXPECT_EQ(t.dialogs.asked.size(), 3U);
  EXPECT_EQ(t.dialogs.asked.back(), (std::pair<std::string, std::string>{"Unsaved", "Replace the edits?"}));
  EXPECT_TRUE(t.serial.writes.empty()) << "No reads nothing";
  EXPECT_EQ(form.edit("MNAME").text(), "79");

  // Yes replaces them; what the file gave asks nothing afterwards.
  t.dialogs.answer = true;
  form.picture("MImage1").click();
  EXPECT_EQ(form.edit("MNAME").text(), "78");
  EXPECT_EQ(t.dialogs.asked.size(), 4U);
  form.picture("MImage0").click();
  EXPECT_EQ(t.dialogs.asked.size(), 4U);
  EXPECT_EQ(form.edit("MNAME").text(), "");
  // A written configuration is settled too.
  form.edit("MNAME").setText("80");
  app.exchange.LoadToDevice();
  fromModem(33, {0, 0});
  fromModem(33, {0, 1});
  form.picture("MImage7").click();
  EXPECT_EQ(t.dialogs.asked.size(), 4U);
  fromModem(32, reply(0, modem.block1));
  fromModem(32, reply(1, modem.block2));
  app.mainWindow.LangImageClick();
  EXPECT_EQ(form.label("LConfigPath").caption(), "Modem 861234567890123 read at 15.12.2026 10:05:23");
}

// A bad line: a reply that never comes or comes damaged is asked for again and the read or
// write completes within its own three seconds; the third loss of one reply ends it.
TEST_F(ConfigExchangeFixture, LostAndDamagedRepliesAreAskedForAgain) {
  const auto advance = [this](int ms) {
    for (int at = 10; at <= ms; at += 10) {
      app.Timer1Timer();
      if (at % 200 == 0)
        app.TimerProgressTimer();
    }
  };
  const auto damaged = [](std::uint8_t code, const std::vector<std::uint8_t>& data) {
    auto frame = test::replyFrame(code, data);
    frame[frame.size() / 2] ^= 0x40;
    return frame;
  };
  const auto sentOf = [this](std::uint8_t code) {
    int n = 0;
    for (auto c : sentCodes())
      n += c == code ? 1 : 0;
    return n;
  };
  std::vector<link::OperationResult> results;
  app.exchange.finished.connect([&](const link::OperationResult& r) { results.push_back(r); });

  app.exchange.ReadFromDevice();  // block 1's reply is lost
  advance(1000);
  EXPECT_EQ(sentOf(32), 2);
  t.serial.receive(damaged(32, block(0, 0xA1)));  // and then comes damaged
  advance(1000);
  EXPECT_EQ(sentOf(32), 3);
  fromModem(32, block(0, 0xA1));
  fromModem(32, block(1, 0xB2));
  ASSERT_EQ(results.size(), 1U);
  EXPECT_EQ(results[0].outcome, link::Outcome::Completed);
  EXPECT_EQ(app.image.block2[7], 0xB2);

  clearSent();
  app.exchange.writeBlocks(config::ConfigImage{});
  fromModem(33, {0, 0});
  advance(1000);  // block 2's acknowledgement is lost: block 2 goes again
  EXPECT_EQ(sentOf(33), 3);
  fromModem(33, {0, 1});
  ASSERT_EQ(results.size(), 2U);
  EXPECT_EQ(results[1].outcome, link::Outcome::Completed);

  clearSent();
  app.exchange.ReadFromDevice();  // three losses in a row
  advance(3000);
  EXPECT_EQ(sentOf(32), 3);
  ASSERT_EQ(results.size(), 3U);
  EXPECT_EQ(results[2].outcome, link::Outcome::TimedOut);
  advance(3000);
  EXPECT_EQ(sentOf(32), 3) << "nothing more after the time-out";
}

// After both blocks are acknowledged the write reads them back: equal, it completes as
// verified; different, it names the blocks; unreadable (time-out, refusal, link gone), it
// completes unverified: the modem did acknowledge both blocks.
TEST_F(ConfigExchangeFixture, AnAcknowledgedWriteIsReadBackAndCompared) {
  app.exchange.verifyWrites = true;
  config::ConfigImage sent;
  sent.block1.fill(0x11);
  sent.block2.fill(0x22);
  const auto back = [](std::uint8_t index, const config::Block& b) {
    std::vector<std::uint8_t> d = {0, index, 0x00, 0x02};
    d.insert(d.end(), b.begin(), b.end());
    return d;
  };
  config::Block changed = sent.block2;
  changed[300] = 0x23;
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> readBack;
    int ticks;
    bool unplug;
    link::Outcome outcome;
    bool verified;
    std::uint8_t differing;
    const char* shown;
  };
  const Case cases[] = {
      {"equal",
       {{32, back(0, sent.block1)}, {32, back(1, sent.block2)}},
       0,
       false,
       link::Outcome::Completed,
       true,
       0,
       "Message180"},
      {"block 2 differs",
       {{32, back(0, sent.block1)}, {32, back(1, changed)}},
       0,
       false,
       link::Outcome::VerifyMismatch,
       false,
       2,
       "The modem acknowledged the write but reads back something else (Message183). Write the configuration again "
       "and check the modem"},
      {"both differ",
       {{32, back(0, changed)}, {32, back(1, sent.block1)}},
       0,
       false,
       link::Outcome::VerifyMismatch,
       false,
       3,
       nullptr},
      {"no read-back", {}, 15, false, link::Outcome::Completed, false, 0, "Message7"},
      {"refused", {{32, {4}}}, 0, false, link::Outcome::Completed, false, 0, "Message7"},
      {"unplugged", {{32, back(0, sent.block1)}}, 0, true, link::Outcome::Completed, false, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!app.search.state().device_connected())
      connect();
    clearSent();
    std::vector<link::OperationResult> results;
    const int id = app.exchange.finished.connect([&](const link::OperationResult& r) { results.push_back(r); });
    app.exchange.writeBlocks(sent);
    fromModem(33, {0, 0});
    fromModem(33, {0, 1});
    EXPECT_EQ(lastSent().code, 32);
    EXPECT_EQ(lastSent().data, std::vector<std::uint8_t>{0});
    for (const auto& [code, data] : c.readBack)
      fromModem(code, data);
    for (int i = 0; i < c.ticks; ++i)
      app.TimerProgressTimer();
    if (c.unplug)
      t.serial.unplug();
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0].operation, link::DeviceOperation::Write);
    EXPECT_EQ(results[0].outcome, c.outcome);
    EXPECT_EQ(results[0].verified, c.verified);
    EXPECT_EQ(results[0].differingBlocks, c.differing);
    EXPECT_FALSE(results[0].partial);
    if (c.shown != nullptr) {
      EXPECT_EQ(shownMessage(), c.shown);
    }
    app.exchange.finished.disconnect(id);
  }
  EXPECT_EQ(app.image.block1, config::ConfigImage{}.block1) << "a read-back is not taken into the editors";
}

// A request that cannot leave ends its operation at once as the link lost, in the same
// call, rather than as a time-out seconds later; the operation slot is free again at once.
TEST_F(ConfigExchangeFixture, RequestThatCannotLeaveEndsAtOnceAsLinkLost) {
  using link::DeviceOperation;
  struct Way {
    const char* what;
    std::function<void()> loseTheLink;
  };
  const Way ways[] = {
      {"the port closed under the link", [&] { t.serial.close(); }},
      {"the port refuses the write",
       [&] {
         connect();
         t.serial.failWrites = true;
       }},
      {"no modem port at all",
       [&] {
         t.serial.failWrites = false;
         t.ports.list.clear();
         app.Find_deviceTimer();
       }},
      {"the remote modem's connection refuses the write",
       [&] {
         connectRemote();
         remoteModem->open = false;
       }},
  };
  struct Operation {
    DeviceOperation operation;
    std::function<void()> start;
  };
  const Operation operations[] = {
      {DeviceOperation::Read, [&] { app.exchange.ReadFromDevice(); }},
      {DeviceOperation::CompareRead, [&] { app.exchange.compareRead(); }},
      {DeviceOperation::Write, [&] { app.exchange.writeBlocks(config::ConfigImage{}); }},
      {DeviceOperation::Password, [&] { app.exchange.sendPassword(1234); }},
  };
  std::vector<link::OperationResult> results;
  app.exchange.finished.connect([&](const link::OperationResult& r) { results.push_back(r); });
  for (const auto& way : ways) {
    way.loseTheLink();
    for (const auto& op : operations) {
      SCOPED_TRACE(std::string(way.what) + ", operation " + std::to_string(static_cast<int>(op.operation)));
      results.clear();
      op.start();
      ASSERT_EQ(results.size(), 1U);
      EXPECT_EQ(results[0].operation, op.operation);
      EXPECT_EQ(results[0].outcome, link::Outcome::LinkLost);
      EXPECT_FALSE(results[0].block1Unconfirmed) << "block 1 never left";
      EXPECT_FALSE(results[0].partial);
      EXPECT_FALSE(app.slot.busy());
    }
    SCOPED_TRACE(way.what);
    app.form.button("OpenTransPort").click();
    EXPECT_FALSE(app.slot.busy()) << "the transparent-mode request gives the slot back at once";
  }
}

// A reply that comes after its operation ended (here: after its time ran out) is taken by
// no later operation of another kind: it neither ends that one nor changes the image under
// it.
TEST_F(ConfigExchangeFixture, ALateReplyBelongsToNoLaterOperation) {
  using link::DeviceOperation;
  using link::Outcome;
  std::vector<link::OperationResult> results;
  app.exchange.finished.connect([&](const link::OperationResult& r) { results.push_back(r); });
  const auto timeOut = [&] {
    for (int i = 0; i < 15; ++i)
      app.TimerProgressTimer();
  };
  app.image.block1.fill(0x55);

  // A read's late blocks during a write.
  app.exchange.ReadFromDevice();
  timeOut();
  app.exchange.writeBlocks(config::ConfigImage{});
  clearSent();
  fromModem(32, block(0, 0xA1));
  fromModem(32, block(1, 0xB2));
  EXPECT_TRUE(sentCodes().empty());
  EXPECT_EQ(app.image.block1[0], 0x55);
  ASSERT_TRUE(app.exchange.transferring());
  fromModem(33, {9, 0});
  ASSERT_EQ(results.size(), 2U);
  EXPECT_EQ(results[0].outcome, Outcome::TimedOut);
  EXPECT_EQ(results[1], (link::OperationResult{DeviceOperation::Write, Outcome::Refused, 9}));

  // A write's late refusal during a read, and once nothing runs.
  results.clear();
  app.exchange.writeBlocks(config::ConfigImage{});
  timeOut();
  app.exchange.ReadFromDevice();
  fromModem(33, {9, 0});
  ASSERT_TRUE(app.exchange.transferring());
  fromModem(32, {3, 0});
  ASSERT_EQ(results.size(), 2U);
  EXPECT_EQ(results[1], (link::OperationResult{DeviceOperation::Read, Outcome::Refused, 3}));
}
