/*
 * Edits two tables held in form grids: Modbus entries, filled from a row of fields, and analyzer
 * operations, picked from a drop-down list placed on the grid. In both, rows from 1 on hold data
 * and an empty column 0 marks a free row. The Modbus handlers add to the first free row and close
 * the gap after a deletion. The analyzer's handlers depend on the selected cell, so a cell must be
 * selected before an operation is picked or cleared.
 */
#include "editors/ModbusEditor.h"

#include <algorithm>
#include <string>

#include "base/Convert.h"
#include "config/ConfigControls.h"
#include "shell/MessageNumbers.h"

namespace qx::editors {
namespace {

// In the order of the grid's columns: item i belongs to column i + 2, so MBCOM is column 2 and
// MBTime column 5. fillRow and ModGridClick both count on it.
constexpr const char* kFieldLists[] = {"MBCOM", "MBLEN", "MBDTYPE", "MBTime"};

}  // namespace

ModbusEditor::ModbusEditor(form::FormModel& form, const i18n::Language& language, shell::MessagePanel& messages)
    : m_form(form), m_language(language), m_messages(messages) {
  m_form.button("MBADD").clicked.connect([this] { MBADDClick(); });
  m_form.button("MBCHANGE").clicked.connect([this] { MBCHANGEClick(); });
  m_form.button("MBDEL").clicked.connect([this] { MBDELClick(); });
  m_form.button("MBCLEAR").clicked.connect([this] { MBCLEARClick(); });
  TabSheet4Show();
}

void ModbusEditor::TabSheet4Show() {
  // The headings are the language file's, as the caption pass puts them ("ModGrid.N").
  auto& grid = m_form.grid("ModGrid");
  // Needs an entry for each of the kModGridColumns columns, as the loop below indexes it up to
  // that number.
  const char* headers[] = {"ID", "Reg., dec", "Command", "Regs count", "Data type", "Read time, s"};
  const auto file = m_language.open();
  for (int c = 0; c < config::kModGridColumns; ++c) {
    grid.setCell(0, c, file.GetStringDef("Controls", "ModGrid." + std::to_string(c), headers[c]));
  }
}

void ModbusEditor::fillRow(int row) {
  auto& grid = m_form.grid("ModGrid");
  grid.setCell(row, 0, m_form.edit("MBSID").text());
  grid.setCell(row, 1, m_form.edit("MBREG").text());
  for (int i = 0; i < 4; ++i) {
    grid.setCell(row, i + 2, m_form.list(kFieldLists[i]).selectedText());
  }
}

// The ID must not be empty, because column 0 is what marks a row as used; a row without it would
// be taken as free by the next entry.
void ModbusEditor::MBADDClick() {
  if (m_form.edit("MBSID").text().empty() || m_form.edit("MBREG").text().empty()) {
    m_messages.MessageShow(
        m_language.GetMessageDef(shell::kMessageModbusIdAndRegisterMissing, "Укажите ID и Register"));
    return;
  }
  if (m_form.list("MBCOM").selectedText().empty()) {
    m_messages.MessageShow(m_language.GetMessageDef(shell::kMessageModbusFunctionMissing, "Укажите функцию чтения"));
    return;
  }
  const auto& grid = m_form.grid("ModGrid");
  // Two limits hold at once: the number of entries allowed and the rows the grid really has, of
  // which row 0 is the heading.
  for (int row = 1; row <= kEntries && row < grid.rowCount(); ++row) {
    if (grid.cell(row, 0).empty()) {
      fillRow(row);
      // Only the register is emptied; the ID and the four lists stay as they are for the next
      // entry.
      m_form.edit("MBREG").setText("");
      return;
    }
  }
  m_messages.MessageShow(m_language.GetMessageDef(shell::kMessageModbusTableFull, "Нет свободной ячейки"));
}

void ModbusEditor::MBCHANGEClick() {
  const auto& grid = m_form.grid("ModGrid");
  const int row = grid.selectedRow();
  // A free row is refused as well, since filling one further down would leave a gap between the
  // entries.
  if (row < 1 || row >= grid.rowCount() || grid.cell(row, 0).empty()) {
    return;
  }
  fillRow(row);
}

// Finds the entry by the ID and register in the fields, not by the selected row. Both are compared
// as text, so "07" does not match "7", and only the first match is removed.
void ModbusEditor::MBDELClick() {
  auto& grid = m_form.grid("ModGrid");
  const std::string& id = m_form.edit("MBSID").text();
  const std::string& reg = m_form.edit("MBREG").text();
  for (int row = 1; row <= kEntries && row < grid.rowCount(); ++row) {
    if (grid.cell(row, 0) == id && grid.cell(row, 1) == reg) {
      grid.clearRow(row);
      ModBusStrShiftData();
      return;
    }
  }
  m_messages.MessageShow(
      m_language.GetMessageDef(shell::kMessageModbusEntryNotFound, "Ячейка с заданными параметрами не найдена"));
}

void ModbusEditor::MBCLEARClick() {
  auto& grid = m_form.grid("ModGrid");
  // Starts below the headings and runs to the end of the grid, not just to kEntries.
  for (int row = 1; row < grid.rowCount(); ++row) {
    grid.clearRow(row);
  }
}

// Moves a gap down row by row until it is last. With A, empty, C, D, row 2 takes C and row 3 is
// cleared, then row 3 takes D and row 4 is cleared. One pass closes one gap, which is enough after
// a single deletion. Stopping before last keeps row + 1 inside the table.
void ModbusEditor::ModBusStrShiftData() {
  auto& grid = m_form.grid("ModGrid");
  const int last = std::min(kEntries, grid.rowCount() - 1);
  for (int row = 1; row < last; ++row) {
    if (grid.cell(row, 0).empty()) {
      for (int c = 0; c < grid.columnCount(); ++c) {
        grid.setCell(row, c, grid.cell(row + 1, c));
      }
      grid.clearRow(row + 1);
    }
  }
}

void ModbusEditor::ModGridClick() {
  const auto& grid = m_form.grid("ModGrid");
  const int row = grid.selectedRow();
  if (row < 1 || row >= grid.rowCount()) {
    return;
  }
  m_form.edit("MBSID").setText(grid.cell(row, 0));
  m_form.edit("MBREG").setText(grid.cell(row, 1));
  for (int i = 0; i < 4; ++i) {
    auto& list = m_form.list(kFieldLists[i]);
    const auto& items = list.items();
    // The grid holds the items' texts, not their indexes, so the item is looked up by text; a list
    // without it keeps its current choice.
    const auto it = std::find(items.begin(), items.end(), grid.cell(row, i + 2));
    if (it != items.end()) {
      list.setIndex(static_cast<int>(it - items.begin()));
    }
  }
}

// The counterpart of the rule on the protocol lists: here the box was touched last, so the box
// gives way and the lists stay.
void ModbusEditor::MBEnClick() {
  auto& engine = m_form.checkBox("MBEn");
  if (!engine.checked()) {
    return;
  }
  for (const char* name : {"CON_MODE1", "CON_MODE2", "CON_MODE3"}) {
    if (m_form.list(name).index() == config::kProtocolModbusOverTcp) {
      m_messages.MessageShow(m_language.GetMessage(shell::kMessageModbusExcluded));
      engine.setChecked(false);
      return;
    }
  }
}

AnalyzerEditor::AnalyzerEditor(form::FormModel& form) : m_form(form) {
  m_form.button("N1").clicked.connect([this] { N1Click(); });
  m_form.button("N2").clicked.connect([this] { N2Click(); });
}

void AnalyzerEditor::LOGICGRIDSelectCell(int column, int row) {
  auto& grid = m_form.grid("LOGICGRID");
  // Stored before the test below, because LaComboSelect and N1Click later act on the grid's
  // selected row, whichever column was hit.
  grid.setSelectedRow(row);
  grid.setSelectedColumn(column);
  if (column != 1 || row < 1 || row >= grid.rowCount()) {
    return;
  }
  auto& combo = m_form.list("LaCombo");
  combo.setVisible(true);
  m_form.requestFocus("LaCombo");
  const std::string& operation = grid.cell(row, 0);
  if (operation.empty()) {
    combo.setIndex(0);
  } else {
    const auto n = base::parseDecimalInt32(operation);
    // Column 0 holds the item's index as text: "3" selects item 3. Text that is no number selects
    // nothing (-1), and LaComboSelect ignores that state.
    combo.setIndex(n ? *n : -1);
  }
}

void AnalyzerEditor::LaComboSelect() {
  auto& grid = m_form.grid("LOGICGRID");
  auto& combo = m_form.list("LaCombo");
  const int row = grid.selectedRow();
  if (row < 1 || row >= grid.rowCount() || combo.index() < 0) {
    return;
  }
  // Item 0 stands for no operation, so picking it frees the row instead of writing a "0" into it.
  if (combo.index() == 0) {
    grid.clearRow(row);
    return;
  }
  grid.setCell(row, 0, std::to_string(combo.index()));
  grid.setCell(row, 1, combo.selectedText());
  combo.setVisible(false);
}

// Fills in column 1 from the number in column 0. Rows whose number is missing, 0 or beyond the
// list stay untouched; with 5 items, 1 to 4 are named.
void AnalyzerEditor::nameOperations() {
  auto& grid = m_form.grid("LOGICGRID");
  const auto& operations = m_form.list("LaCombo");
  for (int row = 1; row < grid.rowCount(); ++row) {
    const auto n = base::parseDecimalInt32(grid.cell(row, 0));
    if (n && *n > 0 && *n < operations.count()) {
      grid.setCell(row, 1, operations.items()[static_cast<std::size_t>(*n)]);
    }
  }
}

void AnalyzerEditor::LaComboExit() {
  m_form.list("LaCombo").setVisible(false);
}

void AnalyzerEditor::N1Click() {
  auto& grid = m_form.grid("LOGICGRID");
  const int row = grid.selectedRow();
  // Row 0 and a selection outside the grid are ignored.
  if (row >= 1 && row < grid.rowCount()) {
    grid.clearRow(row);
  }
}

void AnalyzerEditor::N2Click() {
  auto& grid = m_form.grid("LOGICGRID");
  for (int row = 1; row < grid.rowCount(); ++row) {
    grid.clearRow(row);
  }
}

}  // namespace qx::editors
