#include <gtest/gtest.h>

#include "ModemFixture.h"

using namespace qx;
using test::ModemFixture;

namespace {

struct ConfigExchangeFixture : ModemFixture {
  ConfigExchangeFixture() {
    connect();
    clearSent();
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
  EXPECT_EQ(app.session.progress_limit, shell::MessagePanel::kTransferTicks);
  EXPECT_EQ(shownMessage(), "Message2");
  fromModem(32, block(0, 0xA1));
  EXPECT_EQ(lastSent().data, std::vector<std::uint8_t>{1});
  fromModem(32, block(1, 0xB2));
  EXPECT_EQ(app.image.block1[100], 0xA1);
  EXPECT_EQ(app.image.block2[100], 0xB2);
  EXPECT_EQ(app.session.progress_ticks, 0);
  EXPECT_EQ(shownMessage(), "Message6");
  EXPECT_TRUE(app.session.modbus_table_known);
  EXPECT_EQ(page(), shell::kPageSettings);
}

TEST_F(ConfigExchangeFixture, UnansweredReadTimesOutAfterThreeSeconds) {
  app.exchange.ReadFromDevice();
  for (int i = 0; i < 15; ++i) app.TimerProgressTimer();
  EXPECT_EQ(shownMessage(), "Message4");
}

TEST_F(ConfigExchangeFixture, WriteSendsBlockOneThenTwoAndNothingWhenEncodingFails) {
  app.image.block1.fill(0x11);
  app.image.block2.fill(0x22);
  app.exchange.encodeImage = [] { return false; };
  app.exchange.LoadToDevice();
  EXPECT_TRUE(t.serial.writes.empty());
  int uploads = 0;
  app.exchange.cloudUpload = [&] { ++uploads; };
  app.form.checkBox("AutoSendConfig").setChecked(true);
  app.exchange.encodeImage = [] { return true; };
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
  app.session.remote_mode = true;
  app.exchange.ReadFromDevice();
  EXPECT_TRUE(app.session.remote_operation_pending);
  EXPECT_EQ(app.session.progress_limit, shell::MessagePanel::kRemoteTicks);
  clearSent();
  timer1(300);
  EXPECT_TRUE(t.serial.writes.empty());
  for (int i = 0; i < 50; ++i) app.TimerProgressTimer();
  EXPECT_FALSE(app.session.remote_operation_pending);
  timer1(1);
  EXPECT_EQ(sentCodes(), (std::vector<std::uint8_t>{41, 34}));
}

TEST_F(ConfigExchangeFixture, AcceptedTypedPasswordRepeatsTheWholeRead) {
  app.session.last_user_operation = shell::kOperationRead;
  app.exchange.ReadFromDevice();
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
