/*
 * Checks the panel that shows messages, a progress display and the password page in one place,
 * where showing one can replace or end another. Progress runs on calls of TimerProgressTimer made
 * by ticks, without a real clock, and the outcome is read from the panel and the form's controls.
 * A valid password leaves the panel through the passwordEntered signal.
 */
#include <gtest/gtest.h>

#include "Bytes.h"
#include "CoreFixture.h"
#include "base/Cp1251.h"
#include "shell/ShellControls.h"

using namespace qx;

namespace {

struct MessagePanelFixture : test::CoreFixture {
  shell::MessagePanel& panel = app.messages;

  MessagePanelFixture() {
    t.dir.write("lang_qx40.lng", base::utf8ToCp1251("[Messages]\r\nM4=Нет ответа//\\ No answer\r\n").bytes);
  }
  std::string shownText() const { return app.form.label("MESLABEL").caption(); }
  void ticks(int n) {
    for (int i = 0; i < n; ++i)
      app.TimerProgressTimer();
  }
};

}  // namespace

TEST_F(MessagePanelFixture, NewMessageReplacesTheShownOne) {
  panel.MessageShow("first");
  panel.MessageShow("second");
  EXPECT_TRUE(panel.shown());
  EXPECT_EQ(panel.page(), shell::kMessagePageText);
  EXPECT_EQ(shownText(), "second");
  app.form.button("OKMES").click();
  EXPECT_FALSE(panel.shown());
}

TEST_F(MessagePanelFixture, ProgressTimesOutOnTheFifteenthTickEvenBehindAMessage) {
  // The message covers the progress display but does not stop its count of 15: tick 14 changes
  // nothing, and tick 15 replaces the message with text M4 and leaves the count at 0.
  panel.ShowProgress(15, "Reading");
  EXPECT_EQ(app.form.label("Lprocess").caption(), "Reading");
  panel.MessageShow("Reading");
  ticks(14);
  EXPECT_EQ(shownText(), "Reading");
  ticks(1);
  EXPECT_EQ(shownText(), "Нет ответа");
  EXPECT_TRUE(panel.shown());
  EXPECT_EQ(app.messages.progress_ticks(), 0);
}

TEST_F(MessagePanelFixture, EndProgressWithZeroHidesWithoutAMessage) {
  panel.ShowProgress(50, "0");
  EXPECT_EQ(panel.page(), shell::kMessagePageProgress);
  panel.EndProgress("0");
  EXPECT_FALSE(panel.shown());
  // The limit was 50 ticks, so 100 would bring up the timeout message if EndProgress had left the
  // count running.
  ticks(100);
  EXPECT_FALSE(panel.shown()) << "without a progress display the timer does nothing";
}

TEST_F(MessagePanelFixture, ProgressBarRunsInStepsOfTen) {
  // A limit of 100 ticks keeps the timeout away from the 12 steps, of which the eleventh wraps
  // from 100 to 0.
  panel.ShowProgress(100, "0");
  std::vector<int> positions;
  for (int i = 0; i < 12; ++i) {
    app.TimerProgressTimer();
    positions.push_back(app.form.progress("ProgressBar2").position());
  }
  EXPECT_EQ(positions, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 0, 10}));
}

TEST_F(MessagePanelFixture, PasswordIsSentAsItsLow16Bits) {
  std::vector<std::uint16_t> entered;
  panel.passwordEntered.connect([&](std::uint16_t password) { entered.push_back(password); });
  struct Case {
    const char* typed;
    std::uint16_t sent;
  };
  // 70000 - 65536 = 4464, and the low 16 bits of -1 are 0xFFFF. The key '\r' submits the entry and
  // hides the panel.
  for (const Case c : {Case{"70000", 4464}, Case{"-1", 0xFFFF}, Case{"1", 1}}) {
    entered.clear();
    panel.showPasswordPage();
    EXPECT_EQ(app.form.edit("PassEdit").text(), "");
    app.form.edit("PassEdit").setText(c.typed);
    panel.PassEditKeyPress('\r');
    EXPECT_EQ(entered, std::vector<std::uint16_t>{c.sent}) << c.typed;
    EXPECT_FALSE(panel.shown());
  }
}

TEST_F(MessagePanelFixture, PasswordThatIsNotANumberIsRefusedAndThePageStays) {
  int entered = 0;
  panel.passwordEntered.connect([&](std::uint16_t) { ++entered; });
  panel.showPasswordPage();
  app.form.edit("PassEdit").setText("12a");
  panel.PassButOKClick();
  EXPECT_EQ(entered, 0);
  ASSERT_EQ(t.dialogs.errors.size(), 1U);
  EXPECT_EQ(t.dialogs.errors[0], "'12a' is not a valid integer value");
  EXPECT_TRUE(panel.shown());
  EXPECT_EQ(panel.page(), shell::kMessagePagePassword);
}

TEST_F(MessagePanelFixture, PasswordRequestEndsAnyProgressSilently) {
  panel.ShowProgress(15, "Reading");
  panel.showPasswordPage();
  EXPECT_EQ(app.messages.progress_ticks(), 0);
  EXPECT_EQ(panel.page(), shell::kMessagePagePassword);
  // 20 ticks go past the old limit of 15, so a count left running would replace the password page.
  ticks(20);
  EXPECT_EQ(panel.page(), shell::kMessagePagePassword);
}
