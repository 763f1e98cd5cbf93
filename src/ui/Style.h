#pragma once

#include <QColor>
#include <QString>

#include "app/MainWindow.h"

class QLabel;

namespace qx::ui {

inline QColor accentColour() {
  return QColor::fromRgb(app::kAccentRgb);
}

// A heading: bold, in the accent colour.
void makeHeading(QLabel* label);

// The look of the whole window: white, accent group titles, compact controls.
QString windowStyleSheet();

}  // namespace qx::ui
