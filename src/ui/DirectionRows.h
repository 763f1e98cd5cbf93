#pragma once

#include <QScrollArea>
#include <vector>

#include "config/Directions.h"
#include "ui/Binder.h"

class QComboBox;
class QPushButton;
class QVBoxLayout;

namespace qx::ui {

// One direction row: the captions and lists of its source, process, destination and
// protocol, a delete button, and the separator line along its foot.
class DirectionRowWidget : public QWidget {
 public:
  DirectionRowWidget(Binder& binder, config::TWaySet& row, QWidget* parent);

  [[nodiscard]] const config::TWaySet* row() const { return m_row; }
  [[nodiscard]] QPushButton* deleteButton() const { return m_delete; }
  // The lists and the delete button, in reading order.
  [[nodiscard]] std::vector<QWidget*> focusOrder() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const config::TWaySet* m_row;
  std::vector<QComboBox*> m_lists;
  QPushButton* m_delete = nullptr;
};

// SrcDestScroll: the direction rows of the core, top to bottom in their order, redrawn
// whenever the core says its rows changed. A row's delete button asks the core to delete
// it once the click has been handled, because the row and its widget go at once.
class DirectionRowsWidget : public QScrollArea {
 public:
  DirectionRowsWidget(Binder& binder, config::Directions& directions, QWidget* parent);
  ~DirectionRowsWidget() override;
  DirectionRowsWidget(const DirectionRowsWidget&) = delete;
  DirectionRowsWidget& operator=(const DirectionRowsWidget&) = delete;

  [[nodiscard]] const std::vector<DirectionRowWidget*>& rowWidgets() const { return m_views; }
  // The widget the row widgets follow in the keyboard focus order.
  void setFocusPredecessor(QWidget* widget) { m_focusPredecessor = widget; }

 private:
  void sync();
  void deleteRowLater(const config::TWaySet* row);

  Binder& m_binder;
  config::Directions& m_directions;
  int m_connection = 0;
  QWidget* m_content = nullptr;
  QVBoxLayout* m_rows = nullptr;
  std::vector<DirectionRowWidget*> m_views;
  QWidget* m_focusPredecessor = nullptr;
};

}  // namespace qx::ui
