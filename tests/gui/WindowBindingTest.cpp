#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolTip>

#include "FirmwareBytes.h"
#include "TestApp.h"
#include "WindowFixture.h"
#include "base/Cp1251.h"
#include "firmware/Flashing.h"
#include "shell/ShellControls.h"
#include "ui/MainWindowWidget.h"
#include "ui/TrendPlot.h"
#include "ui/Widgets.h"

using namespace qx;

// The window over a core built on fakes: what the user does reaches the controls of the
// core, and what the core changes reaches the widgets.
class WindowBindingTest : public QObject {
  Q_OBJECT

 private:
  struct Fixture {
    test::TestApp t;
    ui::MainWindowWidget window{t.app.window()};
    Fixture() {
      t.dir.write("lang_qx40.lng",
                  base::utf8ToCp1251("[Strings]\nStr12=Внимание//\\ Warning\n[Header]\nCaption=Конфигуратор//\\ "
                                     "Configurator\n"
                                     // The input kinds: an emptied list has no item the image can store.
                                     "[Input1]\nCount=1\nIn0=0-10 В//\\ 0-10 V\n"
                                     "[Input2]\nCount=1\nIn0=0-10 В//\\ 0-10 V\n"
                                     // A trend's title and the unit of its span.
                                     "[Monitoring]\nStr12=Уровень сигнала: //\\ Signal quality: \n"
                                     "Str29=мин//\\ min\n")
                      .bytes);
      window.show();
      // Pages are made when first opened; these tests reach into every page.
      for (auto* widget : window.findChildren<QWidget*>())
        if (auto* page = dynamic_cast<ui::LazyPage*>(widget))
          page->build();
    }
    template <class W>
    W* widget(const char* name) {
      return test::namedWidget<W>(window, QString::fromLatin1(name));
    }
    form::FormModel& form() { return t.app.form; }
  };

 private Q_SLOTS:
  // The start-up question for a newer configurator waits until the window has been painted
  // once, and is asked once.
  void versionQuestionFollowsTheFirstPaint() {
    test::TestApp t;
    int asked = 0;
    t.app.mainWindow.hooks.GetConfiguratorVersionFromServer = [&asked] { ++asked; };
    ui::MainWindowWidget window{t.app.window()};
    window.show();
    QCOMPARE(asked, 0);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(asked, 1);
    window.repaint();
    QTest::qWait(20);
    QCOMPARE(asked, 1);
  }

