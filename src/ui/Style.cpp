#include "ui/Style.h"

#include <QLabel>

namespace qx::ui {

void makeHeading(QLabel* label) {
  label->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(accentColour().name()));
}

QString windowStyleSheet() {
  const QString accent = accentColour().name();
  return QStringLiteral(
             "QWidget#MainWindow { background: white; }"
             "QStackedWidget, QScrollArea, QScrollArea > QWidget > QWidget { background: white; }"
             "QGroupBox { border: 1px solid #C9D4EA; border-radius: 4px; margin-top: 9px; padding-top: 4px; }"
             "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; color: %1; font-weight: bold; }"
             "QPushButton { padding: 3px 10px; }"
             // A numeric field whose text is no number, until it is one again.
             "QLineEdit[noNumber=\"true\"] { border: 1px solid #D0342C; border-radius: 2px; background: #FDF1F0; }"
             "QTabWidget::pane { border: 1px solid #C9D4EA; }"
             "QProgressBar { border: 1px solid #C9D4EA; border-radius: 2px; background: #F4F6FB; }"
             "QProgressBar::chunk { background: %1; }")
      .arg(accent);
}

}  // namespace qx::ui
