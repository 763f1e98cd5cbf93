/*
 * Checks the form model without a real window. Controls are added to a form by name and changed
 * through their setters, and a change is announced by the control's own signal and by the form's
 * common one. Further tests build single controls directly and pin down their edge cases, such as
 * refused indexes, values over a maximum and the trimming of a memo. The last test fills a form
 * with the window frame and checks its starting state.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "form/FormModel.h"
#include "shell/ShellControls.h"

using namespace qx::form;

TEST(FormModel, FindsControlsByNameAndKindAndRefusesOthers) {
  FormModel form;
  form.add<Edit>("CON_ADR1");
  form.add<ComboBox>("OPERATOR");
  EXPECT_EQ(form.edit("CON_ADR1").name(), "CON_ADR1");
  EXPECT_EQ(form.find("nope"), nullptr);
  EXPECT_THROW(form.edit("nope"), UnknownControl);
  // A control of another kind is refused just like a missing name, whereas find answers a missing
  // name with null.
  EXPECT_THROW(form.checkBox("OPERATOR"), UnknownControl);
  // Names are unique within a form: adding a taken one throws and does not replace the control.
  EXPECT_THROW(form.add<Edit>("CON_ADR1"), UnknownControl);
  // A drop-down list answers as a list control too.
  EXPECT_EQ(&form.list("OPERATOR"), &form.comboBox("OPERATOR"));
}

TEST(FormModel, EveryChangeIsReportedOnceByTheControlAndTheForm) {
  FormModel form;
  auto& box = form.add<CheckBox>("CON_EN1");
  auto& combo = form.add<ComboBox>("CON_MODE1");
  auto& edit = form.add<Edit>("PassW");
  auto& list = form.add<CheckList>("UPSTR");
  auto& grid = form.add<Grid>("ModGrid", 3, 6);
  auto& pages = form.add<PageControl>("RzPageControl1", 5);
  auto& bar = form.add<ProgressBar>("ProgressBar2");
  auto& pic = form.add<Picture>("MImage4", 4);
  auto& memo = form.add<Memo>("LOG_memo");
  int formChanges = 0;
  // Connected after the controls are added, so only the setters below are counted.
  form.anyChanged.connect([&](const Control&) { ++formChanges; });
  int boxChanges = 0;
  box.changed.connect([&](const Control&) { ++boxChanges; });

  box.setChecked(true);
  box.setChecked(true);  // no change, no notice
  combo.setItems({"TCP", "UDP"});
  combo.setIndex(1);
  edit.setText("1234");
  list.setItems({"a", "b", "c"});
  list.setChecked(2, true);
  grid.setCell(1, 2, "x");
  pages.setActivePage(3);
  bar.setPosition(50);
  pic.setEnabled(false);
  pic.setHint("Monitor");
  memo.appendLine("line");
  EXPECT_EQ(boxChanges, 1);
  // Thirteen calls less the repeated setChecked(true) make 12.
  EXPECT_EQ(formChanges, 12);
}

TEST(ListControl, SelectionRules) {
  ComboBox combo("IN1TYPE");
  EXPECT_EQ(combo.index(), -1);
  combo.setItems({"a", "b"});
  EXPECT_TRUE(combo.setIndex(1));
  EXPECT_EQ(combo.selectedText(), "b");
  EXPECT_TRUE(combo.setItem(1, "B"));
  EXPECT_EQ(combo.index(), 1) << "replacing an item in place keeps the selection";
  // Two items have the indexes 0 and 1. An index past them is refused and also drops the
  // selection, so a caller cannot count on the old one.
  EXPECT_FALSE(combo.setIndex(2));
  EXPECT_EQ(combo.index(), -1);
  combo.setIndex(0);
  combo.setItems({"x"});
  EXPECT_EQ(combo.index(), -1) << "refilling loses the selection";
}

TEST(Edit, ClampsTypedValuesToItsMaximum) {
  struct Case {
    const char* typed;
    const char* shown;
  };
  // Values are compared as numbers: "00070000" is 70000 and is clamped despite its zeros, and 24
  // digits are clamped although they exceed 64 bits. Empty or non-numeric text stays as typed.
  const Case cases[] = {
      {"65535", "65535"}, {"65536", "65535"}, {"999999999999999999999999", "65535"}, {"00070000", "65535"}, {"", ""},
      {"12a", "12a"},     {"0", "0"},
  };
  Edit edit("MBSID");
  edit.setMaxValue(65535);
  for (const auto& c : cases) {
    edit.setText(c.typed);
    edit.clampToMaxValue();
    EXPECT_EQ(edit.text(), c.shown) << c.typed;
  }
}

TEST(Edit, LengthCountsCharactersNotBytes) {
  Edit edit("APN");
  edit.setMaxLength(5);
  // Five letters but ten bytes in UTF-8, so a count of bytes would already break the limit.
  edit.setText("Связь");
  EXPECT_EQ(edit.length(), 5U);
  EXPECT_TRUE(edit.fitsMaxLength());
  edit.setText("Связь!");
  EXPECT_FALSE(edit.fitsMaxLength());
  EXPECT_EQ(edit.text(), "Связь!") << "nothing is cut silently";
}

TEST(Grid, CellsSurviveResizeAndOutOfRangeIsHarmless) {
  Grid grid("LOGICGRID", 2, 2);
  grid.setCell(1, 1, "x");
  // Index 5 is outside a 2 by 2 grid: the write reports false, and reading there gives an empty
  // text.
  EXPECT_FALSE(grid.setCell(5, 0, "y"));
  EXPECT_EQ(grid.cell(5, 0), "");
  grid.resize(11, 5);
  EXPECT_EQ(grid.cell(1, 1), "x");
  grid.clearRow(1);
  EXPECT_EQ(grid.cell(1, 1), "");
}

// A memo with a limit lets its oldest lines go; each append is told as one, so that a view
// can add the line alone, and any other change of the lines is told by its version.
TEST(Memo, KeepsItsLatestLinesAndTellsAppendsApart) {
  Memo memo("LOG_memo");
  std::vector<bool> appending;
  memo.changed.connect([&](const Control&) { appending.push_back(memo.appending()); });
  for (int i = 1; i <= 3; ++i) {
    memo.appendLine("line " + std::to_string(i));
  }
  memo.setMaxLines(2);
  EXPECT_EQ(memo.lines(), (std::deque<std::string>{"line 2", "line 3"}));
  memo.appendLine("line 4");
  EXPECT_EQ(memo.lines(), (std::deque<std::string>{"line 3", "line 4"}));
  EXPECT_EQ(appending, (std::vector<bool>{true, true, true, false, true}));
  EXPECT_FALSE(memo.appending());

  const auto version = memo.linesVersion();
  memo.selectAll();
  EXPECT_EQ(memo.linesVersion(), version) << "a selection is no change of the lines";
  memo.setLines({"a", "b", "c"});
  EXPECT_EQ(memo.lines(), (std::deque<std::string>{"b", "c"}));
  EXPECT_GT(memo.linesVersion(), version);
  EXPECT_FALSE(memo.allSelected());
  EXPECT_EQ(appending.back(), false);
  memo.clear();
  EXPECT_TRUE(memo.lines().empty());

  // Past a limit of 20, the oldest tenth goes at once, and the append tells how many.
  Memo log("LOG_memo");
  log.setMaxLines(20);
  std::vector<std::size_t> dropped;
  log.changed.connect([&](const Control&) { dropped.push_back(log.droppedLines()); });
  for (int i = 1; i <= 23; ++i) {
    log.appendLine(std::to_string(i));
  }
  EXPECT_EQ(log.lines().size(), 21U - 2U);
  EXPECT_EQ(log.lines().front(), "5");
  EXPECT_EQ(dropped[20], 2U);
  EXPECT_EQ(dropped[22], 2U);
  EXPECT_EQ(std::count(dropped.begin(), dropped.end(), 0U), 21);
  // The number is valid only during the notice and is 0 again afterwards.
  EXPECT_EQ(log.droppedLines(), 0U);
}

TEST(Controls, PageControlAndButtons) {
  PageControl pages("PageControlMes", 4);
  // Four pages are numbered 0 to 3; a refused page leaves the active one as it was.
  EXPECT_FALSE(pages.setActivePage(4));
  EXPECT_EQ(pages.activePage(), 0);
  Button button("OKMES");
  int clicks = 0;
  button.clicked.connect([&] { ++clicks; });
  button.click();
  button.setEnabled(false);
  button.click();
  EXPECT_EQ(clicks, 1);
}

TEST(ShellControls, RegistersTheWindowFrame) {
  FormModel form;
  qx::shell::addShellControls(form);
  // The number in a menu picture's name must equal its tag.
  for (int tag = 0; tag < qx::shell::kMenuPictureCount; ++tag) {
    EXPECT_EQ(form.picture("MImage" + std::to_string(tag)).tag(), tag);
  }
  EXPECT_EQ(form.pages("RzPageControl1").pageCount(), 6);
  EXPECT_FALSE(form.get<Group>("MESPANEL").visible());
  EXPECT_FALSE(form.memo("Memo1").visible());
}
