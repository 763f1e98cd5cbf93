#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QToolTip>

#include "TestApp.h"
#include "WindowFixture.h"
#include "base/Cp1251.h"
#include "shell/ShellControls.h"
#include "ui/MainWindowWidget.h"
#include "ui/TrendPlot.h"

using namespace qx;

// The status page holds still while its values change and its value grid scrolls.
class StatusPageLayoutTest : public QObject {
  Q_OBJECT

 private:
  struct Fixture {
    test::TestApp t;
    ui::MainWindowWidget window{t.app.window()};
    Fixture() {
      t.dir.write("lang_qx40.lng", base::utf8ToCp1251("[Strings]\nStr12=Внимание//\\ Warning\n").bytes);
      window.show();
      t.app.mainWindow.ButtonEnabled(true);
      QCoreApplication::processEvents();
    }
    template <class W>
    W* widget(const char* name) {
      return test::namedWidget<W>(window, QString::fromLatin1(name));
    }
  };

 private Q_SLOTS:
  // The grid's heading is its header: it stays while the rows scroll, and the row numbers
  // keep their rows.
  void theValueGridsHeadingStaysWhileItsRowsScroll() {
    Fixture f;
    auto& values = f.t.app.form.grid("ModDataGrid");
    values.setCell(0, 1, "Heading");
    auto* grid = f.widget<QTableWidget>("ModDataGrid");
    QVERIFY(grid->horizontalHeader()->isVisible());
    QCOMPARE(grid->horizontalHeaderItem(1)->text(), QStringLiteral("Heading"));
    QVERIFY(grid->isRowHidden(0));
    QCOMPARE(grid->item(5, 0)->text(), QStringLiteral("5"));
    QVERIFY(grid->verticalScrollBar()->maximum() > 0);
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    QVERIFY(grid->horizontalHeader()->isVisible());
    QCOMPARE(grid->horizontalHeader()->geometry().top(), grid->frameWidth());
  }

  // Values on the left growing and shrinking leave the plots where they stand.
  void thePlotsStayInPlaceAsTheValuesChangeLength() {
    Fixture f;
    auto* plot = f.widget<ui::TrendPlot>("TrendSignal");
    auto& form = f.t.app.form;
    const auto placeOf = [&] {
      QCoreApplication::processEvents();
      return QRect(plot->mapTo(&f.window, QPoint(0, 0)), plot->size());
    };
    form.label("LNumber").setCaption("1");
    form.label("WorkTime").setCaption("2 sec");
    const QRect before = placeOf();
    form.label("LNumber").setCaption("Telephone number: +7 912 345 67 89 (SIM 1, roaming)");
    form.label("WorkTime").setCaption("Operating time: 1 y 11 m 30 d 23 h 59 min 59 sec");
    QCOMPARE(placeOf(), before);
  }

  // The modem's diagnostic events stand on the plots' time axis; hovering one shows it.
  void diagnosticEventsAreMarkedOnThePlotsAndShownOnHover() {
    Fixture f;
    auto* plot = f.widget<ui::TrendPlot>("TrendSupply");
    monitor::StatusSample sample;
    sample.monotonicMs = f.t.clock.monotonicMs();
    f.t.app.monitor.history().add(sample);
    f.t.clock.advance(20'000);
    f.t.app.diagnostics.Log_decode(12);
    f.t.clock.advance(20'000);
    sample.monotonicMs = f.t.clock.monotonicMs();
    f.t.app.monitor.history().add(sample);
    plot->repaint();
    QCOMPARE(plot->markedEvents().size(), std::size_t{1});
    const auto& [x, text] = plot->markedEvents().front();
    QCOMPARE(text, QString::fromStdString(f.t.app.diagnostics.lines().back().shown()));
    // Two thirds along the minute the plot spans: 20 s before the newest sample.
    QVERIFY2(x > plot->width() / 2 && x < plot->width() * 5 / 6, qPrintable(QString::number(x)));
    const QPoint at(static_cast<int>(x), plot->height() / 2);
    QHelpEvent help(QEvent::ToolTip, at, plot->mapToGlobal(at));
    QApplication::sendEvent(plot, &help);
    QTRY_COMPARE(QToolTip::text(), text);
  }
};

int runStatusPageLayoutTests(int argc, char** argv) {
  StatusPageLayoutTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "StatusPageLayoutTest.moc"
