/*
 * Drives the configuration editors through the form's named controls and checks the visible
 * result, and in some tests the bytes the codec encodes. The fixture loads the default
 * configuration before each test, so the direction tests start from rows that already exist.
 * Buttons are clicked through the form, while other events are raised by setting a control and
 * then calling the editor's handler, in that order. ReadConfigFromObjects carries the controls'
 * values into app.image, where block1 and block2 can be inspected.
 */
#include <gtest/gtest.h>

#include "ConfigLang.h"
#include "CoreFixture.h"

using namespace qx;

namespace {

struct EditorsFixture : test::CoreFixture {
  EditorsFixture() {
    useConfigLanguage();
    app.configFiles.Load_default();
  }
  std::string shown() const { return form.label("MESLABEL").caption(); }
  // Leaves the function and data type lists as they stand, so a test has to select both before it
  // expects a row to be added.
  void addEntry(const std::string& id, const std::string& reg) {
    form.edit("MBSID").setText(id);
    form.edit("MBREG").setText(reg);
    form.button("MBADD").click();
  }
  // Entries start at row 1. Column 0 holds the slave ID, column 1 the register and column 4 the
  // data type's text.
  const std::string& cell(int row, int column) const { return form.grid("ModGrid").cell(row, column); }
};

}  // namespace

TEST_F(EditorsFixture, OperatorOtherShowsItsApnAndAnotherHidesItKeepingTheText) {
  form.list("OPERATOR2").setIndex(5);
  EXPECT_TRUE(form.edit("UserAPN2").visible());
  EXPECT_FALSE(form.edit("UserAPN").visible());
  form.edit("UserAPN2").setText("apn");
  form.list("OPERATOR2").setIndex(1);
  EXPECT_FALSE(form.edit("UserAPN2").visible());
  // Hiding the edit must not clear it, or a brief change of operator would lose the typed APN.
  EXPECT_EQ(form.edit("UserAPN2").text(), "apn");
}

TEST_F(EditorsFixture, AddressWarningFollowsTheColon) {
  form.edit("CON_ADR2").setText("server");
  EXPECT_TRUE(form.label("Label43").visible());
  form.edit("CON_ADR2").setText("server:");
  EXPECT_FALSE(form.label("Label43").visible());
}

TEST_F(EditorsFixture, ModbusOverTcpServesOneConnectionAndExcludesTheEngine) {
  const char* lists[] = {"CON_MODE1", "CON_MODE2", "CON_MODE3"};
  // Tries all six ordered pairs, so the rule can't depend on which connection took the mode first.
  for (const char* first : lists) {
    for (const char* second : lists) {
      if (first == second)
        continue;
      // Clears the previous pair's choice; otherwise a leftover 1 could be what turns the next
      // selection down.
      for (const char* name : lists)
        form.list(name).setIndex(0);
      form.list(first).setIndex(1);
      app.connectionEditors.CON_MODE1Click(first);
      form.list(second).setIndex(1);
      app.connectionEditors.CON_MODE1Click(second);
      // The later choice gives way and the earlier one stays.
      EXPECT_EQ(form.list(second).index(), 0) << first << " " << second;
      EXPECT_EQ(form.list(first).index(), 1);
    }
  }
  for (const char* name : lists)
    form.list(name).setIndex(0);
  form.checkBox("MBEn").setChecked(true);
  // Against the engine the connection wins: choosing the mode unchecks MBEn. In the opposite
  // order, below, CON_MODE2 still holds the mode, so MBEn is refused with a different message.
  form.list("CON_MODE2").setIndex(1);
  app.connectionEditors.CON_MODE1Click("CON_MODE2");
  EXPECT_FALSE(form.checkBox("MBEn").checked());
  EXPECT_EQ(shown(), "ModBus выключен");

  form.checkBox("MBEn").setChecked(true);
  app.modbusEditor.MBEnClick();
  EXPECT_FALSE(form.checkBox("MBEn").checked());
  EXPECT_EQ(shown(), "ModBus занят");
}

