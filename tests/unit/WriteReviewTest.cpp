#include <gtest/gtest.h>

#include "ModemFixture.h"
#include "config/BlockSeal.h"
#include "config/ConfigCodec.h"

using namespace qx;
using test::ModemFixture;

namespace {

// The window's write over a connected modem: what the modem holds is read (or known) first,
// and the user sees what the write would change.
struct WriteReviewFixture : ModemFixture {
  WriteReviewFixture() {
    useConfigLanguage();
    connect();
    app.exchange.verifyWrites = false;
    app.configFiles.Load_default();
    clearSent();
  }

  // The image the editors encode to now.
  config::ConfigImage editorsImage() {
    config::ConfigImage image;
    EXPECT_TRUE(app.codec.encodeInto(image));
    return image;
  }
  static std::vector<std::uint8_t> blockReply(std::uint8_t index, const config::Block& block) {
    std::vector<std::uint8_t> d = {0, index, 0x00, 0x02};
    d.insert(d.end(), block.begin(), block.end());
    return d;
  }
  // The modem answers a read of both blocks with this image.
  void modemHolds(const config::ConfigImage& image) {
    ASSERT_EQ(lastSent().code, 32);
    fromModem(32, blockReply(0, image.block1));
    ASSERT_EQ(lastSent().code, 32);
    fromModem(32, blockReply(1, image.block2));
  }
  void clickWrite() { app.form.picture("MImage6").click(); }
  void clickRead() { app.form.picture("MImage7").click(); }
  [[nodiscard]] bool wrote() const {
    const auto codes = sentCodes();
    return std::find(codes.begin(), codes.end(), 33) != codes.end();
  }
};

}  // namespace

// Right after start-up the editors hold the factory values: a write click first reads the
// modem and lists, setting by setting, what the write would change; Cancel writes nothing,
// Write sends what was listed.
TEST_F(WriteReviewFixture, WriteOfValuesNotFromThisModemShowsWhatItChangesFirst) {
  app.form.edit("CON_ADR1").setText("a.example:80");
  const config::ConfigImage modem = editorsImage();
  app.form.edit("CON_ADR1").setText("b.example:502");

  clickWrite();
  EXPECT_EQ(sentCodes(), (std::vector<std::uint8_t>{32})) << "the modem is read before anything is written";
  modemHolds(modem);
  ASSERT_EQ(t.dialogs.choices.size(), 1U);
  const auto& shown = t.dialogs.choices[0];
  ASSERT_EQ(shown.details.size(), 1U);
  EXPECT_NE(shown.details[0].find("a.example:80 → b.example:502"), std::string::npos) << shown.details[0];
  EXPECT_TRUE(shown.checkBox.empty()) << "the editors did not come from this modem";
  EXPECT_FALSE(wrote()) << "cancelled";
  EXPECT_EQ(app.form.edit("CON_ADR1").text(), "b.example:502") << "the comparison leaves the editors alone";

  // The modem's configuration is now known on this connection: no second read.
  clearSent();
  t.dialogs.choiceAnswers = {{0, false}};
  clickWrite();
  ASSERT_EQ(sentCodes(), (std::vector<std::uint8_t>{33}));
  EXPECT_EQ(lastSent().data[0], 0);
}

TEST_F(WriteReviewFixture, NoDifferenceWritesNothingAndSaysSo) {
  clickWrite();
  modemHolds(editorsImage());
  EXPECT_TRUE(t.dialogs.choices.empty());
  EXPECT_EQ(shownMessage(), "Message201");
  EXPECT_FALSE(wrote());
}

// A comparison read that fails says why and asks whether to write blind.
TEST_F(WriteReviewFixture, FailedComparisonAsksWhetherToWriteBlind) {
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    t.dialogs.asked.clear();
    t.dialogs.answer = yes;
    clearSent();
    clickWrite();
    for (int i = 0; i < 15; ++i)
      app.TimerProgressTimer();
    ASSERT_EQ(t.dialogs.asked.size(), 1U);
    EXPECT_EQ(t.dialogs.asked[0].first, "Message199");
    EXPECT_EQ(wrote(), yes);
    for (int i = 0; i < 15; ++i)
      app.TimerProgressTimer();
  }
}

