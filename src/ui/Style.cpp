#include "ui/Style.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>

namespace qx::ui {
namespace {

// The name the application's style carries once it is ours.
const QString kStyleName = QStringLiteral("qx-window-style");

const QColor kRule = QColor(0xC9, 0xD4, 0xEA);
const QColor kTrough = QColor(0xF4, 0xF6, 0xFB);
const QColor kNoNumberBorder = QColor(0xD0, 0x34, 0x2C);
const QColor kNoNumberBackground = QColor(0xFD, 0xF1, 0xF0);

// A group's frame starts this far down, so that its title sits on the frame's top line.
constexpr int kGroupTop = 9;
constexpr int kGroupPaddingTop = 4;
constexpr int kGroupTitleLeft = 10;
constexpr int kGroupTitlePadding = 3;
constexpr int kButtonPaddingX = 10;
constexpr int kButtonPaddingY = 3;

// The window's look drawn by the toolkit's own style with a few elements of ours: group
// boxes framed in a light rule with their title in the accent colour, compact push buttons,
// a framed tab pane and a flat progress bar. Drawn rather than set by a style sheet, which
// polished every widget of the window once more at the start.
class WindowStyle : public QProxyStyle {
 public:
  // Over the style the application has (the platform's, or the one named by -style).
  explicit WindowStyle(const QString& base) : QProxyStyle(base) { setObjectName(kStyleName); }

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override {
    const auto* group = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || group == nullptr) {
      QProxyStyle::drawComplexControl(control, option, painter, widget);
      return;
    }
    const QRect title = subControlRect(CC_GroupBox, group, SC_GroupBoxLabel, widget);
    painter->save();
    if ((group->subControls & SC_GroupBoxFrame) != 0) {
      QRegion around(option->rect);
      if (!group->text.isEmpty()) {
        around -= QRegion(title);
      }
      painter->setClipRegion(around);
      painter->setRenderHint(QPainter::Antialiasing, true);
      painter->setPen(QPen(kRule, 1));
      painter->setBrush(Qt::NoBrush);
      const QRectF frame =
          QRectF(subControlRect(CC_GroupBox, group, SC_GroupBoxFrame, widget)).adjusted(0.5, 0.5, -0.5, -0.5);
      painter->drawRoundedRect(frame, 4, 4);
      painter->setClipping(false);
    }
    if ((group->subControls & SC_GroupBoxLabel) != 0 && !group->text.isEmpty()) {
      const QColor colour = (group->state & State_Enabled) != 0
                                ? accentColour()
                                : option->palette.color(QPalette::Disabled, QPalette::WindowText);
      painter->setPen(colour);
      painter->drawText(title.adjusted(kGroupTitlePadding, 0, -kGroupTitlePadding, 0),
                        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, group->text);
    }
    painter->restore();
  }

  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                       const QWidget* widget) const override {
    const auto* group = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || group == nullptr) {
      return QProxyStyle::subControlRect(control, option, part, widget);
    }
    const QRect whole = option->rect;
    switch (part) {
      case SC_GroupBoxFrame:
        return whole.adjusted(0, kGroupTop, 0, 0);
      case SC_GroupBoxContents:
        return whole.adjusted(1, kGroupTop + 1 + kGroupPaddingTop, -1, -1);
      case SC_GroupBoxLabel: {
        const int width = option->fontMetrics.horizontalAdvance(group->text) + 2 * kGroupTitlePadding;
        return {whole.left() + kGroupTitleLeft, whole.top(), width, option->fontMetrics.height()};
      }
      default:
        return QProxyStyle::subControlRect(control, option, part, widget);
    }
  }

  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                         const QWidget* widget) const override {
    if (type == CT_PushButton) {
      // The text and icon with a little room around them, not the style's wide minimum.
      const int frame = pixelMetric(PM_DefaultFrameWidth, option, widget);
      return contents + QSize(2 * (kButtonPaddingX + frame), 2 * (kButtonPaddingY + frame));
    }
    if (type == CT_GroupBox) {
      return contents + QSize(2, kGroupTop + 2 + kGroupPaddingTop);
    }
    return QProxyStyle::sizeFromContents(type, option, contents, widget);
  }

  QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override {
    // The pages of a tab widget inside its one-pixel pane frame.
    if (element == SE_TabWidgetTabContents) {
      return QProxyStyle::subElementRect(SE_TabWidgetTabContents, option, widget).adjusted(-1, 1, 1, 1);
    }
    if (element == SE_TabWidgetTabPane) {
      return subElementRect(SE_TabWidgetTabContents, option, widget).adjusted(-1, -1, 1, 1);
    }
    return QProxyStyle::subElementRect(element, option, widget);
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element == PE_FrameTabWidget) {
      painter->save();
      painter->setPen(kRule);
      painter->setBrush(Qt::NoBrush);
      painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
      painter->restore();
      return;
    }
    if (element == PE_PanelLineEdit && widget != nullptr && widget->property("noNumber").toBool()) {
      // A numeric field whose text is no number, until it is one again.
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing, true);
      painter->setPen(QPen(kNoNumberBorder, 1));
      painter->setBrush(kNoNumberBackground);
      painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
      painter->restore();
      return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
    if (bar == nullptr || (element != CE_ProgressBar && element != CE_ProgressBarGroove &&
                           element != CE_ProgressBarContents && element != CE_ProgressBarLabel)) {
      QProxyStyle::drawControl(element, option, painter, widget);
      return;
    }
    if (element == CE_ProgressBarLabel) {
      return;
    }
    painter->save();
    const QRect r = option->rect;
    if (element != CE_ProgressBarContents) {
      painter->setRenderHint(QPainter::Antialiasing, true);
      painter->setPen(QPen(kRule, 1));
      painter->setBrush(kTrough);
      painter->drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
      painter->setRenderHint(QPainter::Antialiasing, false);
    }
    if (element != CE_ProgressBarGroove) {
      const qint64 span = static_cast<qint64>(bar->maximum) - bar->minimum;
      const QRect inside = r.adjusted(1, 1, -1, -1);
      if (span > 0 && bar->progress > bar->minimum) {
        const qint64 done = static_cast<qint64>(bar->progress) - bar->minimum;
        const int width = static_cast<int>(inside.width() * std::min<qint64>(done, span) / span);
        painter->fillRect(QRect(inside.left(), inside.top(), width, inside.height()), accentColour());
      }
    }
    painter->restore();
  }
};

}  // namespace

void makeHeading(QLabel* label) {
  label->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(accentColour().name()));
}

void useWindowStyle() {
  if (QApplication::style()->objectName() != kStyleName) {
    QApplication::setStyle(new WindowStyle(QApplication::style()->name()));
  }
}

void paintWhite(QWidget* widget) {
  // The ground is the Base role, white, which the widgets inside take as their background
  // role too; their own colours (tabs, headers, scroll bars) stay the style's.
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Base, Qt::white);
  widget->setPalette(palette);
  widget->setBackgroundRole(QPalette::Base);
  widget->setAutoFillBackground(true);
}

}  // namespace qx::ui
