/*
 * Keeps the state of the form's controls and announces changes to it through the changed signal.
 * Setters of a plain property compare first and notify only on a difference, so a listener that
 * writes the same value back causes no second notification; replacing a list or appending to it
 * notifies each time. New state is stored before the signal fires, so listeners read the new
 * values. For one changed cell or one appended line, extra fields describe the change while notify
 * runs.
 */
#include "form/Controls.h"

#include <algorithm>
#include <cstdlib>

#include "base/Convert.h"
#include "base/Utf8.h"

namespace qx::form {

const char* kindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::CheckBox:
      return "check box";
    case ControlKind::ComboBox:
      return "drop-down list";
    case ControlKind::RadioGroup:
      return "radio group";
    case ControlKind::Edit:
      return "edit";
    case ControlKind::CheckList:
      return "check list";
    case ControlKind::Grid:
      return "grid";
    case ControlKind::Label:
      return "label";
    case ControlKind::Memo:
      return "memo";
    case ControlKind::Group:
      return "group";
    case ControlKind::Picture:
      return "picture";
    case ControlKind::Button:
      return "button";
    case ControlKind::PageControl:
      return "page control";
    case ControlKind::ProgressBar:
      return "progress bar";
  }
  return "control";
}

void Control::setEnabled(bool enabled) {
  if (m_enabled != enabled) {
    m_enabled = enabled;
    notify();
  }
}

void Control::setVisible(bool visible) {
  if (m_visible != visible) {
    m_visible = visible;
    notify();
  }
}

void Control::setHint(std::string hint) {
  if (m_hint != hint) {
    m_hint = std::move(hint);
    notify();
  }
}

void Control::setCaption(std::string caption) {
  if (m_caption != caption) {
    m_caption = std::move(caption);
    notify();
  }
}

void CheckBox::setChecked(bool checked) {
  if (m_checked != checked) {
    m_checked = checked;
    notify();
  }
}

void ListControl::setItems(std::vector<std::string> items) {
  m_items = std::move(items);
  // Reset before notify, so that no listener finds an old index past the end of a shorter list;
  // selectedText indexes m_items without checking the upper end.
  m_index = -1;
  notify();
}

void ListControl::addItem(std::string item) {
  m_items.push_back(std::move(item));
  notify();
}

bool ListControl::setItem(int index, std::string item) {
  if (index < 0 || index >= count()) {
    return false;
  }
  m_items[static_cast<std::size_t>(index)] = std::move(item);
  notify();
  return true;
}

bool ListControl::setIndex(int index) {
  // -1 is a valid request and returns true; in a list of 3, index 3 clears the selection and
  // returns false.
  const bool valid = index >= -1 && index < count();
  const int newIndex = valid ? index : -1;
  if (m_index != newIndex) {
    m_index = newIndex;
    notify();
  }
  return valid;
}

std::string ListControl::selectedText() const {
  return m_index >= 0 ? m_items[static_cast<std::size_t>(m_index)] : std::string();
}

void Edit::setText(std::string text) {
  if (m_text != text) {
    m_text = std::move(text);
    notify();
  }
}

void Edit::setMaxLength(std::size_t length) {
  if (m_maxLength != length) {
    m_maxLength = length;
    notify();
  }
}

void Edit::setDigitsOnly(bool digitsOnly) {
  if (m_digitsOnly != digitsOnly) {
    m_digitsOnly = digitsOnly;
    notify();
  }
}

void Edit::setMaxValue(std::optional<long long> value) {
  if (m_maxValue != value) {
    m_maxValue = value;
    notify();
  }
}

std::size_t Edit::length() const {
  return base::utf8Length(m_text);
}

bool Edit::fitsMaxLength() const {
  return m_maxLength == 0 || length() <= m_maxLength;
}

// Only an edit with a maximum counts as numeric here; without one the result is false for any
// text.
bool Edit::holdsNoNumber() const {
  return m_maxValue.has_value() && !m_text.empty() && !base::parseDecimalInt32(m_text).has_value();
}

