/*
 * Creates Qt widgets for the form's controls and keeps the two in step. A control's changed signal
 * runs a refresh that copies its state to the widget with the widget's signals blocked, and what
 * the user does goes back through the control's setters. Widgets bound by name are also listed in
 * a map, through which the form's focus requests find them. Each binding refers to its control
 * directly, so a control must outlive its widget unless release() is called first.
 */
#include "ui/Binder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBlock>
#include <memory>

#include "ui/Images.h"
#include "ui/Widgets.h"

namespace qx::ui {
namespace {

QStringList toQtList(const std::vector<std::string>& items) {
  QStringList list;
  list.reserve(static_cast<qsizetype>(items.size()));
  for (const auto& item : items) {
    list.push_back(QString::fromStdString(item));
  }
  return list;
}

// Drops the first lines of a view.
void dropFirstLines(QPlainTextEdit* view, int count) {
  if (count > 0) {
    // The selection ends at the start of the first line kept, so the line breaks go too: with a
    // count of 3 it runs up to the start of the fourth block.
    QTextCursor oldest(view->document());
    oldest.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, count);
    oldest.removeSelectedText();
  }
}

// Adds a line at the end of a log view in constant time, after dropping `dropped` lines from
// its top. A view at its end with nothing selected follows the new line; one the user
// scrolled up, or holds a selection in, stays on the lines it shows while they are there.
void appendKeepingView(QPlainTextEdit* view, const QString& line, int dropped) {
  QScrollBar* bar = view->verticalScrollBar();
  const QTextCursor held = view->textCursor();
  // This is asked before the text changes, since dropping and adding lines moves the bar's
  // maximum.
  if (bar->value() == bar->maximum() && !held.hasSelection()) {
    dropFirstLines(view, dropped);
    view->appendPlainText(line);
    bar->setValue(bar->maximum());
    return;
  }
  // The scroll bar counts lines: the top line is the first line of the block at the top
  // and the lines of that block above it.
  const QTextBlock top = view->cursorForPosition(QPoint(0, 0)).block();
  const int intoTop = bar->value() - top.firstLineNumber();
  // Worked out before the drop, because afterwards the block may be gone and its number has
  // changed in any case.
  const bool topGoes = top.blockNumber() < dropped;
  // A selection that reaches the end would grow with every line added there: its end is
  // made the cursor's position, which is kept where the text is inserted.
  if (held.hasSelection()) {
    QTextCursor selection(view->document());
    selection.setPosition(held.selectionStart());
    selection.setPosition(held.selectionEnd(), QTextCursor::KeepAnchor);
    selection.setKeepPositionOnInsert(true);
    view->setTextCursor(selection);
  }
  dropFirstLines(view, dropped);
  view->appendPlainText(line);
  // When the top block itself was dropped, the view goes to the oldest line still there.
  bar->setValue(topGoes ? 0 : top.firstLineNumber() + intoTop);
}

QStringList itemsOf(const QComboBox* box) {
  QStringList list;
  for (int i = 0; i < box->count(); ++i) {
    list.push_back(box->itemText(i));
  }
  return list;
}

}  // namespace

// Qt reads and writes std::string as UTF-8 here and in fromQt, so Cyrillic captions and typed text
// survive the trip both ways.
QString toQt(const std::string& text) {
  return QString::fromStdString(text);
}
std::string fromQt(const QString& text) {
  return text.toStdString();
}

Binder::~Binder() {
  // The handler captures this binder, and the form can outlive it. The form must still exist at
  // this point.
  m_form.focusRequested.disconnect(m_focusConnection);
}

Binder::Binder(form::FormModel& form) : m_form(form) {
  m_focusConnection = m_form.focusRequested.connect([this](const form::Control& control) {
    // Controls bound without being listed, or not bound at all, give null here, and the request is
    // passed over.
    if (QWidget* w = widgetOf(control.name())) {
      w->setFocus(Qt::OtherFocusReason);
    }
  });
}

QWidget* Binder::widgetOf(const std::string& name) const {
  auto it = m_widgets.find(name);
  return it == m_widgets.end() ? nullptr : it->second.data();
}

