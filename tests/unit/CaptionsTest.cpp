/*
 * Checks the pass that writes texts into the form: SetLanguage combines the language file, the
 * session's language and the program's built-in words, then fills captions, hints, lists, grid
 * headings and the session's monitor captions. The tests write a small language file or none, run
 * the pass and look at the controls. Some run it again or over controls already in use, to show
 * that selections, ticks and cell contents survive a change of language.
 */
#include <gtest/gtest.h>

#include <string>

#include "CoreFixture.h"
#include "app/Captions.h"
#include "base/Cp1251.h"
#include "monitor/MonitorControls.h"

using namespace qx;

namespace {

// The settings and status pages register their own controls; the caption pass serves
// whichever are there, so the cases add the ones they look at when this build lacks them.
template <class T>
T& ensure(form::FormModel& form, const std::string& name) {
  if (!form.has(name)) {
    return form.add<T>(name);
  }
  return form.get<T>(name);
}

struct CaptionsFixture : test::CoreFixture {};

}  // namespace

// The cut counts characters, not bytes: the Cyrillic word for an unknown version loses two whole
// letters. A version shorter than two characters becomes empty.
TEST(CaptionsHeader, VersionLosesItsLastTwoCharacters) {
  EXPECT_EQ(app::Captions::headerText("Конфигуратор", "1.0.3.0"), "Конфигуратор Kestrel QX-T402 v.1.0.3");
  EXPECT_EQ(app::Captions::headerText("", "неизвестно"), " Kestrel QX-T402 v.неизвест");
  EXPECT_EQ(app::Captions::headerText("X", "1"), "X Kestrel QX-T402 v.");
}

TEST_F(CaptionsFixture, WithoutLanguageFileOnlyBuiltInTextsRemain) {
  auto& cnp1 = ensure<form::Group>(app.form, "CNP1");
  auto& label4 = ensure<form::Label>(app.form, "Label4");
  auto& in1Type = ensure<form::ComboBox>(app.form, "IN1TYPE");
  // The old item shows that a list without texts is emptied, not left as it was.
  in1Type.setItems({"stale"});
  app.captions.SetLanguage();
  EXPECT_EQ(app.session.configurator_version, "1.0.3.0");
  EXPECT_EQ(app.form.label("FormCaption").caption(), "Конфигуратор Kestrel QX-T402 v.1.0.3");
  // The numbered captions are a word, a space and a number; without a file the word is empty and "
  // 1" remains.
  EXPECT_EQ(cnp1.caption(), " 1");
  EXPECT_EQ(label4.caption(), " 1");
  EXPECT_EQ(in1Type.count(), 0);
  EXPECT_EQ(app.form.label("Label63").caption(), "");
  EXPECT_EQ(app.form.picture("MImage10").hint(), "Облачный сервис");
}

TEST_F(CaptionsFixture, ExecutableWithoutVersionShowsUnknown) {
  test::TestApp bare;
  // The fixture's app has a version, so a second one is built with an empty version string. It
  // borrows the services of bare, which is declared first and so outlives it.
  app::App unversioned(bare.app.platform, test::TestApp::paths(bare.dir), "localhost", "");
  unversioned.captions.SetLanguage();
  EXPECT_EQ(unversioned.session.configurator_version, "неизвестно");
  EXPECT_EQ(unversioned.form.label("FormCaption").caption(), "Конфигуратор Kestrel QX-T402 v.неизвест");
}

