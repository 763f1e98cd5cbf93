// The settings page and the status page, laid out from the controls their subsystems
// registered and the places they gave them.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <map>
#include <vector>

#include "config/ConfigControls.h"
#include "ui/Pages.h"
#include "ui/Widgets.h"

namespace qx::ui {
namespace {

using Children = std::map<std::string, std::vector<std::string>>;

// Lays out the children of one parent in reading order: a label and the control after it
// share a row, an edit or list with its own caption gets that caption as its label, and
// boxes, buttons, tables and groups take whole rows.
class TreeLayout {
 public:
  TreeLayout(Binder& b, const Children& children) : m_b(b), m_children(children) {}

  void fill(const std::string& parent, QWidget* container, int groupColumns) {
    auto* grid = new QGridLayout(container);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    int row = 0;
    int groupIndex = 0;
    int groupRow = -1;
    QLabel* pendingLabel = nullptr;
    const auto it = m_children.find(parent);
    if (it == m_children.end()) {
      return;
    }
    for (const std::string& name : it->second) {
      const form::Control& c = m_b.form().get<form::Control>(name);
      QWidget* input = nullptr;
      switch (c.kind()) {
        case form::ControlKind::Label:
          if (pendingLabel != nullptr) {
            grid->addWidget(pendingLabel, row++, 0, 1, 2);
          }
          pendingLabel = m_b.label(name, container);
          pendingLabel->setWordWrap(true);
          continue;
        case form::ControlKind::Edit:
          input = m_b.edit(name, container);
          break;
        case form::ControlKind::ComboBox:
          input = m_b.comboBox(name, container);
          break;
        case form::ControlKind::Group: {
          if (m_children.count(name) == 0 && c.caption().empty()) {
            auto* box = new QWidget(container);
            m_b.container(name, box);
            grid->addWidget(box, row++, 0, 1, 2);
            continue;
          }
          auto* box = m_b.groupBox(name, container);
          fill(name, box, 1);
          if (groupColumns > 1) {
            if (groupIndex % groupColumns == 0) {
              groupRow = row++;
            }
            auto* holder = groupRowWidget(grid, groupRow, container);
            static_cast<QGridLayout*>(holder->layout())->addWidget(box, 0, groupIndex % groupColumns, Qt::AlignTop);
            ++groupIndex;
          } else {
            grid->addWidget(box, row++, 0, 1, 2);
          }
          continue;
        }
        default:
          break;
      }
      if (input != nullptr) {
        QLabel* caption = pendingLabel;
        pendingLabel = nullptr;
        if (caption == nullptr && !c.caption().empty()) {
          caption = m_b.captionOf(name, container);
        }
        if (caption != nullptr) {
          grid->addWidget(caption, row, 0);
          grid->addWidget(input, row++, 1);
        } else {
          grid->addWidget(input, row++, 0, 1, 2);
        }
        continue;
      }
      if (pendingLabel != nullptr) {
        grid->addWidget(pendingLabel, row++, 0, 1, 2);
        pendingLabel = nullptr;
      }
      grid->addWidget(wholeRow(name, c, container), row++, 0, 1, 2);
    }
    if (pendingLabel != nullptr) {
      grid->addWidget(pendingLabel, row++, 0, 1, 2);
    }
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(row, 1);
  }

 private:
  QWidget* groupRowWidget(QGridLayout* grid, int row, QWidget* container) {
    if (QLayoutItem* item = grid->itemAtPosition(row, 0)) {
      return item->widget();
    }
    auto* holder = new QWidget(container);
    auto* columns = new QGridLayout(holder);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setColumnStretch(0, 1);
    columns->setColumnStretch(1, 1);
    grid->addWidget(holder, row, 0, 1, 2);
    return holder;
  }

  QWidget* wholeRow(const std::string& name, const form::Control& c, QWidget* container) {
    switch (c.kind()) {
      case form::ControlKind::CheckBox:
        return m_b.checkBox(name, container);
      case form::ControlKind::RadioGroup:
        return m_b.radioGroup(name, container);
      case form::ControlKind::Button: {
        auto* button = m_b.button(name, container);
        button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        return button;
      }
      case form::ControlKind::CheckList: {
        auto* list = m_b.checkList(name, container);
        list->setMinimumHeight(220);
        return list;
      }
      case form::ControlKind::Grid: {
        auto* table = m_b.grid(name, container);
        table->setMinimumHeight(220);
        return table;
      }
      case form::ControlKind::Memo:
        return m_b.memo(name, container);
      case form::ControlKind::ProgressBar:
        return m_b.progress(name, container);
      default:
        return m_b.label(name, container);
    }
  }

  Binder& m_b;
  const Children& m_children;
};

}  // namespace

QWidget* buildSettingsPage(Binder& b, QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* rows = new QVBoxLayout(page);
  rows->setContentsMargins(0, 0, 0, 0);
  if (!b.form().has("ConfigPages")) {
    return page;
  }
  // The places of the settings controls, as their subsystem registers them.
  std::vector<config::ControlPlace> places;
  form::FormModel scratch;
  config::addConfigControls(scratch, &places);
  Children children;
  for (const auto& place : places) {
    children[place.parent].push_back(place.name);
  }

  auto* tabs = new QTabWidget(page);
  rows->addWidget(tabs);
  TreeLayout layout(b, children);
  for (const std::string& sheet : children["ConfigPages"]) {
    auto* scroll = new QScrollArea(tabs);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    layout.fill(sheet, content, 2);
    scroll->setWidget(content);
    tabs->addTab(scroll, QString());
    b.tab(sheet, tabs, scroll);
  }
  b.pages("ConfigPages", tabs);
  return page;
}

}  // namespace qx::ui
