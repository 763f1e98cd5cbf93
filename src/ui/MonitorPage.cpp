#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <iterator>
#include <vector>

#include "app/WindowFacade.h"
#include "monitor/MonitorControls.h"
#include "ui/Pages.h"
#include "ui/Style.h"
#include "ui/TrendPlot.h"

namespace qx::ui {
namespace {

// The diagnostic memo's mouse: a double click clears the log, the right button selects all
// of it to copy; the core decides both.
class MemoMouse : public QObject {
 public:
  MemoMouse(monitor::DiagnosticLog& log, QObject* parent) : QObject(parent), m_log(log) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonDblClick) {
      m_log.LOG_memoDblClick();
      return true;
    }
    if (event->type() == QEvent::MouseButtonPress) {
      const bool right = static_cast<QMouseEvent*>(event)->button() == Qt::RightButton;
      m_log.LOG_memoMouseDown(right);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  monitor::DiagnosticLog& m_log;
};

// A monitoring caption as a plot title: without the colon that leads to its value.
QString titleOf(const std::string& caption) {
  QString text = toQt(caption).trimmed();
  if (text.endsWith(QLatin1Char(':'))) {
    text.chop(1);
  }
  return text;
}

QLabel* valueLabel(Binder& b, const char* name, QWidget* parent) {
  auto* label = b.valueLabel(name, parent);
  label->setMinimumHeight(16);
  return label;
}

QLabel* headingLabel(Binder& b, const char* name, QWidget* parent) {
  auto* label = b.label(name, parent);
  makeHeading(label);
  return label;
}

// The five trends: signal quality, supply voltage, temperature and both inputs.
QWidget* buildTrends(const app::WindowFacade& core, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* rows = new QVBoxLayout(box);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(3);
  const shell::SessionState& session = core.session;
  const form::FormModel& form = core.form;
  const auto caption = [&session](int index) {
    return titleOf(session.monitor_captions[static_cast<std::size_t>(index)]);
  };
  // An input's title is its label without the value, so it follows the input's kind.
  const auto inputTitle = [&form, &session](int number, const char* label) {
    return [&form, &session, number, label] {
      const QString shown = toQt(form.label(label).caption());
      const qsizetype colon = shown.lastIndexOf(QLatin1Char(':'));
      if (colon > 0) {
        return shown.left(colon);
      }
      return titleOf(session.monitor_captions[monitor::kCaptionInputVolts])
          .replace(QStringLiteral("%d"), QString::number(number));
    };
  };
  const auto span = [&session](int minutes) {
    return QStringLiteral("%1 %2").arg(minutes).arg(toQt(session.monitor_captions[monitor::kCaptionMinutes]));
  };

  // An input shows the decimals its label shows: volts with two, pulses and hertz with none.
  const auto inputDecimals = [&form](const char* label) {
    return [&form, label] {
      const std::string& shown = form.label(label).caption();
      const std::size_t colon = shown.rfind(':');
      return shown.find('.', colon == std::string::npos ? 0 : colon) == std::string::npos ? 0 : 2;
    };
  };
  const auto fixed = [](int decimals) { return [decimals] { return decimals; }; };

  using Sample = monitor::StatusSample;
  std::vector<std::pair<const char*, TrendPlot::Trace>> traces;
  traces.push_back({"TrendSignal",
                    {[caption] { return caption(monitor::kCaptionSignal); },
                     [](const Sample& s) { return double(s.signalQuality); }, fixed(0), TrendPlot::Range{0, 31}, 1}});
  traces.push_back({"TrendSupply",
                    {[caption] { return caption(monitor::kCaptionSupply); },
                     [](const Sample& s) { return s.supplyVolts; },
                     fixed(2),
                     {},
                     0.2}});
  traces.push_back({"TrendTemperature",
                    {[caption] { return caption(monitor::kCaptionTemperature); },
                     [](const Sample& s) { return double(s.temperature); },
                     fixed(0),
                     {},
                     4}});
  traces.push_back({"TrendInput1",
                    {inputTitle(1, "LIN1"), [](const Sample& s) { return s.input1; }, inputDecimals("LIN1"), {}, 0.2}});
  traces.push_back({"TrendInput2",
                    {inputTitle(2, "LIN2"), [](const Sample& s) { return s.input2; }, inputDecimals("LIN2"), {}, 0.2}});

  std::vector<TrendPlot*> plots;
  for (auto& [name, trace] : traces) {
    auto* plot = new TrendPlot(core.statusHistory, std::move(trace), span, box);
    plot->setObjectName(QString::fromLatin1(name));
    plot->setEvents([&log = core.diagnostics](std::int64_t from) {
      std::vector<TrendPlot::Event> events;
      const auto& lines = log.lines();
      // From the newest back to the span's start: the log may hold thousands of lines.
      auto it = lines.end();
      while (it != lines.begin() && std::prev(it)->monotonicMs >= from) {
        --it;
      }
      for (; it != lines.end(); ++it) {
        events.push_back({it->monotonicMs, toQt(it->shown())});
      }
      return events;
    });
    rows->addWidget(plot, 1);
    plots.push_back(plot);
  }
  // The captions pass renames the headings: the titles follow the language at once.
  auto& heading = core.form.label("Label22");
  const int id = heading.changed.connect([plots](const form::Control&) {
    for (TrendPlot* plot : plots) {
      plot->update();
    }
  });
  QObject::connect(box, &QObject::destroyed, [&heading, id] { heading.changed.disconnect(id); });
  return box;
}

}  // namespace

// The status page: identity, device state, inputs and the diagnostic log on the left; the
// trends of the last minutes and the ModBus values on the right.
QWidget* buildMonitorPage(Binder& b, const app::WindowFacade& core, QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* columns = new QHBoxLayout(page);
  columns->setContentsMargins(10, 6, 10, 6);
  columns->setSpacing(12);

  // The two columns share the width in a fixed proportion: measured by their texts, the
  // plots moved sideways whenever a value on the left changed its length.
  const auto newColumn = [page](int minimumWidth) {
    auto* holder = new QWidget(page);
    holder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    holder->setMinimumWidth(minimumWidth);
    auto* rows = new QVBoxLayout(holder);
    rows->setContentsMargins(0, 0, 0, 0);
    return rows;
  };
  auto* left = newColumn(260);
  left->setSpacing(1);
  left->addWidget(headingLabel(b, "Label27", page));
  left->addWidget(valueLabel(b, "LType", page));
  left->addWidget(valueLabel(b, "LNumber", page));
  auto* imeiRow = new QHBoxLayout;
  imeiRow->addWidget(valueLabel(b, "LIMEIGSM", page));
  auto* copy = b.button("Label13", page);
  copy->setFlat(true);
  copy->setCursor(Qt::PointingHandCursor);
  copy->setStyleSheet(
      QStringLiteral("QPushButton { border: none; padding: 0 4px; color: %1; text-decoration: underline; }"
                     "QPushButton:focus { border: 1px dotted %1; }")
          .arg(accentColour().name()));
  imeiRow->addWidget(copy);
  imeiRow->addStretch(1);
  left->addLayout(imeiRow);
  for (const char* name : {"LVer", "WorkTime", "NetTime"}) {
    left->addWidget(valueLabel(b, name, page));
  }
  left->addSpacing(5);
  left->addWidget(headingLabel(b, "Label321", page));
  for (const char* name : {"LGSMreg", "LGPRSreg"}) {
    left->addWidget(valueLabel(b, name, page));
  }
  auto* signalRow = new QHBoxLayout;
  signalRow->addWidget(valueLabel(b, "LCsq", page));
  auto* meter = b.progress("GSM_CSQ", page);
  meter->setFixedSize(110, 10);
  signalRow->addWidget(meter);
  signalRow->addStretch(1);
  left->addLayout(signalRow);
  for (const char* name : {"Label42", "LVext", "LTemp"}) {
    left->addWidget(valueLabel(b, name, page));
  }
  left->addSpacing(5);
  left->addWidget(headingLabel(b, "Label23", page));
  for (const char* name : {"LIN1", "LIN2"}) {
    left->addWidget(valueLabel(b, name, page));
  }
  left->addSpacing(5);
  left->addWidget(headingLabel(b, "Label22", page));
  auto* memo = b.memo("LOG_memo", page);
  memo->setContextMenuPolicy(Qt::DefaultContextMenu);
  memo->viewport()->installEventFilter(new MemoMouse(core.diagnostics, memo));
  left->addWidget(memo, 1);
  columns->addWidget(left->parentWidget(), 46);

  auto* right = newColumn(300);
  right->setSpacing(6);
  right->addWidget(buildTrends(core, page), 5);
  auto* grid = b.grid("ModDataGrid", page, Binder::Heading::Frozen);
  grid->horizontalHeader()->setHighlightSections(false);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // One stop of the Tab key: the arrows move inside, Tab goes on to the next control.
  grid->setTabKeyNavigation(false);
  grid->verticalHeader()->setDefaultSectionSize(18);
  grid->horizontalHeader()->setStretchLastSection(true);
  const int widths[] = {28, 40, 52, 100};
  for (int column = 0; column < 4; ++column) {
    grid->setColumnWidth(column, widths[column]);
  }
  right->addWidget(grid, 3);
  columns->addWidget(right->parentWidget(), 54);
  return page;
}

}  // namespace qx::ui
