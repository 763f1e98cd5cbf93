#pragma once

#include "form/FormModel.h"
#include "i18n/Language.h"
#include "shell/MessagePanel.h"

namespace qx::editors {

// The ModBus register table: add, change, delete (with compaction), clear, loading a
// clicked row into the editing fields, and the engine switch that excludes Modbus over TCP.
class ModbusEditor {
 public:
  ModbusEditor(form::FormModel& form, const i18n::Language& language, shell::MessagePanel& messages);

  static constexpr int kEntries = 64;

  void TabSheet4Show();
  void MBADDClick();
  void MBCHANGEClick();
  void MBDELClick();
  void MBCLEARClick();
  void ModBusStrShiftData();
  // A click on the grid: its selected row goes into the editing fields.
  void ModGridClick();
  // The user clicked MBEn.
  void MBEnClick();

 private:
  void fillRow(int row);

  form::FormModel& m_form;
  const i18n::Language& m_language;
  shell::MessagePanel& m_messages;
};

// The analyzer table: the operation list over column 1, and emptying one or all rows.
class AnalyzerEditor {
 public:
  explicit AnalyzerEditor(form::FormModel& form);

  static constexpr int kRules = 10;

  // Selecting a cell: in column 1 the operation list opens over it with the row's operation.
  void LOGICGRIDSelectCell(int column, int row);
  // The user picked an item in LaCombo for the grid's current row.
  void LaComboSelect();
  void LaComboExit();
  // Each rule's operation name (column 1) as the operation list names its number (column 0),
  // after the list changed language; a number the list lacks keeps the name shown.
  void nameOperations();
  // "Удалить строку": empties the current row; "Очистить все записи": every rule row.
  void N1Click();
  void N2Click();

 private:
  form::FormModel& m_form;
};

}  // namespace qx::editors