// The shared half of a binding: it copies the state that controls have in common, then calls
// refresh for the rest. Callers connect the user's signals themselves. With listed false the
// widget is left out of the name map, so it cannot be found for focus.
template <class W, class Refresh>
void Binder::bindCommon(form::Control& control, W* widget, Refresh refresh, bool listed) {
  widget->setObjectName(toQt(control.name()));
  if (listed) {
    m_widgets[control.name()] = widget;
  }
  auto apply = [&control, widget, refresh] {
    // Without the block, setting a check mark or a cell would emit the widget's own change signal
    // and write the value back into the control during its own refresh.
    const QSignalBlocker block(widget);
    widget->setEnabled(control.enabled());
    widget->setVisible(control.visible());
    widget->setToolTip(toQt(control.hint()));
    refresh();
  };
  const int id = control.changed.connect([apply](const form::Control&) { apply(); });
  // The handler holds a plain widget pointer, so it must go when the widget does. This also means
  // the control is touched while the widget is being destroyed.
  QObject::connect(widget, &QObject::destroyed, [&control, id] { control.changed.disconnect(id); });
  // The first fill: the widget takes the control's present state without waiting for a change.
  apply();
}

QLabel* Binder::label(const std::string& name, QWidget* parent) {
  auto& control = m_form.get<form::Control>(name);
  auto* w = new CaptionLabel(parent);
  bindCommon(control, w, [&control, w] { w->setText(toQt(control.caption())); });
  return w;
}

QLabel* Binder::valueLabel(const std::string& name, QWidget* parent) {
  auto& control = m_form.get<form::Control>(name);
  auto* w = new ValueLabel(parent);
  bindCommon(control, w, [&control, w] { w->setText(toQt(control.caption())); });
  return w;
}

// For a control handed over directly instead of looked up by name. It is not listed, so no entry
// of the same name is replaced.
QLabel* Binder::label(form::Control& control, QWidget* parent) {
  auto* w = new CaptionLabel(parent);
  bindCommon(
      control, w, [&control, w] { w->setText(toQt(control.caption())); }, false);
  return w;
}

// Call this before destroying widgets whose controls go first: it cuts the destroyed handlers of
// the widget and all its descendants, which would otherwise reach into those controls. The
// controls' changed handlers stay connected, so a control must not change after its widget is
// gone.
void Binder::release(QWidget* widget) {
  QObject::disconnect(widget, &QObject::destroyed, nullptr, nullptr);
  for (QWidget* child : widget->findChildren<QWidget*>()) {
    QObject::disconnect(child, &QObject::destroyed, nullptr, nullptr);
  }
}

// An extra label with a control's caption. It takes neither the object name nor a place in the
// name map, so the control's main widget keeps both; it follows only caption and visibility.
QLabel* Binder::captionOf(const std::string& name, QWidget* parent) {
  auto& control = m_form.get<form::Control>(name);
  auto* w = new CaptionLabel(parent);
  auto apply = [&control, w] {
    w->setText(toQt(control.caption()));
    w->setVisible(control.visible());
  };
  const int id = control.changed.connect([apply](const form::Control&) { apply(); });
  QObject::connect(w, &QObject::destroyed, [&control, id] { control.changed.disconnect(id); });
  apply();
  return w;
}

QCheckBox* Binder::checkBox(const std::string& name, QWidget* parent) {
  auto& control = m_form.checkBox(name);
  auto* w = new QCheckBox(parent);
  bindCommon(control, w, [&control, w] {
    w->setText(toQt(control.caption()));
    w->setChecked(control.checked());
  });
  // toggled is also emitted when code sets the mark, so it is the signal block during refresh that
  // keeps this to the user's clicks.
  QObject::connect(w, &QCheckBox::toggled, [&control](bool on) { control.setChecked(on); });
  return w;
}

QComboBox* Binder::comboBox(const std::string& name, QWidget* parent) {
  auto* w = comboBox(m_form.list(name), parent);
  // The overload called above binds without listing, so the widget is entered under its name here.
  m_widgets[name] = w;
  return w;
}

QComboBox* Binder::comboBox(form::ListControl& control, QWidget* parent) {
  auto* w = new ListBox(parent);
  bindCommon(
      control, w,
      [&control, w] {
        const QStringList items = toQtList(control.items());
        // The items are rebuilt only when their texts differ. Clearing loses the current index,
        // which is why the index is set after this step.
        if (itemsOf(w) != items) {
          w->clear();
          w->addItems(items);
        }
        w->setCurrentIndex(control.index());
      },
      false);
  // activated comes only from the user's choice, and also when the same item is picked again, so
  // the control hears of a repeated choice.
  QObject::connect(w, &QComboBox::activated, [&control](int index) { control.setIndex(index); });
  return w;
}

