#pragma once

#include <memory>
#include <vector>

#include "config/ConfigRecords.h"
#include "config/WaySet.h"
#include "form/FormModel.h"
#include "i18n/Language.h"
#include "shell/MessagePanel.h"

namespace qx::config {

// The direction rows of the directions tab, in page order (the order in which they are
// encoded). The rows live in SrcDestScroll; the UI draws one widget per row and redraws
// when rowsChanged fires.
class Directions {
 public:
  Directions(form::FormModel& form, const i18n::Language& language, shell::MessagePanel& messages);
  Directions(const Directions&) = delete;
  Directions& operator=(const Directions&) = delete;

  static constexpr int kMaxRows = kDirectionSlots;
  static constexpr int kMinScrollRange = 500;

  [[nodiscard]] const std::vector<std::unique_ptr<TWaySet>>& rows() const { return m_rows; }
  [[nodiscard]] int scrollRange() const { return m_scrollRange; }

  // Appends a row with its lists from the language file, set from record.
  TWaySet& AddSrcDst(const DirectionRecord& record);
  void ClearSrcDstPanel();
  // "ДОБАВИТЬ НАПРАВЛЕНИЕ": an empty row, refused with "Нет ресурса!" at 24 rows.
  void AddSrcDestClick();
  // "УДАЛИТЬ ВСЕ", without a question.
  void Panel14Click() { ClearSrcDstPanel(); }
  // A click on a row's delete label. The UI calls it after the click has been handled
  // (queued), because the row and its widget go at once.
  void DeleteRow(const TWaySet& row);

  form::Signal<> rowsChanged;

 private:
  form::FormModel& m_form;
  const i18n::Language& m_language;
  shell::MessagePanel& m_messages;
  std::vector<std::unique_ptr<TWaySet>> m_rows;
  int m_scrollRange = 1000;
};

}  // namespace qx::config
