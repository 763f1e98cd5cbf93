/*
 * Keeps the list of direction rows and tells the UI when it changes. A new row is filled with the
 * item texts of the language file, stored, and only then set from its record; rowsChanged fires
 * after that, so listeners see a finished row. The button handlers end in the same add and clear
 * methods that other code calls directly.
 */
#include "config/Directions.h"

#include <algorithm>
#include <string>

#include "base/Convert.h"
#include "shell/MessageNumbers.h"

namespace qx::config {
namespace {

// A row is about this tall in the window: caption, list and a margin.
constexpr int kRowHeight = 50;

// The direction lists read their counts as texts, empty or unreadable giving 0.
int listCount(const i18n::Language::Snapshot& lang, const char* section) {
  // A count outside the range is clamped: -3 gives 0, and a huge one stops at kMaxListCount.
  const auto count = base::parseDecimalInt32(lang.GetString(section, "Count"));
  return count ? std::clamp(*count, 0, i18n::Language::kMaxListCount) : 0;
}

}  // namespace

Directions::Directions(form::FormModel& form, const i18n::Language& language, shell::MessagePanel& messages)
    : m_form(form), m_language(language), m_messages(messages) {
  // Both handlers capture this, so the object has to stay at its address while the buttons can
  // fire.
  m_form.button("AddSrcDest").clicked.connect([this] { AddSrcDestClick(); });
  m_form.button("Panel14").clicked.connect([this] { Panel14Click(); });
}

TWaySet& Directions::AddSrcDst(const DirectionRecord& record) {
  const auto lang = m_language.open();
  TWaySet::Captions captions{lang.GetString("Strings", "Str55"), lang.GetString("Strings", "Str56"),
                             lang.GetString("Strings", "Str57"), lang.GetString("Strings", "Str58"),
                             lang.GetString("Strings", "Str59")};
  auto row = std::make_unique<TWaySet>(captions);
  for (int list = 0; list < 4; ++list) {
    // Removes the "---" placeholder of the constructor; otherwise each language item would sit one
    // index too high.
    row->ClearItems(list);
  }
  const int sources = listCount(lang, "SrcDestList");
  for (int i = 0; i < sources; ++i) {
    const std::string item = lang.GetString("SrcDestList", "Sr" + std::to_string(i));
    // Sources and destinations share one list, so an index means the same item in both.
    row->AddItem(0, item);
    row->AddItem(2, item);
  }
  const int processes = listCount(lang, "ProcessList");
  for (int i = 0; i < processes; ++i) {
    row->AddItem(1, lang.GetString("ProcessList", "Pr" + std::to_string(i)));
  }
  const int protocols = listCount(lang, "ProtocolList");
  for (int i = 0; i < protocols; ++i) {
    row->AddItem(3, lang.GetString("ProtocolList", "Pr" + std::to_string(i)));
  }
  m_rows.push_back(std::move(row));
  // Up to ten rows keep the minimum of 500; an eleventh gives 11 * 50 = 550.
  m_scrollRange = std::max(kMinScrollRange, kRowHeight * static_cast<int>(m_rows.size()));
  TWaySet& added = *m_rows.back();
  added.SetWay(record);
  rowsChanged.fire();
  return added;
}

void Directions::ClearSrcDstPanel() {
  if (m_rows.empty()) {
    return;
  }
  m_rows.clear();
  rowsChanged.fire();
}

void Directions::AddSrcDestClick() {
  // The limit is held here and not in AddSrcDst, which appends without counting.
  if (static_cast<int>(m_rows.size()) >= kMaxRows) {
    m_messages.MessageShow(m_language.GetMessageDef(shell::kMessageDirectionsFull, "Нет ресурса!"));
    return;
  }
  AddSrcDst(DirectionRecord{});
}

void Directions::DeleteRow(const TWaySet& row) {
  // Rows are matched by address, not by content, so equal rows stay distinct. After the erase the
  // reference passed in is dead.
  auto it = std::find_if(m_rows.begin(), m_rows.end(), [&row](const auto& r) { return r.get() == &row; });
  if (it != m_rows.end()) {
    m_rows.erase(it);
    rowsChanged.fire();
  }
}

}  // namespace qx::config