bool Edit::clampToMaxValue() {
  if (!m_maxValue || m_text.empty()) {
    return false;
  }
  // Only a text made of digits is a typed value; anything else is left for the encoder
  // to refuse with its conversion error.
  if (!std::all_of(m_text.begin(), m_text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  // Compare without overflow: a long run of digits is above any maximum.
  const std::string digits = m_text.substr(std::min(m_text.find_first_not_of('0'), m_text.size()));
  // With leading zeros gone, the longer string is the larger number and equal lengths compare as
  // text. With a maximum of 255, "0300" becomes "300" and is clamped, while "0099" becomes "99"
  // and stays as typed. All zeros leave an empty string, shorter than any maximum.
  const std::string maxText = std::to_string(*m_maxValue);
  const bool above = digits.size() > maxText.size() || (digits.size() == maxText.size() && digits > maxText);
  if (!above) {
    return false;
  }
  setText(maxText);
  return true;
}

void CheckList::setItems(std::vector<std::string> items) {
  m_items = std::move(items);
  // Keeps m_checked as long as m_items; the index checks test count() alone and rely on it.
  m_checked.assign(m_items.size(), false);
  notify();
}

bool CheckList::isChecked(int index) const {
  return index >= 0 && index < count() && m_checked[static_cast<std::size_t>(index)];
}

bool CheckList::setChecked(int index, bool checked) {
  if (index < 0 || index >= count()) {
    return false;
  }
  if (m_checked[static_cast<std::size_t>(index)] != checked) {
    m_checked[static_cast<std::size_t>(index)] = checked;
    notify();
  }
  return true;
}

void CheckList::uncheckAll() {
  if (std::find(m_checked.begin(), m_checked.end(), true) != m_checked.end()) {
    m_checked.assign(m_items.size(), false);
    notify();
  }
}

std::vector<int> CheckList::checkedIndexes() const {
  std::vector<int> result;
  for (int i = 0; i < count(); ++i) {
    if (m_checked[static_cast<std::size_t>(i)]) {
      result.push_back(i);
    }
  }
  return result;
}

// Cells lie row after row, cell (r, c) at r * columns + c. m_rows and m_columns are declared
// before m_cells, so the clamped sizes are ready when the vector is made.
Grid::Grid(std::string name, int rows, int columns)
    : Control(std::move(name), ControlKind::Grid),
      m_rows(std::max(rows, 0)),
      m_columns(std::max(columns, 0)),
      m_cells(static_cast<std::size_t>(m_rows) * static_cast<std::size_t>(m_columns)) {}

void Grid::resize(int rows, int columns) {
  rows = std::max(rows, 0);
  columns = std::max(columns, 0);
  // A new column count moves cells, so they go to a fresh vector: from 2 to 3 columns, cell (1, 0)
  // moves from position 2 to 3.
  std::vector<std::string> cells(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
  for (int r = 0; r < std::min(rows, m_rows); ++r) {
    for (int c = 0; c < std::min(columns, m_columns); ++c) {
      cells[static_cast<std::size_t>(r * columns + c)] =
          std::move(m_cells[static_cast<std::size_t>(r * m_columns + c)]);
    }
  }
  m_rows = rows;
  m_columns = columns;
  m_cells = std::move(cells);
  if (m_selectedRow >= m_rows) {
    m_selectedRow = -1;
  }
  notify();
}

// Outside the grid the reference is to a shared empty string; inside, it points into m_cells and
// lasts only until the next resize.
const std::string& Grid::cell(int row, int column) const {
  static const std::string kEmpty;
  if (row < 0 || row >= m_rows || column < 0 || column >= m_columns) {
    return kEmpty;
  }
  return m_cells[static_cast<std::size_t>(row * m_columns + column)];
}

bool Grid::setCell(int row, int column, std::string text) {
  if (row < 0 || row >= m_rows || column < 0 || column >= m_columns) {
    return false;
  }
  auto& target = m_cells[static_cast<std::size_t>(row * m_columns + column)];
  // An equal text still returns true: the result tells whether the cell exists, not whether it
  // changed.
  if (target != text) {
    target = std::move(text);
    m_changedCell = {row, column};
    notify();
    m_changedCell = {};
  }
  return true;
}

void Grid::clearRow(int row) {
  if (row < 0 || row >= m_rows) {
    return;
  }
  bool any = false;
  for (int c = 0; c < m_columns; ++c) {
    auto& target = m_cells[static_cast<std::size_t>(row * m_columns + c)];
    any = any || !target.empty();
    target.clear();
  }
  // One notification for the whole row; m_changedCell is left alone because no single cell
  // describes the change.
  if (any) {
    notify();
  }
}

void Grid::setSelectedRow(int row) {
  const int value = (row >= 0 && row < m_rows) ? row : -1;
  if (m_selectedRow != value) {
    m_selectedRow = value;
    notify();
  }
}

void Grid::setSelectedColumn(int column) {
  const int value = (column >= 0 && column < m_columns) ? column : -1;
  if (m_selectedColumn != value) {
    m_selectedColumn = value;
    notify();
  }
}

std::size_t Memo::trim() {
  if (m_maxLines == 0 || m_lines.size() <= m_maxLines) {
    return 0;
  }
  const std::size_t tenth = std::max<std::size_t>(1, m_maxLines / 10);
  const std::size_t drop = std::min(m_lines.size(), m_lines.size() - m_maxLines + tenth - 1);
  m_lines.erase(m_lines.begin(), m_lines.begin() + static_cast<std::ptrdiff_t>(drop));
  return drop;
}

void Memo::setMaxLines(std::size_t maxLines) {
  if (m_maxLines == maxLines) {
    return;
  }
  m_maxLines = maxLines;
  // The version moves only if lines went; raising the limit leaves the text as it was.
  if (trim() != 0) {
    ++m_linesVersion;
  }
  notify();
}

void Memo::appendLine(std::string line) {
  m_lines.push_back(std::move(line));
  // Trimming comes before notify so that lines() and droppedLines() agree for the listener; the
  // count and the flag are reset afterwards so that later notifications are not taken for an
  // append.
  m_dropped = trim();
  m_allSelected = false;
  ++m_linesVersion;
  m_appending = true;
  notify();
  m_appending = false;
  m_dropped = 0;
}

void Memo::setLines(std::vector<std::string> lines) {
  m_lines.assign(std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
  // The count is not kept in m_dropped, which concerns an appended line only; the new version
  // tells a view that the text changed.
  trim();
  m_allSelected = false;
  ++m_linesVersion;
  notify();
}

void Memo::clear() {
  // A fresh container: the memory of a long log goes back, not only its lines.
  std::deque<std::string>().swap(m_lines);
  m_allSelected = false;
  ++m_linesVersion;
  notify();
}

// Notifies even if all was selected already, and leaves the version alone since the text is the
// same. Appending, replacing or clearing lines ends the selection.
void Memo::selectAll() {
  m_allSelected = true;
  notify();
}

void Picture::setImageIndex(int index) {
  if (m_imageIndex != index) {
    m_imageIndex = index;
    notify();
  }
}

void Picture::setHovered(bool hovered) {
  if (m_hovered != hovered) {
    m_hovered = hovered;
    notify();
  }
}

bool PageControl::setActivePage(int index) {
  if (index < 0 || index >= m_pageCount) {
    return false;
  }
  if (m_activePage != index) {
    m_activePage = index;
    notify();
  }
  return true;
}

void ProgressBar::setMaximum(int maximum) {
  maximum = std::max(maximum, 1);
  if (m_maximum != maximum) {
    m_maximum = maximum;
    // Cut before notify, so that listeners do not see a position past the new maximum: 80 of 100
    // becomes 50 of 50 when the maximum drops to 50.
    m_position = std::min(m_position, m_maximum);
    notify();
  }
}

// Set a larger maximum first: at a maximum of 100, position 150 is stored as 100, and raising the
// maximum later does not bring 150 back.
void ProgressBar::setPosition(int position) {
  position = std::clamp(position, 0, m_maximum);
  if (m_position != position) {
    m_position = position;
    notify();
  }
}

void ProgressBar::setSegments(int segments) {
  // A negative count becomes 0, the plain bar.
  segments = std::max(segments, 0);
  if (m_segments != segments) {
    m_segments = segments;
    notify();
  }
}

}  // namespace qx::form
