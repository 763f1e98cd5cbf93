/*
 * Checks the limits and placement that the configuration controls are registered with, apart from
 * encoding. The first tests build the whole app over fakes and ask its form for maxima, digit
 * rules, text lengths and grid sizes. The last registers the controls in a bare form, so that the
 * list of places can be compared with exactly those controls.
 */
#include <gtest/gtest.h>

#include <set>

#include "TestApp.h"
#include "config/ConfigControls.h"

using namespace qx;

TEST(ConfigControls, NumericEditsCarryTheirMaximumAndDigitsRule) {
  test::TestApp t;
  const form::FormModel& form = t.app.form;
  struct Case {
    const char* name;
    long long max;
    bool digits;
  };
  const Case cases[] = {{"SIMPIN", 9999, false},     {"SIMPIN2", 9999, false},    {"SIMRETTIME", 250, false},
                        {"CHECKTIME", 250, false},   {"CON_TIME1", 65000, false}, {"CON_TIME2", 65000, false},
                        {"CON_TIME3", 65000, false}, {"SMSPass", 9999, true},     {"PassW", 9999, true},
                        {"NumDev", 65535, true},     {"RESTARTTIME", 168, true},  {"TestMesInterval", 250, true},
                        {"IN1Level", 36000, true},   {"IN2Level", 36000, true},   {"MBSID", 254, true},
                        {"MBREG", 65535, true},      {"MBTimeout", 250, true},    {"USENDTIME", 254, true}};
  for (const auto& c : cases) {
    const auto& e = form.edit(c.name);
    EXPECT_EQ(e.maxValue(), c.max) << c.name;
    EXPECT_EQ(e.digitsOnly(), c.digits) << c.name;
  }
}

// The maximum bounds the value, not the characters: leading zeros may be typed ("0250"
// stays as typed), while a PIN is a text of its image field, at most 4 characters.
TEST(ConfigControls, NumericEditsTakeLeadingZerosAndPinsTheirFieldWidth) {
  test::TestApp t;
  form::FormModel& form = t.app.form;
  struct Case {
    const char* name;
    const char* text;
    bool fits;
  };
  // "01234" is refused for SIMPIN because it has five characters, though its value is below 9999.
  // USENDTIME accepts "-0254": neither the minus sign nor the leading zero counts against its
  // maximum of 254.
  const Case cases[] = {{"SIMRETTIME", "0250", true}, {"CON_TIME1", "065000", true}, {"PassW", "00009999", true},
                        {"MBSID", "0254", true},      {"USENDTIME", "-0254", true},  {"SIMPIN", "1234", true},
                        {"SIMPIN", "01234", false},   {"SIMPIN2", "00000", false}};
  for (const auto& c : cases) {
    auto& e = form.edit(c.name);
    e.setText(c.text);
    EXPECT_EQ(e.fitsMaxLength(), c.fits) << c.name << " " << c.text;
  }
}

TEST(ConfigControls, TextEditsAreLimitedToTheirImageFields) {
  test::TestApp t;
  const form::FormModel& form = t.app.form;
  EXPECT_EQ(form.edit("UserAPN").maxLength(), 39U);
  EXPECT_EQ(form.edit("CON_ADR2").maxLength(), 25U);
  EXPECT_EQ(form.edit("NTPADR").maxLength(), 23U);
  EXPECT_EQ(form.edit("MNAME").maxLength(), 15U);
  EXPECT_EQ(form.checkList("UPSTR").count(), config::kDataSetItems);
  // One heading row and 64 entries.
  EXPECT_EQ(form.grid("ModGrid").rowCount(), 65);
  EXPECT_EQ(form.grid("LOGICGRID").cell(0, 1), "Операция");
}

TEST(ConfigControls, EveryControlHasAKnownParent) {
  form::FormModel form;
  std::vector<config::ControlPlace> places;
  config::addConfigControls(form, &places);
  std::set<std::string> seen;
  for (const auto& place : places) {
    // A parent must be listed before its children, so that a window built in list order finds it
    // ready. An empty parent needs no earlier entry.
    EXPECT_TRUE(place.parent.empty() || seen.count(place.parent) == 1) << place.name << " in " << place.parent;
    seen.insert(place.name);
  }
  // Equal counts catch a control added to the form without a recorded place.
  EXPECT_EQ(places.size(), form.controls().size());
}