TEST_F(EditorsFixture, KeyReleaseLimitsNumericEdits) {
  struct Case {
    const char* edit;
    const char* typed;
    const char* after;
    bool consumed;
  };
  // Out-of-range values are clamped and reported as consumed: 70000 becomes 65000 and -5 becomes
  // 0. An empty edit also becomes 0 but isn't consumed. A valid 0250 keeps its leading zero, and
  // 12a stays as typed because it is no number to clamp.
  const Case cases[] = {
      {"CON_TIME1", "70000", "65000", true}, {"RESTARTTIME", "", "0", false},   {"SIMRETTIME", "0250", "0250", false},
      {"SIMRETTIME", "-5", "0", true},       {"SIMPIN", "99999", "9999", true}, {"CHECKTIME", "12a", "12a", false},
  };
  for (const auto& c : cases) {
    form.edit(c.edit).setText(c.typed);
    EXPECT_EQ(app.connectionEditors.EditKeyUp(c.edit), c.consumed) << c.edit << " " << c.typed;
    EXPECT_EQ(form.edit(c.edit).text(), c.after) << c.edit << " " << c.typed;
  }
  EXPECT_EQ(shown(), "") << "typing is never interrupted by a message";
  // Relies on the last case above having left 12a in CHECKTIME.
  EXPECT_TRUE(form.edit("CHECKTIME").holdsNoNumber()) << "the window marks the field instead";
  form.edit("CHECKTIME").setText("12");
  EXPECT_FALSE(form.edit("CHECKTIME").holdsNoNumber());
  form.edit("MNAME").setText("x");
  EXPECT_FALSE(form.edit("MNAME").holdsNoNumber()) << "only numeric edits hold numbers";
}

TEST_F(EditorsFixture, ClearSelectionUnchecksTheDataSet) {
  form.checkList("UPSTR").setChecked(5, true);
  form.button("Button5").click();
  EXPECT_TRUE(form.checkList("UPSTR").checkedIndexes().empty());
}

TEST_F(EditorsFixture, ModbusTableAddChangeDeleteAndCompact) {
  form.edit("MBSID").setText("");
  form.button("MBADD").click();
  EXPECT_EQ(shown(), "Укажите ID и Register");
  form.list("MBCOM").setIndex(-1);
  addEntry("1", "1");
  EXPECT_EQ(shown(), "Укажите функцию чтения");
  form.list("MBCOM").setIndex(2);
  form.list("MBDTYPE").setIndex(2);
  for (int r = 1; r <= 5; ++r)
    addEntry("1", std::to_string(100 + r));
  // Only the register is cleared after an add, so several registers of one slave can be entered in
  // a row.
  EXPECT_EQ(form.edit("MBREG").text(), "");
  EXPECT_EQ(form.edit("MBSID").text(), "1");
  EXPECT_EQ(cell(5, 1), "105");
  EXPECT_EQ(cell(5, 4), "float");

  // MBSID still holds 1, so this names the row with register 103. Deleting it moves 104 and 105 up
  // one row and leaves row 5 empty.
  form.edit("MBREG").setText("103");
  form.button("MBDEL").click();
  EXPECT_EQ(cell(3, 1), "104");
  EXPECT_EQ(cell(4, 1), "105");
  EXPECT_EQ(cell(5, 0), "");

  form.edit("MBREG").setText("01");
  form.button("MBDEL").click();
  EXPECT_EQ(shown(), "Ячейка с заданными параметрами не найдена");

  // Clicking an empty row loads empty fields and keeps the lists.
  form.grid("ModGrid").setSelectedRow(10);
  app.modbusEditor.ModGridClick();
  EXPECT_EQ(form.edit("MBSID").text(), "");
  EXPECT_EQ(form.list("MBDTYPE").selectedText(), "float");
  // Changing a row to an empty slave frees it; the next add takes it.
  form.grid("ModGrid").setSelectedRow(2);
  // The slave edit is still empty from the click on row 10; selecting row 2 without a click
  // doesn't load that row's values.
  form.button("MBCHANGE").click();
  EXPECT_EQ(cell(2, 0), "");
  addEntry("9", "9");
  // Row 5 is free as well, so this shows that an add takes the first free row, not the one after
  // the last entry.
  EXPECT_EQ(cell(2, 0), "9");

  form.button("MBCLEAR").click();
  for (int r = 1; r <= 64; ++r)
    addEntry("2", std::to_string(r));
  EXPECT_EQ(cell(64, 1), "64");
  addEntry("2", "65");
  EXPECT_EQ(shown(), "Нет свободной ячейки");
}