TEST_F(CaptionsFixture, FillsCaptionsListsAndMonitorPrefixesInTheCurrentLanguage) {
  // A value holds the Russian text, a separator and the English text. Str0 has no separator, so
  // its one text serves English too.
  writeLanguage(
      "[Header]\nCaption=Конфигуратор//\\ Configurator\n"
      "[Menu]\nCloud=Облако//\\ Cloud\n"
      "[Monitoring]\nStr0=IMEI: \nStr23=Время//\\ Time\n"
      "[Strings]\nStr18=Вход//\\ Input\nStr19=Выше//\\ Above\nStr20=Ниже//\\ Below\nStr22=Включен//\\ On\n"
      "Str30=Соединение//\\ Connection\n"
      "[InputAction]\nCount=3\nIA0=Нет//\\ None\nIA1=СМС//\\ SMS\nIA2=Звонок//\\ Call\n");
  auto& label7 = ensure<form::Label>(app.form, "Label7");
  auto& cnp3 = ensure<form::Group>(app.form, "CNP3");
  auto& ntp = ensure<form::CheckBox>(app.form, "NTPEN");
  auto& act1 = ensure<form::ComboBox>(app.form, "IN1ACT");
  auto& act2 = ensure<form::ComboBox>(app.form, "IN2ACT");
  auto& state = ensure<form::ComboBox>(app.form, "IN1State");
  // The file names two states but the list has three items: the first two are renamed, while "c"
  // and the selected index 2 must stay.
  state.setItems({"a", "b", "c"});
  state.setIndex(2);

  app.session.language = "english";
  app.captions.SetLanguage();
  EXPECT_EQ(app.form.label("FormCaption").caption(), "Configurator Kestrel QX-T402 v.1.0.3");
  EXPECT_EQ(app.form.picture("MImage10").hint(), "Cloud");
  // The blank at the end of the file's "IMEI: " is dropped.
  EXPECT_EQ(app.session.monitor_captions[0], "IMEI:");
  EXPECT_EQ(app.session.monitor_captions[23], "Time");
  EXPECT_EQ(app.session.monitor_captions[5], "");
  EXPECT_EQ(label7.caption(), "Input 2");
  EXPECT_EQ(cnp3.caption(), "Connection 3");
  EXPECT_EQ(ntp.caption(), "On");
  EXPECT_EQ(act1.items(), (std::vector<std::string>{"None", "SMS", "Call"}));
  EXPECT_EQ(act2.items(), act1.items());
  EXPECT_EQ(state.items(), (std::vector<std::string>{"Above", "Below", "c"}));
  EXPECT_EQ(state.index(), 2);
}

TEST_F(CaptionsFixture, ControlTextsRenameCheckListItemsAndGridHeadingsInPlace) {
  // The number after the dot is an item index or a column, counted from 0. LOGICGRID.9 lies beyond
  // the grid and must do no harm.
  writeLanguage(
      "[Controls]\nUPSTR.1=Номер//\\ Number\nUPSTR.3=Имя//\\ Name\n"
      "LOGICGRID.1=Операция//\\ Operation\nLOGICGRID.9=Лишний//\\ Beyond the columns\n");
  auto& set = app.form.checkList("UPSTR");
  set.uncheckAll();
  // Item 1 has a text in the file and item 5 has none, so ticks are checked on a renamed item and
  // on an untouched one.
  set.setChecked(1, true);
  set.setChecked(5, true);
  const auto count = set.count();
  auto& rules = app.form.grid("LOGICGRID");
  rules.setCell(1, 1, "kept");

  app.session.language = "english";
  app.captions.SetLanguage();
  EXPECT_EQ(set.items()[1], "Number");
  EXPECT_EQ(set.items()[3], "Name");
  EXPECT_EQ(set.count(), count);
  EXPECT_EQ(set.checkedIndexes(), (std::vector<int>{1, 5}));
  EXPECT_EQ(rules.cell(0, 1), "Operation");
  EXPECT_EQ(rules.cell(0, 2), "Парам. 1");  // no key: the text it was made with
  EXPECT_EQ(rules.cell(1, 1), "kept");

  // Going back to Russian shows that a rename does not depend on the text now on display.
  app.session.language = "russian";
  app.captions.SetLanguage();
  EXPECT_EQ(set.items()[1], "Номер");
  EXPECT_EQ(set.checkedIndexes(), (std::vector<int>{1, 5}));
  EXPECT_EQ(rules.cell(0, 1), "Операция");
}

TEST_F(CaptionsFixture, StatusPageWordsKeepTheProgramsOwnWhereTheFileLacksThem) {
  writeLanguage("[Monitoring]\nStr29=мин//\\ min\n");
  app.captions.SetLanguage();
  EXPECT_EQ(app.session.monitor_captions[monitor::kCaptionMinutes], "мин");
  // Seconds and network time have words of their own to fall back on; the plain time caption has
  // none and stays empty.
  EXPECT_EQ(app.session.monitor_captions[monitor::kCaptionSeconds], "sec");
  EXPECT_EQ(app.session.monitor_captions[monitor::kCaptionNetworkTime], "Network Time: ");
  EXPECT_EQ(app.session.monitor_captions[monitor::kCaptionTime], "");
}
