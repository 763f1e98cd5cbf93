// qxconf's window as --demo runs it, without a display: the simulated modem on a
// pseudo-terminal named as the modem's port, the real Qt platform, the status page live.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>

#include "QtCore.h"
#include "app/App.h"
#include "monitor/MonitorControls.h"
#include "qtplatform/Driver.h"
#include "shell/ShellControls.h"
#include "sim/SimulatedModem.h"
#include "sim/StoredImage.h"
#include "ui/MainWindowWidget.h"
#include "ui/TrendPlot.h"

using namespace qx;
using namespace std::chrono_literals;

namespace {

bool runUntil(const std::function<bool()>& condition, int timeoutMs) {
  return test::runEventsUntil(condition, timeoutMs, 10);
}

// The widget and the driver are built on the app that the base class holds. Members are destroyed
// before the base, so the app outlives both of them.
struct DemoWindow : test::QtCore<> {
  std::unique_ptr<sim::SimulatedModem> modem;
  std::unique_ptr<ui::MainWindowWidget> window;
  std::unique_ptr<qt::Driver> driver;

  // The order matters: the modem must have started before its device path is given to the search
  // as the port, the language file is in the folder before the window is built, and the driver
  // starts last, when everything it drives is in place.
  DemoWindow() : test::QtCore<>("1.0.0.0") {
    sim::SimulatorOptions options;
    options.seed = 11;
    modem = sim::SimulatedModem::onPty(options);
    std::string error;
    // A constructor cannot use ASSERT_TRUE, which returns from the function it stands in, so a
    // modem that does not start is reported by an exception and the test ends there.
    if (!modem->start(error))
      throw std::runtime_error(error);
    std::filesystem::copy_file(QX_BUILT_LANG_FILE, dir / "lang_qx40.lng");
    app->search.setExplicitPort(modem->devicePath());
    window = std::make_unique<ui::MainWindowWidget>(app->window());
    driver = std::make_unique<qt::Driver>(*app);
    window->show();
    driver->start();
  }
  // Takes things down against the order of their start: the driver stops first, while window and
  // modem still exist, then the widget is destroyed, and the modem stops last.
  ~DemoWindow() {
    driver->stop();
    window->close();
    window.reset();
    modem->stop();
  }

  template <class W>
  W* widget(const char* name) const {
    // Searches the whole widget tree by object name and type; a wrong name or a wrong type gives
    // null.
    return window->findChild<W*>(QString::fromLatin1(name));
  }
  // A missing label reads as an empty text, so the expectation on it fails with its name and the
  // test does not crash on null.
  [[nodiscard]] QString text(const char* label) const {
    auto* w = widget<QLabel>(label);
    return w == nullptr ? QString() : w->text();
  }
};

}  // namespace

TEST(ConnectedWindow, DemoModemConnectsAndTheStatusPageShowsLiveValues) {
  DemoWindow w;
  ASSERT_TRUE(runUntil([&] { return w.app->search.state().device_connected(); }, 6000)) << "never connected";
  EXPECT_EQ(w.app->form.pages("RzPageControl1").activePage(), shell::kPageMonitor);
  EXPECT_TRUE(w.widget<QWidget>("LOG_memo")->isVisible());
  // Three status replies are a second and a half of polling.
  ASSERT_TRUE(runUntil([&] { return w.app->monitor.history().size() >= 3; }, 5000));
  // Lets pending events through before the widgets are read, so that they show what the last reply
  // brought.
  QApplication::processEvents();

  EXPECT_TRUE(w.text("LIMEIGSM").endsWith(QStringLiteral("356938035643809"))) << w.text("LIMEIGSM").toStdString();
  EXPECT_TRUE(w.text("LType").endsWith(QStringLiteral("QXT402"))) << w.text("LType").toStdString();
  EXPECT_TRUE(w.text("LVer").contains(QStringLiteral("2.0004.0012.01"))) << w.text("LVer").toStdString();
  // These values change while the modem runs, so the check is just that each label holds more than
  // 8 characters, not which ones.
  for (const char* label : {"LCsq", "LVext", "LTemp", "LIN1", "LIN2", "WorkTime", "Label42", "NetTime"}) {
    EXPECT_GT(w.text(label).size(), 8) << label << ": " << w.text(label).toStdString();
  }
  // The bar is compared with the last entry of the history, since the signal moves from one reply
  // to the next and no fixed number could be expected.
  EXPECT_EQ(w.widget<QProgressBar>("GSM_CSQ")->value(),
            w.app->monitor.history().at(w.app->monitor.history().size() - 1).signalQuality);
  // The wait above ended with at least three status replies in the history, so each plot must have
  // drawn at least three points.
  for (const char* name : {"TrendSignal", "TrendSupply", "TrendTemperature", "TrendInput1", "TrendInput2"}) {
    auto* plot = w.widget<ui::TrendPlot>(name);
    ASSERT_NE(plot, nullptr) << name;
    EXPECT_TRUE(plot->isVisible()) << name;
    EXPECT_GE(plot->pointCount(), 3) << name;
    EXPECT_FALSE(plot->title().isEmpty()) << name;
  }

  // Reading the configuration makes the ModBus table known: the value grid fills.
  w.app->exchange.ReadFromDevice();
  auto* grid = w.widget<QTableWidget>("ModDataGrid");
  ASSERT_NE(grid, nullptr);
  // A value read on time is marked with the language's word for it.
  const QString relevant = QString::fromStdString(w.app->session.monitor_captions[monitor::kCaptionValueRelevant]);
  // The cell is the second row and the fifth column, counted from 0. An unfilled cell has no item
  // at all, so the null check has to come before its text is read.
  EXPECT_TRUE(runUntil([&] { return grid->item(1, 4) != nullptr && grid->item(1, 4)->text() == relevant; }, 6000))
      << "the value grid stayed empty";
}

