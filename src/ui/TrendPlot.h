#pragma once

#include <QStaticText>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "monitor/StatusHistory.h"

namespace qx::ui {

// One trend of the status page: a quantity of the status history over the last minutes,
// drawn as a line under its title and its latest value. It redraws whenever the history
// changes, and only while it is visible.
class TrendPlot : public QWidget {
 public:
  struct Range {
    double low = 0;
    double high = 0;
  };
  struct Trace {
    std::function<QString()> title;  // follows the language and the input's kind
    std::function<double(const monitor::StatusSample&)> value;
    std::function<int()> decimals;    // of the numbers shown
    std::optional<Range> fixedRange;  // otherwise fitted to the visible samples
    double smallestSpan = 1;          // a fitted range is never narrower than this
  };

  // How much of the history a plot shows: the last five minutes, or while the history is
  // younger, the whole minutes it covers, so a fresh connection does not draw a dot.
  static constexpr std::int64_t kMinuteMs = 60 * 1000;
  static constexpr std::int64_t kVisibleMs = 5 * kMinuteMs;

  // spanText: the note of the visible span in whole minutes, in the window's language.
  TrendPlot(monitor::StatusHistory& history, Trace trace, std::function<QString(int minutes)> spanText,
            QWidget* parent);
  ~TrendPlot() override;
  TrendPlot(const TrendPlot&) = delete;
  TrendPlot& operator=(const TrendPlot&) = delete;

  // The samples of the visible span, as the last drawing used them.
  [[nodiscard]] int pointCount() const;
  [[nodiscard]] QString title() const { return m_trace.title(); }
  // The note after the title: the visible span in the window's language ("5 min").
  [[nodiscard]] QString spanNote() const;
  [[nodiscard]] std::int64_t visibleSpanMs() const;

  // A diagnostic event of the modem, marked on the time axis; hovering shows its text.
  struct Event {
    std::int64_t monotonicMs = 0;
    QString text;
  };
  // The events from a time on (monotonic), oldest first.
  void setEvents(std::function<std::vector<Event>(std::int64_t from)> events) { m_events = std::move(events); }
  // The events the last drawing marked, and where.
  [[nodiscard]] const std::vector<std::pair<double, QString>>& markedEvents() const { return m_marked; }

  // A text of the plot laid out once, for the font it was laid out in.
  struct Text {
    QStaticText glyphs;
    QFont font;
  };

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  monitor::StatusHistory& m_history;
  Trace m_trace;
  std::function<QString(int)> m_spanText;
  int m_connection = 0;
  // The texts of the last drawing, laid out once each: title, span, latest value, scale.
  std::array<Text, 5> m_texts;
  std::function<std::vector<Event>(std::int64_t)> m_events;
  std::vector<std::pair<double, QString>> m_marked;  // x of each marked event, its text
};

}  // namespace qx::ui
