#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "form/Signal.h"

namespace qx::form {

enum class ControlKind {
  CheckBox,
  ComboBox,  // drop-down list
  RadioGroup,
  Edit,
  CheckList,
  Grid,
  Label,
  Memo,     // multi-line text view
  Group,    // group box, panel or tab sheet: a caption around other controls
  Picture,  // menu picture or picture button
  Button,
  PageControl,
  ProgressBar,
};

const char* kindName(ControlKind kind);

// One control of the main window, known by its form name. Everything a control shows is
// here; the widgets only mirror it. Every setter that changes something notifies `changed`.
class Control {
 public:
  Control(std::string name, ControlKind kind) : m_name(std::move(name)), m_kind(kind) {}
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  [[nodiscard]] const std::string& name() const { return m_name; }
  [[nodiscard]] ControlKind kind() const { return m_kind; }

  [[nodiscard]] bool enabled() const { return m_enabled; }
  void setEnabled(bool enabled);
  [[nodiscard]] bool visible() const { return m_visible; }
  void setVisible(bool visible);
  [[nodiscard]] const std::string& hint() const { return m_hint; }
  void setHint(std::string hint);
  // Text shown on the control itself: a label's text, a check box's or group's caption.
  [[nodiscard]] const std::string& caption() const { return m_caption; }
  void setCaption(std::string caption);

  Signal<const Control&> changed;

 protected:
  void notify() { changed.fire(*this); }

 private:
  std::string m_name;
  ControlKind m_kind;
  bool m_enabled = true;
  bool m_visible = true;
  std::string m_hint;
  std::string m_caption;
};

class CheckBox : public Control {
 public:
  explicit CheckBox(std::string name) : Control(std::move(name), ControlKind::CheckBox) {}
  [[nodiscard]] bool checked() const { return m_checked; }
  void setChecked(bool checked);

 private:
  bool m_checked = false;
};

// Drop-down list and radio group: items and the 0-based selected index, -1 for none.
class ListControl : public Control {
 public:
  using Control::Control;
  [[nodiscard]] const std::vector<std::string>& items() const { return m_items; }
  [[nodiscard]] int count() const { return static_cast<int>(m_items.size()); }
  // Replacing the items loses the selection.
  void setItems(std::vector<std::string> items);
  void clearItems() { setItems({}); }
  void addItem(std::string item);
  // Replaces one item in place, keeping the selection; false when index is outside the list.
  bool setItem(int index, std::string item);
  [[nodiscard]] int index() const { return m_index; }
  // An index outside the list selects nothing (-1); returns whether the index was valid.
  bool setIndex(int index);
  [[nodiscard]] std::string selectedText() const;

 private:
  std::vector<std::string> m_items;
  int m_index = -1;
};

class ComboBox : public ListControl {
 public:
  explicit ComboBox(std::string name) : ListControl(std::move(name), ControlKind::ComboBox) {}
};

class RadioGroup : public ListControl {
 public:
  explicit RadioGroup(std::string name) : ListControl(std::move(name), ControlKind::RadioGroup) {}
};

// A text edit. Limits: the most characters it takes (0 = no limit), digits only, and the
// largest value a numeric edit may hold. The limits guide typing (the widget and
// `clampToMaxValue`); programmatic text is kept whole so that nothing is cut silently,
// and the encoders refuse what does not fit.
class Edit : public Control {
 public:
  explicit Edit(std::string name) : Control(std::move(name), ControlKind::Edit) {}

  [[nodiscard]] const std::string& text() const { return m_text; }
  void setText(std::string text);

  [[nodiscard]] std::size_t maxLength() const { return m_maxLength; }
  void setMaxLength(std::size_t length);
  [[nodiscard]] bool digitsOnly() const { return m_digitsOnly; }
  void setDigitsOnly(bool digitsOnly);
  [[nodiscard]] std::optional<long long> maxValue() const { return m_maxValue; }
  void setMaxValue(std::optional<long long> value);
  // A secret the user types (a password asked for): the widget hides what is typed.
  [[nodiscard]] bool secret() const { return m_secret; }
  void setSecret(bool secret) { m_secret = secret; }

  // Length in characters (UTF-8 code points), as the user counts them.
  [[nodiscard]] std::size_t length() const;
  [[nodiscard]] bool fitsMaxLength() const;
  // The key-release rule of numeric edits: a typed value above the maximum becomes the
  // maximum. Returns whether the text changed.
  bool clampToMaxValue();
  // A numeric edit whose text is no number at all: the window marks it while it stays so,
  // and the value is refused by name when it is used. Empty counts as 0.
  [[nodiscard]] bool holdsNoNumber() const;

 private:
  std::string m_text;
  std::size_t m_maxLength = 0;
  bool m_digitsOnly = false;
  std::optional<long long> m_maxValue;
  bool m_secret = false;
};

class CheckList : public Control {
 public:
  explicit CheckList(std::string name) : Control(std::move(name), ControlKind::CheckList) {}
  [[nodiscard]] const std::vector<std::string>& items() const { return m_items; }
  [[nodiscard]] int count() const { return static_cast<int>(m_items.size()); }
  // New items start unchecked.
  void setItems(std::vector<std::string> items);
  [[nodiscard]] bool isChecked(int index) const;
  bool setChecked(int index, bool checked);
  void uncheckAll();
  [[nodiscard]] std::vector<int> checkedIndexes() const;