// A combo box over an edit control: the control holds just the text, and the offered items are
// suggestions. Choosing one and typing another value both end in setText.
QComboBox* Binder::editCombo(const std::string& name, const QStringList& offered, QWidget* parent) {
  auto& control = m_form.edit(name);
  auto* w = new ListBox(parent);
  w->setEditable(true);
  // Pressing Enter would otherwise add the typed text to the suggestions.
  w->setInsertPolicy(QComboBox::NoInsert);
  w->addItems(offered);
  w->lineEdit()->setValidator(new EditValidator(control, w));
  bindCommon(control, w, [&control, w] {
    // Every keystroke goes to the control and may come back as a refresh. Setting an equal text
    // again would throw the cursor to the end while the user types in the middle.
    if (w->currentText() != toQt(control.text())) {
      w->setEditText(toQt(control.text()));
    }
  });
  QObject::connect(w, &QComboBox::currentTextChanged,
                   [&control](const QString& text) { control.setText(fromQt(text)); });
  return w;
}

RadioGroupWidget* Binder::radioGroup(const std::string& name, QWidget* parent) {
  auto& control = m_form.list(name);
  auto* w = new RadioGroupWidget(parent);
  bindCommon(control, w, [&control, w] {
    w->setTitle(toQt(control.caption()));
    // The items go in before the index, which counts into them.
    w->setItems(toQtList(control.items()));
    w->setIndex(control.index());
  });
  w->onChosen = [&control](int index) { control.setIndex(index); };
  return w;
}

QLineEdit* Binder::edit(const std::string& name, QWidget* parent) {
  auto& control = m_form.edit(name);
  auto* w = new QLineEdit(parent);
  w->setValidator(new EditValidator(control, w));
  // Read once, at binding: a control has to be made secret before its widget is created, as a
  // later change does not alter the echo mode.
  if (control.secret()) {
    w->setEchoMode(QLineEdit::Password);
  }
  bindCommon(control, w, [&control, w] {
    // Left alone when equal, so that a refresh caused by typing does not move the cursor.
    if (w->text() != toQt(control.text())) {
      w->setText(toQt(control.text()));
    }
    const bool marked = control.holdsNoNumber();
    // Setting a dynamic property does not repaint the widget, so update() is asked for, and only
    // when the mark really changes.
    if (w->property("noNumber").toBool() != marked) {
      w->setProperty("noNumber", marked);
      w->update();
    }
  });
  // textEdited reports the user's edits only, not setText(), so a refresh is not echoed.
  QObject::connect(w, &QLineEdit::textEdited, [&control](const QString& text) { control.setText(fromQt(text)); });
  return w;
}

QListWidget* Binder::checkList(const std::string& name, QWidget* parent) {
  auto& control = m_form.checkList(name);
  auto* w = new QListWidget(parent);
  bindCommon(control, w, [&control, w] {
    const QStringList items = toQtList(control.items());
    // Only a different number of items rebuilds the list; changed texts with the same count are
    // handled by the loop below, which keeps the item objects.
    if (w->count() != items.size()) {
      w->clear();
      for (const QString& text : items) {
        auto* item = new QListWidgetItem(text, w);
        // Without the selectable and editable flags, a row can only be ticked.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
      }
    }
    for (int i = 0; i < w->count(); ++i) {
      w->item(i)->setText(items[i]);
      w->item(i)->setCheckState(control.isChecked(i) ? Qt::Checked : Qt::Unchecked);
    }
  });
  // itemChanged comes for any change of an item, not just its mark. Refreshes are blocked, so what
  // arrives here is the user's tick, and the row number is the control's index.
  QObject::connect(w, &QListWidget::itemChanged, [&control, w](QListWidgetItem* item) {
    control.setChecked(w->row(item), item->checkState() == Qt::Checked);
  });
  return w;
}

