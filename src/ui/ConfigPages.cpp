// The settings page: its six tabs laid out by hand from the controls the configuration
// subsystem registers, and the user's actions forwarded to the editors' rules.
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <string>

#include "config/ConfigControls.h"
#include "ui/DirectionRows.h"
#include "ui/Pages.h"
#include "ui/Widgets.h"

namespace qx::ui {
namespace {

constexpr int kNumberWidth = 72;

// The inside of a group: rows of a caption and its field, whole-width rows, and rows of a
// text with a short number at the right edge. Widgets are made in reading order, which
// is also the keyboard focus order.
class GroupRows {
 public:
  // The new grid layout installs itself on the box, so the box must not have a layout yet. Column
  // 0 holds captions at their natural width, and column 1 takes the spare width for the fields.
  GroupRows(Binder& b, QWidget* box) : m_b(b), m_box(box), m_grid(new QGridLayout(box)) {
    m_grid->setContentsMargins(10, 8, 10, 8);
    m_grid->setHorizontalSpacing(10);
    m_grid->setVerticalSpacing(5);
    m_grid->setColumnStretch(1, 1);
  }

  // A caption (a label of its own, or the field's own caption) and a field beside it.
  QWidget* field(QWidget* caption, QWidget* input, Qt::Alignment captionAlignment = {}) {
    // With a null caption, column 0 of the row stays empty and the field still lands in column 1.
    // Caption and field share m_row, which moves on after the field.
    if (caption != nullptr) {
      m_grid->addWidget(caption, m_row, 0, captionAlignment);
    }
    m_grid->addWidget(input, m_row++, 1);
    return input;
  }
  // An empty label name means the edit's own caption, which follows the edit's visibility. A given
  // name binds a separate label control, which has a visibility of its own.
  QWidget* edit(const std::string& name, const std::string& label = {}) {
    QLabel* caption = label.empty() ? m_b.captionOf(name, m_box) : m_b.label(label, m_box);
    return field(caption, m_b.edit(name, m_box));
  }
  QComboBox* combo(const std::string& name, const std::string& label = {}) {
    QLabel* caption = label.empty() ? m_b.captionOf(name, m_box) : m_b.label(label, m_box);
    auto* input = m_b.comboBox(name, m_box);
    field(caption, input);
    return input;
  }
  // A text that may wrap, and a number at the right edge.
  QLineEdit* number(QWidget* text, const std::string& name) {
    // The text may also be a check box, as for PassW; the cast then gives null and no wrapping is
    // set.
    if (auto* label = qobject_cast<QLabel*>(text)) {
      label->setWordWrap(true);
    }
    auto* input = m_b.edit(name, m_box);
    input->setFixedWidth(kNumberWidth);
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    line->addWidget(text, 1);
    line->addWidget(input, 0, Qt::AlignRight | Qt::AlignVCenter);
    // The line spans both columns, so a long text is not held to the caption column's width. The
    // text has stretch 1 and the edit 0, which pushes the edits of successive rows to the same
    // right edge.
    m_grid->addLayout(line, m_row++, 0, 1, 2);
    return input;
  }
  QLineEdit* number(const std::string& name, const std::string& label = {}) {
    return number(label.empty() ? m_b.captionOf(name, m_box) : m_b.label(label, m_box), name);
  }
  QWidget* whole(QWidget* w) {
    m_grid->addWidget(w, m_row++, 0, 1, 2);
    return w;
  }
  QCheckBox* check(const std::string& name) {
    auto* box = m_b.checkBox(name, m_box);
    whole(box);
    return box;
  }
  // Gives the spare height to the first unused row, so the rows above stay together at the top.
  // Call it after the last row: a row added later would land in the stretched one.
  void end() { m_grid->setRowStretch(m_row, 1); }