TEST(ConnectedWindow, DiagnosticLogMouseActsThroughTheCore) {
  DemoWindow w;
  ASSERT_TRUE(runUntil([&] { return w.app->search.state().device_connected(); }, 6000));
  w.modem->queueDiagnostic(12);
  auto* memo = w.widget<QPlainTextEdit>("LOG_memo");
  ASSERT_NE(memo, nullptr);
  // The text has to be there first: on an empty memo the selection and the clearing checked below
  // would prove nothing.
  ASSERT_TRUE(runUntil([&] { return !memo->toPlainText().isEmpty(); }, 5000));
  // Goes to the viewport, where a scrolling text widget receives its mouse events. sendEvent
  // returns after the event is handled, so the checks can follow without a wait.
  QMouseEvent right(QEvent::MouseButtonPress, QPointF(5, 5), memo->viewport()->mapToGlobal(QPointF(5, 5)),
                    Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(memo->viewport(), &right);
  EXPECT_TRUE(w.app->form.memo("LOG_memo").allSelected());
  // Qt gives a selection's line breaks as U+2029 and those of the plain text as a newline, so one
  // is turned into the other before they are compared.
  EXPECT_EQ(memo->textCursor().selectedText(), memo->toPlainText().replace(QLatin1Char('\n'), QChar(0x2029)));
  QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(5, 5), memo->viewport()->mapToGlobal(QPointF(5, 5)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  // Both sides are checked after the double click: the core's lines are gone, and the widget shows
  // it.
  QApplication::sendEvent(memo->viewport(), &twice);
  EXPECT_TRUE(w.app->form.memo("LOG_memo").lines().empty());
  EXPECT_TRUE(memo->toPlainText().isEmpty());
}

// The remote page as a user works it: the port typed and the button clicked open the server,
// a GPRS modem dials in, the page and the title name it, and its configuration reads as over
// a cable.
TEST(ConnectedWindow, TheRemotePageOpensTheServerAndAModemDialsIn) {
  test::QtCore<> core("1.0.0.0");
  std::filesystem::copy_file(QX_BUILT_LANG_FILE, core.dir / "lang_qx40.lng");
  // A path in the temporary folder where nothing exists, so no modem can be found on a cable and
  // the one that connects later must have come over TCP.
  core.app->search.setExplicitPort((core.dir / "no-modem-here").string());
  ui::MainWindowWidget window(core.app->window());
  qt::Driver driver(*core.app);
  window.show();
  driver.start();

  core.app->form.pages("RzPageControl1").setActivePage(shell::kPageRemote);
  QApplication::processEvents();
  auto* port = window.findChild<QLineEdit*>(QStringLiteral("RconfPort"));
  auto* open = window.findChild<QPushButton*>(QStringLiteral("Button1"));
  ASSERT_TRUE(port != nullptr && open != nullptr);
  ASSERT_TRUE(port->isVisible() && open->isVisible());
  // Gives a port from 13300 to 13599 by process id, for example 13511 for process 4711, so that
  // test programs running side by side seldom meet on one port.
  const int number = 13300 + static_cast<int>(::getpid() % 300);
  // Selects what the field already holds, so that the typed digits replace it and are not added to
  // it.
  port->selectAll();
  QTest::keyClicks(port, QString::number(number));
  QTest::mouseClick(open, Qt::LeftButton);
  ASSERT_TRUE(core.tcpServer.isListening()) << "the button did not open the server";
  auto* caption = window.findChild<QLabel*>(QStringLiteral("ComPortDeviceCaption"));
  ASSERT_NE(caption, nullptr);
  QApplication::processEvents();
  EXPECT_TRUE(caption->text().contains(QStringLiteral("Remote config: wait"))) << caption->text().toStdString();

  sim::SimulatorOptions options;
  options.seed = 13;
  options.faults.latency = 100ms;
  options.faults.chunk = true;
  options.image = sim::defaultImage();
  // Stores the low byte of each index, from 44 at 300 to 83 at 339, so that the block read back
  // later is this modem's own and not simply the default image.
  for (std::size_t i = 300; i < 340; ++i)
    options.image.block2[i] = static_cast<std::uint8_t>(i);
  // Has to come after the bytes are changed, since it works on the finished block.
  sim::sealBlock(options.image.block2, 2);
  auto modem = sim::SimulatedModem::overTcp(options, "127.0.0.1", std::to_string(number));
  std::string error;
  ASSERT_TRUE(modem->start(error)) << error;
  ASSERT_TRUE(runUntil([&] { return core.app->search.state().device_connected(); }, 10000)) << "never identified";
  auto* state = window.findChild<QLabel*>(QStringLiteral("ConfServState"));
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->text().contains(QStringLiteral("IP:127.0.0.1"))) << state->text().toStdString();
  EXPECT_TRUE(caption->text().contains(QStringLiteral("127.0.0.1"))) << caption->text().toStdString();

  // The read runs on while events are handled, so its result is awaited by comparing the whole
  // block with the image the modem was given.
  core.app->exchange.ReadFromDevice();
  EXPECT_TRUE(runUntil([&] { return core.app->image.block2 == options.image.block2; }, 15000))
      << "the remote read did not bring the modem's configuration";
  modem->stop();
  driver.stop();
  window.close();
}

int main(int argc, char** argv) {
  // Qt chooses its platform while QApplication is constructed, so the variable has to be set
  // before that. The offscreen platform needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Widgets may exist only while a QApplication does, so it is made here, before any test, and
  // lives until all of them have run.
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
