#pragma once

#include <QColor>
#include <QString>

#include "app/MainWindow.h"

class QLabel;
class QWidget;

namespace qx::ui {

inline QColor accentColour() {
  return QColor::fromRgb(app::kAccentRgb);
}

// A heading: bold, in the accent colour.
void makeHeading(QLabel* label);

// The look of the whole window (accent group titles, compact controls), as the
// application's style: once, before the window's widgets are made.
void useWindowStyle();

// A white ground for the widget and the pages and panels it holds.
void paintWhite(QWidget* widget);

}  // namespace qx::ui