  // A long port path on the title strip is shortened in place: the caption, the port, the
  // language flag and the window's buttons stay side by side within the strip, and the
  // whole path is the port's tooltip.
  void aLongPortPathKeepsToItsPlaceOnTheTitleStrip() {
    Fixture f;
    auto* port = f.widget<QLabel>("ComPortDeviceCaption");
    const QString path = QStringLiteral(
        "/dev/serial/by-id/usb-STMicroelectronics_STM32_Virtual_ComPort_in_FS_Mode_206A36784D4D-if00: QXT402");
    f.form().label("ComPortDeviceCaption").setCaption(path.toStdString());
    QWidget* strip = port->parentWidget();
    strip->layout()->activate();
    QCOMPARE(port->text(), path);
    const char* order[] = {"FormCaption", "ComPortDeviceCaption", "LangImage", "MinzImage", "CloseImage"};
    int right = -1;
    for (const char* name : order) {
      const QRect at = f.widget<QWidget>(name)->geometry();
      QVERIFY2(strip->rect().contains(at), name);
      QVERIFY2(at.left() > right, name);
      right = at.right();
    }
    QVERIFY(port->width() < port->fontMetrics().horizontalAdvance(path));
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), port->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(port, &help);
    QTRY_COMPARE(QToolTip::text(), path);
  }

  void doctorLinkOpensTheReportAndLooksAgain() {
    Fixture f;
    auto* link = f.widget<QPushButton>("DoctorLink");
    QVERIFY(!link->isVisible());
    f.t.ports.list = {{"/dev/ttyACM0", "STM32 Virtual ComPort", "STMicroelectronics", 0x0483, 0x5740}};
    f.t.system.node("/dev/ttyACM0", "dialout", 0660, false);
    for (int tick = 0; tick < doctor::DoctorLink::kTicksBeforeShown; ++tick) {
      f.t.app.doctorLink.update(false, "");
    }
    QVERIFY(link->isVisible());
    QCOMPARE(link->text(), QStringLiteral("Why is no modem found?"));
    QTest::mouseClick(link, Qt::LeftButton);
    auto* dialog = f.window.findChild<QDialog*>(QStringLiteral("DoctorDialog"));
    QVERIFY(dialog != nullptr && dialog->isVisible());
    auto* text = dialog->findChild<QTextBrowser*>(QStringLiteral("DoctorText"));
    QVERIFY(text->toPlainText().contains(QStringLiteral("sudo usermod -aG dialout anna")));
    f.t.system.node("/dev/ttyACM0", "dialout", 0660, true);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("DoctorRefresh")), Qt::LeftButton);
    QVERIFY(text->toPlainText().contains(QStringLiteral("this user can open it")));
    QVERIFY(!text->toPlainText().contains(QStringLiteral("usermod")));
    f.t.app.doctorLink.update(true, "");
    QVERIFY(!link->isVisible());
  }

  void clickOnAMenuPictureReachesTheCore() {
    Fixture f;
    auto* stack = f.window.findChild<QStackedWidget*>(QStringLiteral("RzPageControl1"));
    QVERIFY(stack != nullptr);
    QTest::mouseClick(f.widget<QWidget>("MImage10"), Qt::LeftButton);
    QCOMPARE(f.form().pages("RzPageControl1").activePage(), shell::kPageCloud);
    QCOMPARE(stack->currentIndex(), shell::kPageCloud);
    // A picture that needs a modem is disabled at start: its click does nothing.
    QTest::mouseClick(f.widget<QWidget>("MImage4"), Qt::LeftButton);
    QCOMPARE(f.form().pages("RzPageControl1").activePage(), shell::kPageCloud);
    QVERIFY(!f.widget<QWidget>("MImage4")->isEnabled());
  }

  // The menu pictures have no words but their hints: each has one as its tooltip, and
  // tooltips show even while the window is not the active one.
  void everyMenuPictureHasItsHintAsTooltip() {
    Fixture f;
    f.t.dir.write("lang_qx40.lng", base::utf8ToCp1251("[Menu]\nOpen_config=Открыть файл//\\ Open a file\n").bytes);
    f.t.app.captions.SetLanguage();
    QCOMPARE(f.widget<QWidget>("MImage1")->toolTip(), QStringLiteral("Открыть файл (Ctrl+O)"));
    for (int n = 0; n <= 10; ++n) {
      const QByteArray name = "MImage" + QByteArray::number(n);
      QVERIFY2(!f.widget<QWidget>(name.constData())->toolTip().isEmpty(), name.constData());
    }
    QVERIFY(f.window.testAttribute(Qt::WA_AlwaysShowToolTips));
  }

  void modelChangesReachTheirWidgets() {
    Fixture f;
    f.form().edit("RconfPort").setText("12600");
    QCOMPARE(f.widget<QLineEdit>("RconfPort")->text(), QStringLiteral("12600"));
    f.form().label("ConfServState").setCaption("Порт открыт");
    QCOMPARE(f.widget<QLabel>("ConfServState")->text(), QStringLiteral("Порт открыт"));
    f.form().comboBox("TransPort").setIndex(4);
    QCOMPARE(f.widget<QComboBox>("TransPort")->currentIndex(), 4);
    f.form().button("Program_flash").setEnabled(true);
    QVERIFY(f.widget<QWidget>("Program_flash")->isEnabled());
    QVERIFY(!f.widget<QWidget>("MESPANEL")->isVisible());
    f.t.app.messages.MessageShow("Готово");
    QVERIFY(f.widget<QWidget>("MESPANEL")->isVisible());
    QCOMPARE(f.widget<QLabel>("MESLABEL")->text(), QStringLiteral("Готово"));
    QTest::mouseClick(f.widget<QWidget>("OKMES"), Qt::LeftButton);
    QVERIFY(!f.t.app.messages.shown());
    QVERIFY(!f.widget<QWidget>("MESPANEL")->isVisible());
  }

  void typingReachesTheCoreWithinTheEditsLimits() {
    Fixture f;
    auto* imei = f.widget<QLineEdit>("IMEICLOUD");
    QTest::keyClicks(imei, QStringLiteral("3520991234567890"));
    QCOMPARE(f.form().edit("IMEICLOUD").text(), std::string("352099123456789"));  // at most 15
    auto* port = f.widget<QLineEdit>("RconfPort");
    port->selectAll();
    QTest::keyClicks(port, QStringLiteral("80a8"));
    QCOMPARE(f.form().edit("RconfPort").text(), std::string("808"));  // digits only
    // Letters of any script are refused alike, and a paste keeps its digits.
    auto* name = f.widget<QLineEdit>("MNAME");
    for (const QChar c : QStringLiteral("4аЁbß2")) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(name, &press);
    }
    QCOMPARE(f.form().edit("MNAME").text(), std::string("42"));
    QApplication::clipboard()->setText(QStringLiteral("+7 (912) 3x"));
    name->paste();
    QCOMPARE(f.form().edit("MNAME").text(), std::string("4279123"));
    // A text that came with letters (from a modem or a file) can still be shortened, but
    // no letter can be typed into it.
    f.form().edit("RconfPort").setText("8x0");
    port->end(false);
    QTest::keyClick(port, Qt::Key_Backspace);
    QCOMPARE(f.form().edit("RconfPort").text(), std::string("8x"));
    QTest::keyClicks(port, QStringLiteral("y1"));
    QCOMPARE(f.form().edit("RconfPort").text(), std::string("8x1"));
    // The password asked for is not shown as it is typed.
    QCOMPARE(f.widget<QLineEdit>("PassEdit")->echoMode(), QLineEdit::Password);
  }

  // The password the modem asks for: the prompt starts empty with the cursor in it, so
  // what the user types and confirms with Enter is exactly what is sent.
  void passwordPromptTakesExactlyWhatIsTyped() {
    Fixture f;
    std::vector<std::uint16_t> sent;
    f.t.app.messages.passwordEntered.connect([&](std::uint16_t p) { sent.push_back(p); });
    f.t.app.messages.showPasswordPage();
    auto* edit = f.widget<QLineEdit>("PassEdit");
    QApplication::processEvents();
    QVERIFY(edit->isVisible());
    QCOMPARE(edit->text(), QString());
    QTRY_VERIFY(edit->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1234"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(sent, std::vector<std::uint16_t>{1234});
  }

  void languageToggleKeepsEditsAndSelections() {
    Fixture f;
    QTest::keyClicks(f.widget<QLineEdit>("IMEICLOUD"), QStringLiteral("12345"));
    auto* transPort = f.widget<QComboBox>("TransPort");
    QTest::keyClick(transPort, Qt::Key_Down);
    QTest::keyClick(transPort, Qt::Key_Down);
    QCOMPARE(f.form().comboBox("TransPort").index(), 2);

    QTest::mouseClick(f.widget<QWidget>("LangImage"), Qt::LeftButton);
    QCOMPARE(f.t.app.session.language, std::string("english"));
    QCOMPARE(f.widget<QLabel>("Label50")->text(), QStringLiteral("Warning"));
    QVERIFY(f.widget<QLabel>("FormCaption")->text().startsWith(QStringLiteral("Configurator Kestrel")));
    QCOMPARE(f.widget<QLineEdit>("IMEICLOUD")->text(), QStringLiteral("12345"));
    QCOMPARE(transPort->currentIndex(), 2);

    QTest::mouseClick(f.widget<QWidget>("LangImage"), Qt::LeftButton);
    QCOMPARE(f.widget<QLabel>("Label50")->text(), QStringLiteral("Внимание"));
    QCOMPARE(f.form().edit("IMEICLOUD").text(), std::string("12345"));
    QCOMPARE(transPort->currentIndex(), 2);
  }

  // The cloud key the user types stays while the modem reports its own; "this modem" puts
  // the modem's back.
  void typedCloudKeyStaysAndThisModemPutsTheModemsBack() {
    Fixture f;
    f.form().pages("RzPageControl1").setActivePage(shell::kPageCloud);
    auto& services = f.t.app.servicesWindow;
    services.modemImeiReported("356938035643809");
    auto* key = f.widget<QLineEdit>("IMEICLOUD");
    QCOMPARE(key->text(), QStringLiteral("356938035643809"));
    key->selectAll();
    QTest::keyClicks(key, QStringLiteral("490154203237518"));
    services.modemImeiReported("356938035643809");
    QCOMPARE(key->text(), QStringLiteral("490154203237518"));
    auto* thisModem = f.widget<QPushButton>("ModemIMEI");
    QVERIFY(thisModem->isEnabled());
    QTest::mouseClick(thisModem, Qt::LeftButton);
    QCOMPARE(key->text(), QStringLiteral("356938035643809"));
    services.modemGone();
    QVERIFY(!thisModem->isEnabled());
  }

  // A flash that did not finish: the firmware page still shows the chosen file, ready to be
  // flashed again, however often the user leaves it; and it names what the modem runs.
  void firmwarePageKeepsItsFileAndNamesTheRunningFirmware() {
    Fixture f;
    f.t.dir.write("fw.bin", test::firmwareBytes({}));
    auto& flashing = f.t.app.flashing;
    QVERIFY(flashing.OpenFWFileSTM((f.t.dir / "fw.bin").string()));
    f.t.app.mainWindow.SelectPage(shell::kPageFirmware);
    auto* program = f.widget<QPushButton>("Program_flash");
    QTest::mouseClick(program, Qt::LeftButton);
    QVERIFY(f.t.app.flash.running());
    QVERIFY(!program->isEnabled());
    for (int s = 0; s < firmware::FlashProcedure::kRestartWait; ++s)
      f.t.app.Find_deviceTimer();  // no bootloader ever answers
    QVERIFY(!f.t.app.flash.running());
    for (const int page : {shell::kPageMonitor, shell::kPageFirmware}) {
      f.t.app.mainWindow.SelectPage(page);
    }
    QCOMPARE(f.widget<QLineEdit>("Firmware_name")->text(), QString::fromStdString((f.t.dir / "fw.bin").string()));
    QCOMPARE(f.widget<QLabel>("FWVer")->text(), QStringLiteral("Firmware version: 5"));
    QVERIFY(program->isEnabled());

    auto* running = f.widget<QLabel>("FWRunning");
    QVERIFY(running->text().isEmpty());
    flashing.firmwareReported("5.2026.0001.02");
    QCOMPARE(running->text(), QStringLiteral("Modem firmware: version 5, build 2026.0001.02"));
  }

  // The diagnostic log takes each new line on its own (never the whole text again), keeps
  // its latest lines, and moves to a new line only while the user is at the end with
  // nothing selected.
  void diagnosticLogAddsLinesAndStaysWhereTheUserIs() {
    Fixture f;
    f.form().pages("RzPageControl1").setActivePage(shell::kPageMonitor);
    auto& log = f.form().memo("LOG_memo");
    log.setMaxLines(100);
    auto* memo = f.widget<QPlainTextEdit>("LOG_memo");
    QApplication::processEvents();
    int line = 0;
    const auto add = [&](int count) {
      for (int i = 0; i < count; ++i)
        log.appendLine("event " + std::to_string(++line));
    };
    int mostRemoved = 0;
    int mostAdded = 0;
    QObject::connect(memo->document(), &QTextDocument::contentsChange, memo, [&](int, int removed, int added) {
      mostRemoved = std::max(mostRemoved, removed);
      mostAdded = std::max(mostAdded, added);
    });
    const auto top = [memo] { return memo->cursorForPosition(QPoint(2, 2)).block().text(); };
    auto* bar = memo->verticalScrollBar();

    add(150);
    QCOMPARE(memo->blockCount(), 100);
    QCOMPARE(memo->document()->firstBlock().text(), QStringLiteral("event 51"));
    QCOMPARE(log.lines().size(), std::size_t{100});
    const int oneLine = static_cast<int>(std::string("event 150").size()) + 1;
    QVERIFY2(mostAdded <= oneLine, "a line at a time, never the whole text again");
    QVERIFY2(mostRemoved <= 10 * oneLine, "at most the oldest tenth goes at once");
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    // Scrolled up: the lines on show stay, also while the oldest lines leave.
    bar->setValue(bar->maximum() / 2);
    const QString shown = top();
    add(20);
    QCOMPARE(top(), shown);

    // At the end with a selection: the view and the selection stay.
    bar->setValue(bar->maximum());
    QTextCursor cursor = memo->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    memo->setTextCursor(cursor);
    const QString selected = memo->textCursor().selectedText();
    QCOMPARE(selected, QStringLiteral("event 170"));
    const QString atEnd = top();
    add(5);
    QCOMPARE(top(), atEnd);
    QCOMPARE(memo->textCursor().selectedText(), selected);

    // At the end with nothing selected: the view follows.
    cursor.clearSelection();
    memo->setTextCursor(cursor);
    bar->setValue(bar->maximum());
    add(5);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(top() != atEnd);

    log.clear();
    QCOMPARE(memo->toPlainText(), QString());
  }

  // The plots draw their titles and span notes themselves: both follow a switch.
  void trendPlotsFollowTheLanguage() {
    Fixture f;
    auto* plot = f.widget<ui::TrendPlot>("TrendSignal");
    QCOMPARE(plot->title(), QStringLiteral("Уровень сигнала"));
    QCOMPARE(plot->spanNote(), QStringLiteral("1 мин"));
    QTest::mouseClick(f.widget<QWidget>("LangImage"), Qt::LeftButton);
    QCOMPARE(plot->title(), QStringLiteral("Signal quality"));
    QCOMPARE(plot->spanNote(), QStringLiteral("1 min"));
  }
};

int runSettingsPageTests(int argc, char** argv);
int runToolkitTranslationTests(int argc, char** argv);
int runUnsavedEditsTests(int argc, char** argv);
int runProgramEndTests(int argc, char** argv);
int runWindowSizeTests(int argc, char** argv);
int runKeyboardTests(int argc, char** argv);
int runStatusPageLayoutTests(int argc, char** argv);
int runDesktopTests(int argc, char** argv);
int runFleetPageTests(int argc, char** argv);
int runCaptionLabelTests(int argc, char** argv);

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  WindowBindingTest window;
  int failures = QTest::qExec(&window, argc, argv);
  failures += runSettingsPageTests(argc, argv);
  failures += runToolkitTranslationTests(argc, argv);
  failures += runUnsavedEditsTests(argc, argv);
  failures += runProgramEndTests(argc, argv);
  failures += runWindowSizeTests(argc, argv);
  failures += runKeyboardTests(argc, argv);
  failures += runStatusPageLayoutTests(argc, argv);
  failures += runDesktopTests(argc, argv);
  failures += runFleetPageTests(argc, argv);
  failures += runCaptionLabelTests(argc, argv);
  return failures;
}
#include "WindowBindingTest.moc"
