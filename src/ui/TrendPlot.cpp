#include "ui/TrendPlot.h"

#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

#include "ui/Style.h"

namespace qx::ui {
namespace {

constexpr int kTitleHeight = 14;
constexpr int kScaleWidth = 34;  // the scale's numbers, left of the drawing
const QColor kFrameColour(0xC9, 0xD4, 0xEA);
const QColor kBackground(0xF4, 0xF6, 0xFB);
const QColor kQuietText(0x70, 0x78, 0x88);

}  // namespace

TrendPlot::TrendPlot(monitor::StatusHistory& history, Trace trace, std::function<QString(int)> spanText,
                     QWidget* parent)
    : QWidget(parent), m_history(history), m_trace(std::move(trace)), m_spanText(std::move(spanText)) {
  setMinimumHeight(40);
  m_connection = m_history.changed.connect([this] {
    if (isVisible()) {
      update();
    }
  });
}

TrendPlot::~TrendPlot() {
  m_history.changed.disconnect(m_connection);
}

std::int64_t TrendPlot::visibleSpanMs() const {
  if (m_history.size() == 0) {
    return kMinuteMs;
  }
  const std::int64_t age = m_history.at(m_history.size() - 1).monotonicMs - m_history.at(0).monotonicMs;
  return std::clamp((age + kMinuteMs - 1) / kMinuteMs * kMinuteMs, kMinuteMs, kVisibleMs);
}

QString TrendPlot::spanNote() const {
  return m_spanText(static_cast<int>(visibleSpanMs() / kMinuteMs));
}

int TrendPlot::pointCount() const {
  const std::size_t size = m_history.size();
  if (size == 0) {
    return 0;
  }
  const std::int64_t newest = m_history.at(size - 1).monotonicMs;
  const std::int64_t span = visibleSpanMs();
  int count = 0;
  for (std::size_t i = size; i-- > 0 && newest - m_history.at(i).monotonicMs <= span;) {
    ++count;
  }
  return count;
}

void TrendPlot::paintEvent(QPaintEvent* /*event*/) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QFont small = font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  p.setFont(small);
  const int decimals = m_trace.decimals ? m_trace.decimals() : 0;

  const QRectF area(kScaleWidth + 0.5, kTitleHeight + 0.5, width() - kScaleWidth - 1.0, height() - kTitleHeight - 1.0);
  p.fillRect(area, kBackground);
  p.setPen(kFrameColour);
  p.drawRect(area);

  const int count = pointCount();
  const std::size_t size = m_history.size();
  const std::size_t first = size - static_cast<std::size_t>(count);

  // The title, the span in grey after it, and the latest value at the right.
  const QRect titleRect(2, 0, width() - 4, kTitleHeight);
  const QString title = m_trace.title();
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, title);
  p.setPen(kQuietText);
  const int titleWidth = QFontMetrics(small).horizontalAdvance(title);
  p.drawText(titleRect.adjusted(titleWidth + 8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, spanNote());
  if (count == 0) {
    return;
  }
  const double latest = m_trace.value(m_history.at(size - 1));
  QFont bold = small;
  bold.setBold(true);
  p.setFont(bold);
  p.setPen(accentColour());
  p.drawText(titleRect, Qt::AlignRight | Qt::AlignVCenter, QString::number(latest, 'f', decimals));
  p.setFont(small);

  Range range;
  if (m_trace.fixedRange) {
    range = *m_trace.fixedRange;
  } else {
    range.low = range.high = m_trace.value(m_history.at(first));
    for (std::size_t i = first; i < size; ++i) {
      const double v = m_trace.value(m_history.at(i));
      range.low = std::min(range.low, v);
      range.high = std::max(range.high, v);
    }
    const double missing = m_trace.smallestSpan - (range.high - range.low);
    if (missing > 0) {
      range.low -= missing / 2;
      range.high += missing / 2;
    }
  }
  p.setPen(kQuietText);
  const QRectF scale(0, area.top(), kScaleWidth - 3, area.height());
  p.drawText(scale, Qt::AlignRight | Qt::AlignTop, QString::number(range.high, 'f', decimals));
  p.drawText(scale, Qt::AlignRight | Qt::AlignBottom, QString::number(range.low, 'f', decimals));

  const QRectF plot = area.adjusted(2, 3, -2, -3);
  const std::int64_t newest = m_history.at(size - 1).monotonicMs;
  const auto span = static_cast<double>(visibleSpanMs());
  const auto pointOf = [&](const monitor::StatusSample& s) {
    const double x = plot.right() - plot.width() * static_cast<double>(newest - s.monotonicMs) / span;
    const double share = (std::clamp(m_trace.value(s), range.low, range.high) - range.low) / (range.high - range.low);
    return QPointF(x, plot.bottom() - share * plot.height());
  };
  QPolygonF line;
  line.reserve(count);
  for (std::size_t i = first; i < size; ++i) {
    line.append(pointOf(m_history.at(i)));
  }
  // A line one pixel wide is drawn by the painter's line drawer; a wider one is outlined as a
  // shape first, which costs some twenty times as much per point. Drawn again at every reply
  // with minutes of replies, the wider line made the window's load grow with the history.
  QPen pen(accentColour(), 1.0);
  pen.setCosmetic(true);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(line);
  if (count == 1) {
    p.setBrush(accentColour());
    p.drawEllipse(pointOf(m_history.at(first)), 2, 2);
  }
}

}  // namespace qx::ui
