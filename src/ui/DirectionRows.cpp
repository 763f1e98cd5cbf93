/*
 * Keeps a scrolling column of row widgets in step with the core's direction rows. Each change
 * signal runs sync, which drops the widgets of vanished rows, reuses those whose row still exists,
 * makes the missing ones and then restores layout and focus order. Rows are matched by address, so
 * a widget lasts exactly as long as its row stays in the list. Deletion goes the other way: a
 * click queues a request to the core, and the widget goes in the sync that follows.
 */
#include "ui/DirectionRows.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/Style.h"

namespace qx::ui {

DirectionRowWidget::DirectionRowWidget(Binder& binder, config::TWaySet& row, QWidget* parent)
    : QWidget(parent), m_row(&row) {
  setObjectName(QStringLiteral("TWaySet"));
  // Two lines in reading order, each caption before its list: source and process, then
  // destination and protocol. Four lists on one line would cut their longer items.
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(8, 5, 4, 6);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(4);
  const std::pair<form::Label*, form::ComboBox*> fields[] = {
      {&row.lb1, &row.cb1}, {&row.lb2, &row.cb2}, {&row.lb3, &row.cb3}, {&row.lb4, &row.cb4}};
  for (int i = 0; i < 4; ++i) {
    const int line = i / 2;
    const int column = (i % 2) * 2;
    grid->addWidget(binder.label(*fields[i].first, this), line, column);
    auto* list = binder.comboBox(*fields[i].second, this);
    // The width hint comes from six characters and not from the longest item, so a long item
    // cannot force the row wider than the scroll area, which has no horizontal bar.
    list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    list->setMinimumContentsLength(6);
    list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    grid->addWidget(list, line, column + 1);
    m_lists.push_back(list);
  }
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  m_delete = new QPushButton(toQt(row.dl.caption()), this);
  m_delete->setObjectName(QStringLiteral("dl"));
  m_delete->setFlat(true);
  m_delete->setCursor(Qt::PointingHandCursor);
  m_delete->setStyleSheet(QStringLiteral("QPushButton { font-weight: bold; color: %1; border: none; padding: 2px 6px; }"
                                         "QPushButton:hover, QPushButton:focus { text-decoration: underline; }")
                              .arg(accentColour().name()));
  grid->addWidget(m_delete, 0, 4, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
}

std::vector<QWidget*> DirectionRowWidget::focusOrder() const {
  std::vector<QWidget*> order(m_lists.begin(), m_lists.end());
  order.push_back(m_delete);
  return order;
}

void DirectionRowWidget::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  painter.fillRect(QRect(0, height() - 1, width(), 1), accentColour());
}

DirectionRowsWidget::DirectionRowsWidget(Binder& binder, config::Directions& directions, QWidget* parent)
    : QScrollArea(parent), m_binder(binder), m_directions(directions) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_content = new QWidget(this);
  m_rows = new QVBoxLayout(m_content);
  m_rows->setContentsMargins(0, 0, 0, 0);
  m_rows->setSpacing(0);
  // This stretch stays the last item, since sync inserts the rows before it; it keeps a few rows
  // at the top.
  m_rows->addStretch(1);
  setWidget(m_content);
  m_connection = m_directions.rowsChanged.connect([this] { sync(); });
  sync();
}

DirectionRowsWidget::~DirectionRowsWidget() {
  // The slot captures this, so it must be disconnected before the widget is gone.
  m_directions.rowsChanged.disconnect(m_connection);
}

void DirectionRowsWidget::sync() {
  const auto& rows = m_directions.rows();
  const auto alive = [&rows](const config::TWaySet* row) {
    return std::any_of(rows.begin(), rows.end(), [row](const auto& r) { return r.get() == row; });
  };
  // Widgets of rows the core has destroyed: their bindings must not reach the dead row.
  for (auto it = m_views.begin(); it != m_views.end();) {
    if (alive((*it)->row())) {
      ++it;
      continue;
    }
    // Release first: deleting the view with live bindings could touch controls that no longer
    // exist.
    Binder::release(*it);
    delete *it;
    it = m_views.erase(it);
  }
  std::vector<DirectionRowWidget*> ordered;
  for (const auto& row : rows) {
    auto found = std::find_if(m_views.begin(), m_views.end(),
                              [&row](const DirectionRowWidget* v) { return v->row() == row.get(); });
    DirectionRowWidget* view = nullptr;
    if (found != m_views.end()) {
      view = *found;
    } else {
      view = new DirectionRowWidget(m_binder, *row, m_content);
      // The row's address is copied, as the loop's reference is gone by the time of a click.
      const config::TWaySet* key = row.get();
      QObject::connect(view->deleteButton(), &QPushButton::clicked, this, [this, key] { deleteRowLater(key); });
    }
    // Taking the view out and putting it back at its index handles new and moved rows alike: if A,
    // B becomes B, A, then B goes to 0 and A to 1.
    m_rows->removeWidget(view);
    m_rows->insertWidget(static_cast<int>(ordered.size()), view);
    ordered.push_back(view);
  }
  m_views = std::move(ordered);
  QWidget* previous = m_focusPredecessor;
  for (DirectionRowWidget* view : m_views) {
    for (QWidget* w : view->focusOrder()) {
      // With no predecessor, the first list merely starts the chain.
      if (previous != nullptr) {
        QWidget::setTabOrder(previous, w);
      }
      previous = w;
    }
  }
}

void DirectionRowsWidget::deleteRowLater(const config::TWaySet* row) {
  QMetaObject::invokeMethod(
      this,
      [this, row] {
        // The row may have gone meanwhile (a second click, a configuration loaded).
        for (const auto& r : m_directions.rows()) {
          // The address is compared before use, so a row that has gone is never dereferenced. The
          // loop ends at once after DeleteRow, which changes the list being walked.
          if (r.get() == row) {
            m_directions.DeleteRow(*r);
            return;
          }
        }
      },
      Qt::QueuedConnection);
}

}  // namespace qx::ui