// Binds a table whose row 0 holds headings. With Heading::Frozen those texts are copied to the
// table's header, which stays in sight while scrolling; otherwise the header is hidden and row 0
// scrolls with the rest. Row numbers equal the control's in both cases.
QTableWidget* Binder::grid(const std::string& name, QWidget* parent, Heading heading) {
  auto& control = m_form.grid(name);
  auto* w = new QTableWidget(parent);
  const bool frozen = heading == Heading::Frozen;
  if (!frozen) {
    w->horizontalHeader()->hide();
  }
  w->verticalHeader()->hide();
  w->verticalHeader()->setDefaultSectionSize(20);
  const auto syncCell = [&control, w, frozen](int r, int c) {
    const QString text = toQt(control.cell(r, c));
    if (r == 0 && frozen) {
      // The heading row stays a row of the table (hidden), so that row numbers keep
      // their meaning; its texts are the header's.
      QTableWidgetItem* head = w->horizontalHeaderItem(c);
      if (head == nullptr) {
        head = new QTableWidgetItem;
        w->setHorizontalHeaderItem(c, head);
      }
      if (head->text() != text) {
        head->setText(text);
      }
    }
    QTableWidgetItem* item = w->item(r, c);
    if (item == nullptr) {
      item = new QTableWidgetItem;
      // Row 0 and column 0 are fixed cells: drawn in the button colour, and neither editable nor
      // selectable.
      if (r == 0 || c == 0) {
        item->setFlags(Qt::ItemIsEnabled);
        item->setBackground(w->palette().button());
      }
      w->setItem(r, c, item);
    }
    // An unchanged text is not set again, so a full refresh redraws only the cells that differ.
    if (item->text() != text) {
      item->setText(text);
    }
  };
  bindCommon(control, w, [&control, w, syncCell, frozen] {
    // One changed cell (the status page fills hundreds a second) redraws just that cell.
    const auto one = control.changedCell();
    // A negative row means that no single cell is to blame. The sizes must match too, or the cell
    // might lie outside the table; in either case the whole grid is copied.
    if (one.row >= 0 && w->rowCount() == control.rowCount() && w->columnCount() == control.columnCount()) {
      syncCell(one.row, one.column);
      return;
    }
    // The table is sized before it is filled, because an item can only be placed in a cell that
    // exists.
    w->setRowCount(control.rowCount());
    w->setColumnCount(control.columnCount());
    if (frozen && control.rowCount() > 0) {
      w->setRowHidden(0, true);
    }
    for (int r = 0; r < control.rowCount(); ++r) {
      for (int c = 0; c < control.columnCount(); ++c) {
        syncCell(r, c);
      }
    }
    // A negative selection leaves the table's current cell as it is.
    if (control.selectedRow() >= 0 && control.selectedColumn() >= 0) {
      w->setCurrentCell(control.selectedRow(), control.selectedColumn());
    }
  });
  QObject::connect(w, &QTableWidget::itemChanged, [&control](QTableWidgetItem* item) {
    control.setCell(item->row(), item->column(), fromQt(item->text()));
  });
  // Row and column are -1 when no cell is current; they are passed on as they are, and the refresh
  // ignores them.
  QObject::connect(w, &QTableWidget::currentCellChanged, [&control](int row, int column, int, int) {
    control.setSelectedRow(row);
    control.setSelectedColumn(column);
  });
  return w;
}

QPlainTextEdit* Binder::memo(const std::string& name, QWidget* parent) {
  auto& control = m_form.memo(name);
  auto* w = new QPlainTextEdit(parent);
  w->setReadOnly(true);
  // A view of a log: nothing to undo, and an undo record of every line would grow without end.
  w->setUndoRedoEnabled(false);
  // The lines the view shows: a new one is added on its own, anything else shows all again.
  auto shown = std::make_shared<std::uint64_t>(control.linesVersion() + 1);
  // shown starts one past the control's version so that the first refresh fills everything: at
  // version 7 it is 8, which is neither equal nor one behind. It then becomes 7, and one append,
  // making 8, adds a single line; a jump to 9 reloads the text, and an unchanged version leaves it
  // alone. The number is shared because the first fill runs on one copy of this function and later
  // changes on another.
  bindCommon(control, w, [&control, w, shown] {
    // The memo's limit is the view's: the memo says which lines go, the view drops as many.
    if (control.appending() && *shown + 1 == control.linesVersion()) {
      appendKeepingView(w, toQt(control.lines().back()), static_cast<int>(control.droppedLines()));
    } else if (*shown != control.linesVersion()) {
      QStringList lines;
      lines.reserve(static_cast<qsizetype>(control.lines().size()));
      for (const auto& line : control.lines()) {
        lines.push_back(toQt(line));
      }
      w->setPlainText(lines.join(QLatin1Char('\n')));
      // The view starts at its end, the place from which appendKeepingView() follows new lines.
      w->moveCursor(QTextCursor::End);
    }
    *shown = control.linesVersion();
    if (control.allSelected()) {
      w->selectAll();
    }
  });
  return w;
}