// Editors read from this modem with the user's own edits since: the short list is shown
// with "do not ask again for my own edits"; once ticked, such writes go straight out, but
// values from elsewhere (the factory values) are listed again.
TEST_F(WriteReviewFixture, OwnEditsOfAModemReadCanBeWrittenWithoutTheList) {
  app.form.edit("CON_ADR1").setText("a.example:80");
  const config::ConfigImage modem = editorsImage();
  clickRead();
  modemHolds(modem);
  app.form.edit("CON_ADR1").setText("a.example:81");
  clearSent();
  t.dialogs.choiceAnswers = {{0, true}};
  clickWrite();
  ASSERT_EQ(t.dialogs.choices.size(), 1U);
  EXPECT_FALSE(t.dialogs.choices[0].checkBox.empty());
  EXPECT_EQ(t.dialogs.choices[0].details.size(), 1U);
  EXPECT_EQ(sentCodes(), (std::vector<std::uint8_t>{33})) << "no read: the modem's configuration is known";
  fromModem(33, {0, 0});
  fromModem(33, {0, 1});
  EXPECT_TRUE(app.session.skip_own_edits_review);

  app.form.edit("CON_ADR1").setText("a.example:82");
  clearSent();
  clickWrite();
  EXPECT_EQ(t.dialogs.choices.size(), 1U) << "not asked again for own edits";
  EXPECT_EQ(sentCodes(), (std::vector<std::uint8_t>{33}));
  fromModem(33, {0, 0});
  fromModem(33, {0, 1});

  app.configFiles.Load_default();
  clearSent();
  clickWrite();
  EXPECT_EQ(t.dialogs.choices.size(), 2U) << "factory values are always listed";
  EXPECT_FALSE(wrote());
}

// A baud rate none of the lists offers (a modem's own, or a damaged image) decodes into no
// editor: the list shows what it showed before. The list of changes names the rate the modem
// stores, and editors read from such a modem are never written without the list.
TEST_F(WriteReviewFixture, ABaudRateTheListsLackIsListedAsStoredEvenForOwnEdits) {
  config::ConfigImage modem = editorsImage();
  const auto storeRate = [&modem](std::size_t at, std::uint32_t rate) {
    for (std::size_t i = 0; i < 4; ++i) {
      modem.block1[at + i] = static_cast<std::uint8_t>((rate >> (8 * i)) & 0xFFU);
    }
  };
  storeRate(206, 0);     // RS232
  storeRate(212, 1200);  // RS485
  config::sealBlock(modem.block1, 1);
  app.session.skip_own_edits_review = true;

  clickRead();
  modemHolds(modem);
  EXPECT_EQ(app.form.list("RS232BAUD").selectedText(), "115200") << "unchanged by the read";
  EXPECT_EQ(app.form.list("RS485BAUD").selectedText(), "9600") << "unchanged by the read";
  clearSent();
  clickWrite();
  ASSERT_EQ(t.dialogs.choices.size(), 1U) << "the write would change what the user never edited";
  const auto& details = t.dialogs.choices[0].details;
  ASSERT_EQ(details.size(), 2U);
  EXPECT_NE(details[0].find(": 0 → 115200"), std::string::npos) << details[0];
  EXPECT_NE(details[1].find(": 1200 → 9600"), std::string::npos) << details[1];
  EXPECT_FALSE(wrote()) << "cancelled";
}

// What the modem holds is known for one connection only: after the link went and came back
// the modem is read again before a write.
TEST_F(WriteReviewFixture, ANewConnectionIsReadAgain) {
  clickRead();
  modemHolds(editorsImage());
  t.serial.unplug();
  app.Find_deviceTimer();
  connect();
  clearSent();
  clickWrite();
  EXPECT_EQ(sentCodes(), (std::vector<std::uint8_t>{32}));
}

