#include "ui/TrendPlot.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPolygonF>
#include <QToolTip>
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
const QColor kEventColour(0xD9, 0x8A, 0x1E);
// How near the pointer must be to an event's mark for its text to show.
constexpr double kEventReach = 3;

// Draws a text aligned in a rectangle from glyphs laid out once: a plot is drawn at every
// reply, and its texts rarely change between two.
void drawText(QPainter& p, const QRectF& rect, Qt::Alignment align, const QString& text, TrendPlot::Text& cache) {
  if (cache.glyphs.text() != text || cache.font != p.font()) {
    cache.glyphs.setTextFormat(Qt::PlainText);
    cache.glyphs.setText(text);
    cache.font = p.font();
    cache.glyphs.prepare(QTransform(), cache.font);
  }
  const QSizeF size = cache.glyphs.size();
  const double x = (align & Qt::AlignRight) != 0 ? rect.right() - size.width() : rect.left();
  double y = rect.top();
  if ((align & Qt::AlignVCenter) != 0) {
    y = rect.top() + (rect.height() - size.height()) / 2;
  } else if ((align & Qt::AlignBottom) != 0) {
    y = rect.bottom() - size.height();
  }
  p.drawStaticText(QPointF(x, y), cache.glyphs);
}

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
  drawText(p, titleRect, Qt::AlignLeft | Qt::AlignVCenter, title, m_texts[0]);
  p.setPen(kQuietText);
  const int titleWidth = static_cast<int>(std::ceil(m_texts[0].glyphs.size().width()));
  drawText(p, titleRect.adjusted(titleWidth + 8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, spanNote(), m_texts[1]);
  m_marked.clear();
  if (count == 0) {
    return;
  }
  const double latest = m_trace.value(m_history.at(size - 1));
  QFont bold = small;
  bold.setBold(true);
  p.setFont(bold);
  p.setPen(accentColour());
  drawText(p, titleRect, Qt::AlignRight | Qt::AlignVCenter, QString::number(latest, 'f', decimals), m_texts[2]);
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
  drawText(p, scale, Qt::AlignRight | Qt::AlignTop, QString::number(range.high, 'f', decimals), m_texts[3]);
  drawText(p, scale, Qt::AlignRight | Qt::AlignBottom, QString::number(range.low, 'f', decimals), m_texts[4]);

  const QRectF plot = area.adjusted(2, 3, -2, -3);
  const std::int64_t newest = m_history.at(size - 1).monotonicMs;
  const auto span = static_cast<double>(visibleSpanMs());
  const auto pointOf = [&](const monitor::StatusSample& s) {
    const double x = plot.right() - plot.width() * static_cast<double>(newest - s.monotonicMs) / span;
    const double share = (std::clamp(m_trace.value(s), range.low, range.high) - range.low) / (range.high - range.low);
    return QPointF(x, plot.bottom() - share * plot.height());
  };
  // The modem's diagnostic events of the span, each a short dashed mark across the drawing.
  if (m_events) {
    QPen mark(kEventColour, 1, Qt::DashLine);
    p.setPen(mark);
    for (const Event& e : m_events(newest - static_cast<std::int64_t>(span))) {
      const double x = std::round(plot.right() - plot.width() * static_cast<double>(newest - e.monotonicMs) / span);
      if (x < plot.left() || x > plot.right()) {
        continue;
      }
      p.drawLine(QPointF(x + 0.5, area.top() + 1), QPointF(x + 0.5, area.bottom() - 1));
      m_marked.emplace_back(x + 0.5, e.text);
    }
  }
  QPolygonF line;
  line.reserve(count);
  for (std::size_t i = first; i < size; ++i) {
    line.append(pointOf(m_history.at(i)));
  }
  // A line one pixel wide is drawn by the painter's line drawer; a wider one is outlined as a
  // shape first, which costs some twenty times as much per point. Drawn again at every reply
  // with minutes of replies, the wider line made the window's load grow with the history.
  // Only the line is smoothed: the frame stands on whole pixels, and an antialiased frame
  // cost as much as the line.
  p.setRenderHint(QPainter::Antialiasing);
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

bool TrendPlot::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) {
    return QWidget::event(event);
  }
  const auto* help = static_cast<QHelpEvent*>(event);
  QStringList near;
  for (const auto& [x, text] : m_marked) {
    if (std::abs(x - help->pos().x()) <= kEventReach) {
      near << text;
    }
  }
  if (near.isEmpty()) {
    QToolTip::hideText();
    event->ignore();
  } else {
    QToolTip::showText(help->globalPos(), near.join(QLatin1Char('\n')), this);
  }
  return true;
}

}  // namespace qx::ui