QGroupBox* Binder::groupBox(const std::string& name, QWidget* parent) {
  auto& control = m_form.get<form::Control>(name);
  auto* w = new QGroupBox(parent);
  bindCommon(control, w, [&control, w] { w->setTitle(toQt(control.caption())); });
  return w;
}

// For a widget the caller has made: the control governs only whether it is enabled and visible,
// and its hint.
void Binder::container(const std::string& name, QWidget* widget) {
  bindCommon(m_form.get<form::Control>(name), widget, [] {});
}

// Binds a page through its tab rather than with bindCommon(), since the tab widget itself shows
// and hides pages as they are chosen. Add the page to the tab widget first: until then its index
// is -1 and the first fill does nothing.
void Binder::tab(const std::string& name, QTabWidget* tabs, QWidget* page) {
  auto& control = m_form.get<form::Control>(name);
  page->setObjectName(toQt(name));
  m_widgets[name] = page;
  auto apply = [&control, tabs, page] {
    // Looked up on each change, because the index moves when tabs are inserted or removed.
    const int index = tabs->indexOf(page);
    if (index >= 0) {
      tabs->setTabText(index, toQt(control.caption()));
      tabs->setTabEnabled(index, control.enabled());
      // Only a change: the tab bar takes even an unchanged visibility as "nothing to lay
      // out" and forgets that new titles, set while it was hidden, need new widths.
      if (tabs->isTabVisible(index) != control.visible()) {
        tabs->setTabVisible(index, control.visible());
      }
    }
  };
  const int id = control.changed.connect([apply](const form::Control&) { apply(); });
  QObject::connect(page, &QObject::destroyed, [&control, id] { control.changed.disconnect(id); });
  apply();
}

PictureWidget* Binder::picture(const std::string& name, QWidget* parent) {
  auto& control = m_form.picture(name);
  auto* w = new PictureWidget(imagesOf(name), parent);
  bindCommon(control, w, [&control, w] {
    w->setImageIndex(control.imageIndex());
    w->setHovered(control.hovered());
  });
  // Pointer events only inform the control; this binding changes the hovered look when the
  // control's own state comes back through the refresh.
  w->onPointer = [&control](form::Picture::Pointer e) { control.pointer.fire(e); };
  w->onClick = [&control] { control.click(); };
  return w;
}

QPushButton* Binder::button(const std::string& name, QWidget* parent) {
  auto& control = m_form.button(name);
  auto* w = new QPushButton(parent);
  bindCommon(control, w, [&control, w] { w->setText(toQt(control.caption())); });
  QObject::connect(w, &QPushButton::clicked, [&control] { control.click(); });
  return w;
}

// One way only: a stacked widget gives the user no means of turning pages, so there is nothing to
// report back.
void Binder::pages(const std::string& name, QStackedWidget* stack) {
  auto& control = m_form.pages(name);
  bindCommon(control, stack, [&control, stack] { stack->setCurrentIndex(control.activePage()); });
}

void Binder::pages(const std::string& name, QTabWidget* tabs) {
  auto& control = m_form.pages(name);
  bindCommon(control, tabs, [&control, tabs] { tabs->setCurrentIndex(control.activePage()); });
  // This also fires when Qt picks another tab itself, as when the current one is hidden, so the
  // control's active page stays the one shown.
  QObject::connect(tabs, &QTabWidget::currentChanged, [&control](int index) { control.setActivePage(index); });
}

QProgressBar* Binder::progress(const std::string& name, QWidget* parent) {
  auto& control = m_form.progress(name);
  auto* w = new QProgressBar(parent);
  w->setTextVisible(false);
  bindCommon(control, w, [&control, w] {
    // The range goes first, because a value outside it is ignored: going from 100 to a maximum of
    // 500 with position 300, the reverse order would lose the 300. A maximum of 0 makes Qt show a
    // busy bar.
    w->setRange(0, control.maximum());
    w->setValue(control.position());
  });
  return w;
}

}  // namespace qx::ui