 private:
  Binder& m_b;
  QWidget* m_box;
  QGridLayout* m_grid;
  int m_row = 0;
};

// A column of groups, top-aligned.
QVBoxLayout* column(QGridLayout* grid, int row, int col) {
  auto* v = new QVBoxLayout;
  v->setSpacing(8);
  grid->addLayout(v, row, col);
  return v;
}

// Returns the scroll area, which is what goes into the tab widget, and hands back through content
// the widget to build on. The content is resized with the viewport and there is no horizontal bar,
// so a page can scroll vertically but must fit in width.
QWidget* scrolled(QTabWidget* tabs, QWidget** content) {
  auto* scroll = new QScrollArea(tabs);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  *content = new QWidget(scroll);
  scroll->setWidget(*content);
  return scroll;
}

// The range rule of the numeric edits runs at every key release that may have changed
// the text; keys that only move the focus into the edit are not its business.
void clampOnKeyRelease(const app::WindowFacade& core, QLineEdit* edit) {
  // The object name is taken as the control's name, because EditKeyUp finds its edit by name. It
  // is read once here, so it must be set before the hook is made.
  const std::string name = fromQt(edit->objectName());
  new EventHook(edit, [core, name](QEvent* event) {
    if (event->type() != QEvent::KeyRelease) {
      return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // A shortcut (select all, copy, ...) types nothing.
    if ((key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0) {
      return false;
    }
    // Qt reports the modifiers as they are after the event, so the release of Ctrl itself no
    // longer carries the Ctrl flag and passes the test above. That is why the modifier keys are
    // listed here too. Backspace, Delete and digits reach the default case, whose result becomes
    // the hook's answer.
    switch (key->key()) {
      case Qt::Key_Tab:
      case Qt::Key_Backtab:
      case Qt::Key_Shift:
      case Qt::Key_Control:
      case Qt::Key_Alt:
      case Qt::Key_Meta:
        return false;
      default:
        return core.connectionEditors.EditKeyUp(name);
    }
  });
}

// Every numeric edit within follows the range rule while the user types.
void followRangeRules(const app::WindowFacade& core, const Binder& b, const QWidget* within) {
  // Run this after the widgets within have been built: widgetOf gives null for an edit that has no
  // widget yet, the cast passes the null on, and the edit is skipped.
  for (const auto& control : b.form().controls()) {
    const auto* edit = dynamic_cast<const form::Edit*>(control.get());
    if (edit != nullptr && edit->maxValue()) {
      if (auto* widget = qobject_cast<QLineEdit*>(b.widgetOf(edit->name()))) {
        // The form lists the edits of the whole model, but this function runs once per built tab.
        // Without this test, building a second tab would hook the first tab's edits again and the
        // rule would run twice for one key.
        if (within->isAncestorOf(widget)) {
          clampOnKeyRelease(core, widget);
        }
      }
    }
  }
}

// Lays out two columns of groups over three grid rows. The row comments below count from 1 and the
// grid from 0, so "Row 1" is grid row 0. Actions that need the editors' rules are connected here;
// plain values travel through the bindings alone.
void buildMainSettings(const app::WindowFacade& core, Binder& b, QWidget* content) {
  auto* grid = new QGridLayout(content);
  grid->setContentsMargins(8, 8, 8, 8);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(8);
  // Spare width is shared 4 to 3: of 700 pixels, about 400 go to the left column and 300 to the
  // right.
  grid->setColumnStretch(0, 4);
  grid->setColumnStretch(1, 3);

  // Row 1: the SIM cards, and the three server connections.
  auto* sim = b.groupBox("RzGroupBox1", content);
  column(grid, 0, 0)->addWidget(sim);
  GroupRows simRows(b, sim);
  // The second pass builds OPERATOR2, UserAPN2 and SIMPIN2. The number edits are SIMNUM1 and
  // SIMNUM2, so their names are chosen by the pass and not made from the suffix.
  for (const std::string suffix : {"", "2"}) {
    simRows.combo("OPERATOR" + suffix);
    simRows.edit("UserAPN" + suffix);
    simRows.edit("SIMPIN" + suffix);
    simRows.edit(suffix.empty() ? "SIMNUM1" : "SIMNUM2");
  }
  auto* mainSim = b.radioGroup("SIMGROUP", sim);
  mainSim->setHorizontal(true);
  simRows.whole(mainSim);
  simRows.number(b.label("Label33", sim), "SIMRETTIME");
  simRows.check("ASS");
  simRows.whole(b.label("LCURRENTOP", sim));
  // This group is alone in its column with no stretch below it, so the box grows to the height of
  // the connections beside it. The stretch inside keeps its rows at the top.
  simRows.end();

  auto* connections = column(grid, 0, 1);
  // The label names follow no rule, so these four arrays are read in parallel. Entry n belongs to
  // connection n + 1: n = 1 gives CNP2 with Label43, Label24, Label21 and Label25. A new
  // connection needs an entry in all four as well as a higher loop limit.
  const char* warnings[] = {"Label40", "Label43", "Label44"};
  const char* times[] = {"Label17", "Label24", "Label29"};
  const char* protocols[] = {"Label5", "Label21", "Label28"};
  const char* timeouts[] = {"Label3", "Label25", "Label32"};
  for (int n = 0; n < 3; ++n) {
    const std::string k = std::to_string(n + 1);
    auto* box = b.groupBox("CNP" + k, content);
    connections->addWidget(box);
    GroupRows rows(b, box);
    // The address and, under it, its missing-separator warning.
    auto* enabled = b.checkBox("CON_EN" + k, box);
    // The edit and its warning share one container, so they fill a single field cell and the
    // warning can come and go without disturbing the row count.
    auto* address = new QWidget(box);
    auto* lines = new QVBoxLayout(address);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    lines->addWidget(b.edit("CON_ADR" + k, address));
    auto* warning = b.label(warnings[n], address);
    warning->setStyleSheet(QStringLiteral("color: #8A8A8A;"));
    warning->setWordWrap(true);
    lines->addWidget(warning);
    // Top alignment keeps the check box level with the address; centred, it would slip down
    // whenever the warning shows.
    rows.field(enabled, address, Qt::AlignTop);
    rows.number(b.label(times[n], box), "CON_TIME" + k);
    // The protocol and reply time-out stay hidden, as the connection's design has them.
    auto* protocol = rows.combo("CON_MODE" + k, protocols[n]);
    const std::string list = "CON_MODE" + k;
    // activated is sent for a user's choice and not when the binding sets the index, so a model
    // change does not run the rule again. One handler serves the three connections and tells them
    // apart by the list's name. The facade is captured by value because the handler outlives this
    // call.
    QObject::connect(protocol, &QComboBox::activated, protocol,
                     [core, list](int) { core.connectionEditors.CON_MODE1Click(list); });
    rows.edit("CON_TOUT" + k, timeouts[n]);
  }
  connections->addStretch(1);

  // Row 2: access, and the connection check, network time and watchdog.
  auto* access = b.groupBox("AGROUP", content);
  column(grid, 1, 0)->addWidget(access);
  GroupRows accessRows(b, access);
  // The passwords are shown as dots, in their digits only while the user edits them: the
  // factory configuration's and a modem's passwords are nobody's to read over a shoulder.
  accessRows.number(b.checkBox("GetPass", access), "PassW")->setEchoMode(QLineEdit::PasswordEchoOnEdit);
  accessRows.number("SMSPass", "Label70")->setEchoMode(QLineEdit::PasswordEchoOnEdit);
  accessRows.check("SMSFromAll");
  accessRows.check("CallFromAll");
  accessRows.check("AutoUpdate");
  accessRows.number("NumDev", "Label8");
  accessRows.edit("MNAME", "Label46");
  accessRows.number("TestMesInterval");
  accessRows.end();

  auto* services = column(grid, 1, 1);
  auto* check = b.groupBox("CHGROUP", content);
  services->addWidget(check);
  GroupRows checkRows(b, check);
  checkRows.whole(b.edit("CHECKIP", check));
  checkRows.number("CHECKTIME", "Label45");
  auto* ntp = b.groupBox("NTPGroup", content);
  services->addWidget(ntp);
  GroupRows ntpRows(b, ntp);
  ntpRows.field(b.checkBox("NTPEN", ntp), b.edit("NTPADR", ntp));
  auto* watchdog = b.groupBox("WGROUP", content);
  services->addWidget(watchdog);
  GroupRows watchdogRows(b, watchdog);
  watchdogRows.number("RESTARTTIME", "Label47");
  services->addStretch(1);

  // Row 3: the serial ports.
  for (int n = 0; n < 2; ++n) {
    // Both ports use the same name pattern. For n = 0 the names include RS232EN, RS232BAUD and
    // RS232TORS485; for n = 1 they are RS485EN, RS485BAUD and RS485TORS232, in the right-hand
    // column.
    const std::string port = n == 0 ? "RS232" : "RS485";
    const std::string other = n == 0 ? "RS485" : "RS232";
    auto* box = b.groupBox(port + "Group", content);
    column(grid, 2, n)->addWidget(box);
    GroupRows rows(b, box);
    rows.check(port + "EN");
    rows.combo(port + "BAUD");
    rows.combo(port + "STOP");
    rows.combo(port + "PAR");
    rows.check(port + "TOUSB");
    rows.check(port + "TO" + other);
    rows.check(port + "TOGSM");
  }
  // Grid row 3 is empty and takes the height left over, so the groups are not pulled apart in a
  // tall window.
  grid->setRowStretch(3, 1);
}

// Grid row n belongs to input n, and row 0 holds a single heading, above the action column. For n
// = 2 the row is Label7, IN2TYPE, IN2State, IN2Level, the caption of IN2Level and IN2ACT.
void buildInputs(Binder& b, QWidget* page) {
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(8, 8, 8, 8);
  auto* box = b.groupBox("IGroup", page);
  outer->addWidget(box);
  outer->addStretch(1);
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(10, 8, 10, 10);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(6);
  // Columns: input, type, trigger side, level, unit, action.
  grid->addWidget(b.label("Label14", box), 0, 5);
  for (int n = 1; n <= 2; ++n) {
    const std::string k = std::to_string(n);
    grid->addWidget(b.label(n == 1 ? "Label4" : "Label7", box), n, 0);
    grid->addWidget(b.comboBox("IN" + k + "TYPE", box), n, 1);
    grid->addWidget(b.comboBox("IN" + k + "State", box), n, 2);
    auto* level = b.edit("IN" + k + "Level", box);
    level->setFixedWidth(kNumberWidth);
    grid->addWidget(level, n, 3);
    // The edit's own caption stands after it as the unit, so it disappears together with the level
    // edit.
    grid->addWidget(b.captionOf("IN" + k + "Level", box), n, 4);
    grid->addWidget(b.comboBox("IN" + k + "ACT", box), n, 5);
  }
  grid->setColumnStretch(1, 2);
  grid->setColumnStretch(2, 2);
  grid->setColumnStretch(5, 3);
}

void buildLocalHandler(Binder& b, QWidget* page) {
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(8, 8, 8, 8);
  auto* settings = new QWidget(page);
  outer->addWidget(settings);
  GroupRows rows(b, settings);
  rows.number("USENDTIME");
  rows.combo("UPFORMAT");
  auto* data = new QGridLayout;
  // The side margins equal those of GroupRows, so the list lines up with the rows above it.
  data->setContentsMargins(10, 4, 10, 0);
  data->setVerticalSpacing(6);
  data->addWidget(b.captionOf("UPSTR", page), 0, 0);
  data->addWidget(b.checkList("UPSTR", page), 1, 0, 1, 2);
  data->addWidget(b.button("Button5", page), 0, 1, Qt::AlignRight);
  // The list's row takes the grid's spare height, and the grid in turn takes the page's through
  // its stretch of 1 below. Both are needed for the list to grow with the window.
  data->setRowStretch(1, 1);
  outer->addLayout(data, 1);
}

void buildModbus(const app::WindowFacade& core, Binder& b, QWidget* page) {
  auto* outer = new QHBoxLayout(page);
  outer->setContentsMargins(8, 8, 8, 8);
  outer->setSpacing(8);
  auto* fields = new QWidget(page);
  fields->setFixedWidth(222);
  outer->addWidget(fields);
  GroupRows rows(b, fields);
  auto* engine = rows.check("MBEn");
  // clicked, unlike toggled, is not sent when the binding sets the check state, so MBEnClick runs
  // for the user's action alone.
  QObject::connect(engine, &QCheckBox::clicked, engine, [core] { core.modbusEditor.MBEnClick(); });
  auto* mode = b.radioGroup("MBMode", fields);
  mode->setHorizontal(true);
  rows.whole(mode);
  rows.number("MBTimeout");
  auto* rule = new QFrame(fields);
  rule->setFrameShape(QFrame::HLine);
  rule->setStyleSheet(QStringLiteral("color: #C9D4EA;"));
  rows.whole(rule);
  rows.edit("MBSID");
  rows.edit("MBREG");
  for (const char* name : {"MBCOM", "MBLEN", "MBDTYPE", "MBTime"}) {
    rows.combo(name);
  }
  auto* buttons = new QWidget(fields);
  auto* buttonGrid = new QGridLayout(buttons);
  buttonGrid->setContentsMargins(0, 4, 0, 0);
  const char* names[] = {"MBADD", "MBCHANGE", "MBDEL", "MBCLEAR"};
  for (int i = 0; i < 4; ++i) {
    // Fills two by two: i = 0 and 1 put MBADD and MBCHANGE on the first line, i = 2 and 3 put
    // MBDEL and MBCLEAR on the second.
    buttonGrid->addWidget(b.button(names[i], buttons), i / 2, i % 2);
  }
  rows.whole(buttons);
  rows.end();

  auto* table = b.grid("ModGrid", page);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  // Cells are not edited in place; a chosen row is loaded into the fields at the left.
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Needs at least kModGridColumns entries, since the loop reads one per column. The last column
  // also stretches, so its 90 is a starting width.
  const int widths[] = {34, 70, 72, 82, 92, 90};
  for (int c = 0; c < config::kModGridColumns; ++c) {
    table->setColumnWidth(c, widths[c]);
  }
  table->horizontalHeader()->setStretchLastSection(true);
  outer->addWidget(table, 1);
  // A row chosen by click or by keys fills the editing fields.
  QObject::connect(table, &QTableWidget::cellClicked, table, [core](int, int) { core.modbusEditor.ModGridClick(); });
  // Both signals are needed: keys move the current cell without a click, and clicking the cell
  // that is already current changes nothing but should still refill the fields. A click on another
  // cell sends both, so ModGridClick has to bear being run twice for the same row.
  QObject::connect(table, &QTableWidget::currentCellChanged, table,
                   [core](int, int, int, int) { core.modbusEditor.ModGridClick(); });
  // Tells the editor when the page is shown. Returning false leaves the event to the page's normal
  // handling.
  new EventHook(page, [core](QEvent* event) {
    if (event->type() == QEvent::Show) {
      core.modbusEditor.TabSheet4Show();
    }
    return false;
  });
}

void buildDirections(const app::WindowFacade& core, Binder& b, QWidget* page) {
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(8, 8, 8, 8);
  outer->setSpacing(8);
  auto* header = new QHBoxLayout;
  header->addWidget(b.button("AddSrcDest", page));
  auto* clear = b.button("Panel14", page);
  header->addWidget(clear);
  header->addStretch(1);
  outer->addLayout(header);
  auto* group = b.groupBox("SrcDestGroup", page);
  outer->addWidget(group, 1);
  auto* inside = new QVBoxLayout(group);
  inside->setContentsMargins(0, 4, 0, 1);
  auto* rows = new DirectionRowsWidget(b, core.directions, group);
  // The rows widget makes its own content, so it is bound as a container, for visibility and
  // enabled state.
  b.container("SrcDestScroll", rows);
  rows->setFocusPredecessor(clear);
  inside->addWidget(rows);
}

void buildAnalyzer(const app::WindowFacade& core, Binder& b, QWidget* page) {
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(8, 8, 8, 8);
  auto* table = b.grid("LOGICGRID", page);
  outer->addWidget(table, 1);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  const int widths[] = {28, 420, 66, 66, 66};
  for (int c = 0; c < config::kLogicGridColumns; ++c) {
    table->setColumnWidth(c, widths[c]);
  }
  // Column 1 takes the width the others leave, so its 420 above does not last.
  table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);

  // The operation list lies over column 1 of the row being chosen.
  auto* operations = b.comboBox("LaCombo", table->viewport());
  operations->setMaxVisibleItems(20);
  const auto place = [table, operations](int row) {
    operations->setGeometry(table->visualRect(table->model()->index(row, 1)));
  };
  QObject::connect(table, &QTableWidget::currentCellChanged, table, [core, place](int row, int column, int, int) {
    // The list is moved first, so that it is already over the right row if the editor shows it. Qt
    // gives row then column, while the editor takes column then row.
    place(row);
    core.analyzerEditor.LOGICGRIDSelectCell(column, row);
  });
  QObject::connect(table, &QTableWidget::cellClicked, table, [core, place](int row, int column) {
    place(row);
    core.analyzerEditor.LOGICGRIDSelectCell(column, row);
  });
  QObject::connect(operations, &QComboBox::activated, operations, [core, table, operations](int) {
    core.analyzerEditor.LaComboSelect();
    // If the choice closed the list, the focus goes back to the table, so the arrow keys go on
    // moving through the rows. A list that is still showing keeps the focus.
    if (operations->isHidden()) {
      table->setFocus(Qt::OtherFocusReason);
    }
  });
  new EventHook(operations, [core](QEvent* event) {
    // Opening its own drop-down is not leaving the list.
    if (event->type() == QEvent::FocusOut && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
      core.analyzerEditor.LaComboExit();
    }
    return false;
  });

  // The context menu: "Удалить строку" and "Очистить все записи".
  table->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(table, &QWidget::customContextMenuRequested, table, [core, table](const QPoint& at) {
    // Leaving the list comes before the entries are read, so their enabled and visible states
    // already reflect it.
    core.analyzerEditor.LaComboExit();
    QMenu menu(table);
    for (const char* name : {"N1", "N2"}) {
      auto& entry = core.form.button(name);
      // The menu is made anew at each opening, which is how captions and states stay current
      // without a binding. The actions belong to the menu and go with it; entry refers to the
      // form's own button, so clicking it runs the model's action.
      QAction* action = menu.addAction(toQt(entry.caption()));
      action->setObjectName(QString::fromLatin1(name));
      action->setEnabled(entry.enabled());
      action->setVisible(entry.visible());
      QObject::connect(action, &QAction::triggered, [&entry] { entry.click(); });
    }
    // A scroll area reports the point in viewport coordinates, hence the mapping through the
    // viewport and not the table.
    menu.exec(table->viewport()->mapToGlobal(at));
  });
}

}  // namespace

QWidget* buildSettingsPage(const app::WindowFacade& core, Binder& b, QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* rows = new QVBoxLayout(page);
  rows->setContentsMargins(0, 0, 0, 0);
  // Without the ConfigPages control there is nothing to bind, and the caller gets an empty page,
  // not null.
  if (!b.form().has("ConfigPages")) {
    return page;
  }
  auto* tabs = new QTabWidget(page);
  tabs->setUsesScrollButtons(false);
  rows->addWidget(tabs);

  QWidget* content = nullptr;
  QWidget* main = scrolled(tabs, &content);
  buildMainSettings(core, b, content);
  followRangeRules(core, b, content);
  // The tab is added without text, as its text comes from the group's caption. It has to be in the
  // tab widget before it is bound.
  tabs->addTab(main, QString());
  b.tab("TabSheet20", tabs, main);

  // The other tabs are made when first opened.
  const auto lazyTab = [&core, &b, tabs](const char* name, void (*build)(const app::WindowFacade&, Binder&, QWidget*)) {
    auto* lazy = new LazyPage(
        [core, binder = &b, build](QWidget* made) {
          build(core, *binder, made);
          followRangeRules(core, *binder, made);
        },
        tabs);
    tabs->addTab(lazy, QString());
    b.tab(name, tabs, lazy);
  };
  // build is a plain function pointer with three parameters. These two builders need no facade, so
  // a lambda without captures adapts them; the others fit as they are.
  lazyTab("TabSheet19", [](const app::WindowFacade&, Binder& binder, QWidget* w) { buildInputs(binder, w); });
  lazyTab("TabSheet21", [](const app::WindowFacade&, Binder& binder, QWidget* w) { buildLocalHandler(binder, w); });
  lazyTab("TabSheet4", buildModbus);
  lazyTab("TabSheet5", buildDirections);
  lazyTab("TabSheet3", buildAnalyzer);

  // Bound last, when all six tabs are in place. Page positions follow the order of adding and not
  // the names' numbers: TabSheet20 is 0 and TabSheet4 is 3.
  b.pages("ConfigPages", tabs);
  return page;
}

}  // namespace qx::ui