 private:
  std::vector<std::string> m_items;
  std::vector<bool> m_checked;
};

class Grid : public Control {
 public:
  explicit Grid(std::string name, int rows = 1, int columns = 1);
  [[nodiscard]] int rowCount() const { return m_rows; }
  [[nodiscard]] int columnCount() const { return m_columns; }
  // Resizing keeps the cells that still fit.
  void resize(int rows, int columns);
  [[nodiscard]] const std::string& cell(int row, int column) const;
  bool setCell(int row, int column, std::string text);
  void clearRow(int row);
  [[nodiscard]] int selectedRow() const { return m_selectedRow; }
  void setSelectedRow(int row);
  [[nodiscard]] int selectedColumn() const { return m_selectedColumn; }
  void setSelectedColumn(int column);

  // While a notification about one changed cell runs, that cell; {-1, -1} for any other
  // change. Lets a view redraw one cell instead of the whole grid.
  struct CellRef {
    int row = -1;
    int column = -1;
  };
  [[nodiscard]] CellRef changedCell() const { return m_changedCell; }

 private:
  int m_rows;
  int m_columns;
  std::vector<std::string> m_cells;
  int m_selectedRow = -1;
  int m_selectedColumn = -1;
  CellRef m_changedCell;
};

class Label : public Control {
 public:
  explicit Label(std::string name) : Control(std::move(name), ControlKind::Label) {}
};

class Group : public Control {
 public:
  explicit Group(std::string name) : Control(std::move(name), ControlKind::Group) {}
};

// A multi-line text that grows at its end. A memo with a line limit lets its oldest lines
// go as new ones come, so that a log running for days keeps its cost: once over the limit,
// the oldest tenth of it goes at once, so that a view drops lines from its top now and then
// rather than at every line.
class Memo : public Control {
 public:
  explicit Memo(std::string name) : Control(std::move(name), ControlKind::Memo) {}
  [[nodiscard]] const std::deque<std::string>& lines() const { return m_lines; }
  // The most lines kept, 0 for no limit. A lower limit drops the oldest lines at once.
  // Once the limit is passed, the memo holds between nine tenths of it and all of it.
  [[nodiscard]] std::size_t maxLines() const { return m_maxLines; }
  void setMaxLines(std::size_t maxLines);
  void appendLine(std::string line);
  // Every line at once (the same lines in another language): one notification.
  void setLines(std::vector<std::string> lines);
  void clear();
  [[nodiscard]] bool allSelected() const { return m_allSelected; }
  void selectAll();

  // While the notification of one appended line runs: true. The line is the last one, and
  // droppedLines() of the oldest lines went to make room. Lets a view add that line (and
  // drop as many) instead of showing every line again.
  [[nodiscard]] bool appending() const { return m_appending; }
  [[nodiscard]] std::size_t droppedLines() const { return m_dropped; }
  // Counts every change of the lines (append, replace, clear), so that a view can tell a
  // change of its text from one of its state or selection.
  [[nodiscard]] std::uint64_t linesVersion() const { return m_linesVersion; }

 private:
  // Drops the oldest lines past the limit; returns how many.
  std::size_t trim();

  std::deque<std::string> m_lines;
  std::size_t m_maxLines = 0;
  bool m_allSelected = false;
  bool m_appending = false;
  std::size_t m_dropped = 0;
  std::uint64_t m_linesVersion = 0;
};

// A menu picture or picture button: which image it shows, its tag, and whether the mouse
// hovers over it (the 50 x 50 feedback).
class Picture : public Control {
 public:
  explicit Picture(std::string name, int tag = 0)
      : Control(std::move(name), ControlKind::Picture), m_tag(tag), m_imageIndex(tag) {}
  [[nodiscard]] int tag() const { return m_tag; }
  [[nodiscard]] int imageIndex() const { return m_imageIndex; }
  void setImageIndex(int index);
  [[nodiscard]] bool hovered() const { return m_hovered; }
  void setHovered(bool hovered);

  // What the mouse does over the picture, as the UI reports it; the core decides the
  // feedback. A click on a disabled picture is not reported.
  enum class Pointer { Enter, Leave, Press };
  Signal<Pointer> pointer;
  Signal<> clicked;
  void click() {
    if (enabled()) {
      clicked.fire();
    }
  }

 private:
  int m_tag;
  int m_imageIndex;
  bool m_hovered = false;
};

class Button : public Control {
 public:
  explicit Button(std::string name) : Control(std::move(name), ControlKind::Button) {}
  // Something asked for the button's action: the UI's click, or the core on the user's
  // behalf (Enter in an edit).
  Signal<> clicked;
  void click() {
    if (enabled()) {
      clicked.fire();
    }
  }
};

class PageControl : public Control {
 public:
  PageControl(std::string name, int pageCount)
      : Control(std::move(name), ControlKind::PageControl), m_pageCount(pageCount) {}
  [[nodiscard]] int pageCount() const { return m_pageCount; }
  [[nodiscard]] int activePage() const { return m_activePage; }
  // An index outside the pages is ignored; returns whether it was taken.
  bool setActivePage(int index);

 private:
  int m_pageCount;
  int m_activePage = 0;
};

// A progress bar or segmented meter: a position between 0 and maximum.
class ProgressBar : public Control {
 public:
  explicit ProgressBar(std::string name, int maximum = 100)
      : Control(std::move(name), ControlKind::ProgressBar), m_maximum(maximum) {}
  [[nodiscard]] int maximum() const { return m_maximum; }
  void setMaximum(int maximum);
  [[nodiscard]] int position() const { return m_position; }
  void setPosition(int position);
  // The animated form of the progress page: segments of the bar, 0 for a plain bar.
  [[nodiscard]] int segments() const { return m_segments; }
  void setSegments(int segments);

 private:
  int m_maximum;
  int m_position = 0;
  int m_segments = 0;
};

}  // namespace qx::form