// One operation at a time: a second start ends at once as Busy and never touches the one
// running; the pictures that would start another are off meanwhile.
TEST_F(WriteReviewFixture, ASecondOperationIsRefusedAsBusyAndTheFirstCompletes) {
  std::vector<link::OperationResult> results;
  app.exchange.finished.connect([&](const link::OperationResult& r) { results.push_back(r); });
  const config::ConfigImage image = editorsImage();
  app.exchange.writeBlocks(image);
  fromModem(33, {0, 0});
  EXPECT_FALSE(app.form.picture("MImage7").enabled());
  EXPECT_FALSE(app.form.picture("MImage6").enabled());
  EXPECT_FALSE(app.form.button("OpenTransPort").enabled());
  clearSent();
  // A read while the write waits for its last acknowledgement.
  app.exchange.ReadFromDevice();
  app.transparent.OpenTransPortClick();
  app.search.ResetDevice(0);
  EXPECT_TRUE(t.serial.writes.empty()) << "nothing of the refused starts was sent";
  ASSERT_EQ(results.size(), 1U);
  EXPECT_EQ(results[0].operation, link::DeviceOperation::Read);
  EXPECT_EQ(results[0].outcome, link::Outcome::Busy);
  EXPECT_EQ(shownMessage(), "Message190");
  fromModem(33, {0, 1});
  ASSERT_EQ(results.size(), 2U);
  EXPECT_EQ(results[1].operation, link::DeviceOperation::Write);
  EXPECT_EQ(results[1].outcome, link::Outcome::Completed);
  EXPECT_TRUE(app.form.picture("MImage7").enabled());
  EXPECT_TRUE(app.form.button("OpenTransPort").enabled());

  // A flash is refused the same way while a read runs.
  std::vector<firmware::FlashOutcome> flashes;
  app.flash.finished.connect([&](const firmware::FlashResult& r) { flashes.push_back(r.outcome); });
  app.exchange.ReadFromDevice();
  app.flashing.Program_flashClick();
  EXPECT_EQ(flashes, std::vector<firmware::FlashOutcome>{firmware::FlashOutcome::Busy});
  EXPECT_FALSE(app.flash.running());
}

// A transparent-mode request holds the slot until the modem answers, or for its own time.
TEST_F(WriteReviewFixture, TransparentModeHoldsTheSlotUntilAnswered) {
  app.transparent.OpenTransPortClick();
  EXPECT_EQ(lastSent().code, 52);
  EXPECT_TRUE(app.slot.busy());
  fromModem(52, {0});
  EXPECT_FALSE(app.slot.busy());
  app.transparent.OpenTransPortClick();
  for (int i = 0; i < link::ConfigExchange::kTransferTicks; ++i)
    app.TimerProgressTimer();
  EXPECT_FALSE(app.slot.busy()) << "an unanswered request gives the slot back after its time";
}

// A write whose block 1 went out without an answer may have left the modem mixed: said so,
// with the choice of checking the modem or writing again (while the link is there).
TEST_F(WriteReviewFixture, UnansweredFirstBlockSaysTheModemMayBeMixed) {
  std::vector<link::OperationResult> results;
  app.exchange.finished.connect([&](const link::OperationResult& r) { results.push_back(r); });
  app.exchange.writeBlocks(editorsImage());
  t.dialogs.choiceAnswers = {{0, false}};  // check the modem
  for (int i = 0; i < 15; ++i)
    app.TimerProgressTimer();
  ASSERT_EQ(results.size(), 1U);
  EXPECT_TRUE(results[0].block1Unconfirmed);
  EXPECT_FALSE(results[0].partial);
  ASSERT_EQ(t.dialogs.choices.size(), 1U);
  EXPECT_EQ(t.dialogs.choices[0].buttons.size(), 3U);
  EXPECT_NE(t.dialogs.choices[0].text.find("Message191"), std::string::npos);
  clearSent();
  EXPECT_EQ(sentCodes(), std::vector<std::uint8_t>{}) << "the choice was made before this";
  // "Check the modem" read it to compare, leaving the editors alone.
  EXPECT_EQ(app.slot.holder(), link::DeviceOperation::CompareRead);

  // With the link gone there is nobody to ask: the panel says what to do.
  for (int i = 0; i < 15; ++i)
    app.TimerProgressTimer();
  t.dialogs.choices.clear();
  app.exchange.writeBlocks(editorsImage());
  t.serial.unplug();
  app.Find_deviceTimer();
  EXPECT_TRUE(results.back().block1Unconfirmed);
  EXPECT_EQ(results.back().outcome, link::Outcome::LinkLost);
  EXPECT_TRUE(t.dialogs.choices.empty());
  EXPECT_EQ(shownMessage(), "Message191 Message192");
}