TEST_F(EditorsFixture, DirectionRowsFollowTheSourceRuleAndTheLimit) {
  app.directions.Panel14Click();
  EXPECT_TRUE(app.directions.rows().empty());
  form.button("AddSrcDest").click();
  auto& row = *app.directions.rows().back();
  EXPECT_EQ(row.cb1.index(), 0);
  EXPECT_FALSE(row.cb2.visible());
  EXPECT_EQ(row.lb1.caption(), "Источник");
  row.cb1.setIndex(2);
  EXPECT_TRUE(row.cb3.visible() && row.lb4.visible());
  row.cb1.setIndex(0);
  EXPECT_FALSE(row.cb4.visible());
  // Starts at 1 because one row exists already: 23 more make 24, and the next click is refused.
  for (int i = 1; i < 24; ++i)
    form.button("AddSrcDest").click();
  form.button("AddSrcDest").click();
  EXPECT_EQ(shown(), "Нет ресурса!");
  EXPECT_EQ(app.directions.rows().size(), 24U);
  app.directions.DeleteRow(*app.directions.rows()[0]);
  form.button("AddSrcDest").click();
  EXPECT_EQ(app.directions.rows().size(), 24U);
}

TEST_F(EditorsFixture, DeletingTheFirstDirectionKeepsTheOthersInOrder) {
  app.directions.DeleteRow(*app.directions.rows()[0]);
  ASSERT_TRUE(app.codec.ReadConfigFromObjects());
  // Directions are stored four bytes apart. With the first one gone, the next two move into its
  // slot and the one after, and the third slot reads 0.
  const auto& b = app.image.block1;
  EXPECT_EQ(b[309], 2);
  EXPECT_EQ(b[313], 3);
  EXPECT_EQ(b[317], 0);
}

TEST_F(EditorsFixture, ProcessBeyondFourBitsIsRefusedNotCut) {
  auto& row = *app.directions.rows()[0];
  for (int i = 0; i < 17; ++i)
    row.AddItem(1, "p" + std::to_string(i));
  // Four bits hold 0 to 15. Cut to four bits, 17 would be stored as 1, a different process, so
  // encoding has to fail instead.
  row.cb2.setIndex(17);
  const auto result = app.codec.ReadConfigFromObjects();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "Direction row 1: the process item 17 cannot be stored (the image holds items 0 to 15)");

  // Without a source the row is not stored, and its hidden lists stop nothing.
  row.cb1.setIndex(0);
  ASSERT_TRUE(app.codec.ReadConfigFromObjects());
  EXPECT_EQ(app.image.block1[309], 2);
  EXPECT_EQ(app.image.block1[313], 3);
  EXPECT_EQ(app.image.block1[317], 0);
}

TEST_F(EditorsFixture, AnalyzerOperationListAndRowClearing) {
  form.list("LaCombo").setItems({"Нет", "Больше", "Меньше", "Равно"});
  auto& grid = form.grid("LOGICGRID");
  // The handler takes column then row, whereas grid.cell takes row then column.
  app.analyzerEditor.LOGICGRIDSelectCell(1, 5);
  EXPECT_TRUE(form.list("LaCombo").visible());
  EXPECT_EQ(form.list("LaCombo").index(), 0);
  form.list("LaCombo").setIndex(3);
  app.analyzerEditor.LaComboSelect();
  // Column 0 keeps the operation's number, which is what gets encoded; column 1 shows its text.
  EXPECT_EQ(grid.cell(5, 0), "3");
  EXPECT_EQ(grid.cell(5, 1), "Равно");
  EXPECT_FALSE(form.list("LaCombo").visible());
  ASSERT_TRUE(app.codec.ReadConfigFromObjects());
  // Row 0 is the header, so row 5 lies four entries of four bytes past 390.
  EXPECT_EQ(app.image.block2[390 + 16], 3);

  grid.setCell(5, 2, "7");
  app.analyzerEditor.LOGICGRIDSelectCell(1, 5);
  EXPECT_EQ(form.list("LaCombo").index(), 3);
  // Choosing operation 0 empties the whole row, including the 7 placed in column 2.
  form.list("LaCombo").setIndex(0);
  app.analyzerEditor.LaComboSelect();
  EXPECT_EQ(grid.cell(5, 2), "");

  grid.setCell(2, 0, "1");
  grid.setCell(3, 0, "2");
  grid.setSelectedRow(2);
  // N1 clears just the selected row, so row 3 keeps its 2. N2 then clears the rest but must leave
  // the header row.
  form.button("N1").click();
  EXPECT_EQ(grid.cell(2, 0), "");
  EXPECT_EQ(grid.cell(3, 0), "2");
  form.button("N2").click();
  EXPECT_EQ(grid.cell(3, 0), "");
  EXPECT_EQ(grid.cell(0, 1), "Операция");
}
