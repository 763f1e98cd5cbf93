#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QWheelEvent>
#include <filesystem>

#include "TestApp.h"
#include "WindowFixture.h"
#include "base/Cp1251.h"
#include "config/ConfigControls.h"
#include "shell/ShellControls.h"
#include "ui/DirectionRows.h"
#include "ui/MainWindowWidget.h"
#include "ui/Widgets.h"

using namespace qx;

// The settings page over a core built on fakes: the direction rows, the analyzer's
// operation list and the range rule of the numeric edits reach the editors' rules and back.
class SettingsPageTest : public QObject {
  Q_OBJECT

 private:
  struct Fixture {
    test::TestApp t;
    std::unique_ptr<ui::MainWindowWidget> window;
    // The page on show: the settings page, unless another is named. The shipped language
    // file instead of the small one when asked for.
    explicit Fixture(int firstPage = shell::kPageSettings, bool shippedLanguage = false) {
      t.dir.write("lang_qx40.lng", base::utf8ToCp1251("[Strings]\nStr55=Источник\nStr59=Удалить\n"
                                                      "[SrcDestList]\nCount=5\nSr0=---\nSr1=RS232\nSr2=RS485\n"
                                                      "Sr3=Обработчик\nSr4=Соединение 1\n"
                                                      "[ProcessList]\nCount=2\nPr0=Прозрачно\nPr1=Анализатор\n"
                                                      "[ProtocolList]\nCount=2\nPr0=Нет\nPr1=Modbus поверх TCP\n"
                                                      "[LogicAction]\nCount=3\nLa0=Нет операции\nLa1=Больше\n"
                                                      "La2=Меньше\n")
                                       .bytes);
      if (shippedLanguage) {
        std::filesystem::copy_file(QX_BUILT_LANG_FILE, t.dir / "lang_qx40.lng",
                                   std::filesystem::copy_options::overwrite_existing);
      }
      window = std::make_unique<ui::MainWindowWidget>(t.app.window());
      form().pages("RzPageControl1").setActivePage(firstPage);
      window->show();
    }
    template <class W>
    W* widget(const char* name) {
      return test::namedWidget<W>(*window, QString::fromLatin1(name));
    }
    form::FormModel& form() { return t.app.form; }
    void showTab(int tab) {
      form().pages("ConfigPages").setActivePage(tab);
      QApplication::processEvents();
    }
    ui::DirectionRowsWidget* rows() { return widget<ui::DirectionRowsWidget>("SrcDestScroll"); }
  };

 private Q_SLOTS:
  void everySettingsControlIsShown() {
    Fixture f;
    std::vector<config::ControlPlace> places;
    form::FormModel scratch;
    config::addConfigControls(scratch, &places);
    // Tabs are made when first opened: before, only the first tab's controls have widgets.
    QVERIFY(f.window->binder().widgetOf("MBEn") == nullptr);
    for (int tab = 0; tab < f.form().pages("ConfigPages").pageCount(); ++tab)
      f.showTab(tab);
    for (const auto& place : places) {
      // The grid's context menu entries are made when the menu opens.
      if (place.name == "N1" || place.name == "N2")
        continue;
      QVERIFY2(f.window->binder().widgetOf(place.name) != nullptr, place.name.c_str());
    }
  }

  void directionRowsFollowTheCoreAndDeleteAfterTheClick() {
    Fixture f;
    f.showTab(4);
    auto& directions = f.t.app.directions;
    const std::size_t factory = directions.rows().size();
    QCOMPARE(f.rows()->rowWidgets().size(), factory);

    directions.AddSrcDst(config::DirectionRecord{2, 4, 0x01, 0});
    QCOMPARE(f.rows()->rowWidgets().size(), factory + 1);
    auto* added = f.rows()->rowWidgets().back();
    auto* source = added->findChild<QComboBox*>(QStringLiteral("cb1"));
    QVERIFY(source != nullptr);
    QCOMPARE(source->currentText(), QStringLiteral("RS485"));
    QCOMPARE(added->findChild<QComboBox*>(QStringLiteral("cb4"))->currentText(), QStringLiteral("Modbus поверх TCP"));
    QCOMPARE(added->deleteButton()->text(), QStringLiteral("Удалить"));

    // Picking "---" as the source hides the other lists, in the model and on screen.
    QTest::keyClick(source, Qt::Key_Home);
    QCOMPARE(directions.rows().back()->cb1.index(), 0);
    QVERIFY(added->findChild<QComboBox*>(QStringLiteral("cb2"))->isHidden());

    // The delete runs once the click has returned; a second click meanwhile is harmless.
    const config::TWaySet* first = directions.rows().front().get();
    auto* firstDelete = f.rows()->rowWidgets().front()->deleteButton();
    QTest::mouseClick(firstDelete, Qt::LeftButton);
    QTest::mouseClick(firstDelete, Qt::LeftButton);
    QCOMPARE(directions.rows().size(), factory + 1);
    QTRY_COMPARE(directions.rows().size(), factory);
    QVERIFY(directions.rows().front().get() != first);
    QCOMPARE(f.rows()->rowWidgets().size(), factory);

    // A delete queued while "УДАЛИТЬ ВСЕ" empties the list finds no row to delete.
    QTest::mouseClick(f.rows()->rowWidgets().front()->deleteButton(), Qt::LeftButton);
    QTest::mouseClick(f.widget<QPushButton>("Panel14"), Qt::LeftButton);
    QVERIFY(f.rows()->rowWidgets().empty());
    QApplication::processEvents();
    QVERIFY(directions.rows().empty());

    QTest::mouseClick(f.widget<QPushButton>("AddSrcDest"), Qt::LeftButton);
    QCOMPARE(f.rows()->rowWidgets().size(), std::size_t{1});
    QCOMPARE(f.rows()->rowWidgets().front()->findChild<QComboBox*>(QStringLiteral("cb1"))->currentText(),
             QStringLiteral("---"));
  }

  void operationListChoiceReachesTheGridCell() {
    Fixture f;
    f.showTab(5);
    auto* grid = f.widget<QTableWidget>("LOGICGRID");
    auto* operations = f.widget<QComboBox>("LaCombo");
    QVERIFY(operations->isHidden());
    const QRect cell = grid->visualRect(grid->model()->index(2, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QVERIFY(operations->isVisible());
    QCOMPARE(operations->geometry(), cell);
    QCOMPARE(operations->currentIndex(), 0);

    QTest::keyClick(operations, Qt::Key_Down);
    const auto& rules = f.form().grid("LOGICGRID");
    QCOMPARE(rules.cell(2, 0), std::string("1"));
    QCOMPARE(rules.cell(2, 1), std::string("Больше"));
    QCOMPARE(grid->item(2, 1)->text(), QStringLiteral("Больше"));
    QVERIFY(operations->isHidden());

    // Opening it again shows the row's operation; "Нет операции" empties the row.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(operations->currentIndex(), 1);
    QTest::keyClick(operations, Qt::Key_Up);
    QCOMPARE(rules.cell(2, 0), std::string());
    QCOMPARE(grid->item(2, 1)->text(), QString());
  }

  void keyReleaseInANumericEditAppliesTheRange() {
    Fixture f;
    f.showTab(0);
    auto* time = f.widget<QLineEdit>("CON_TIME1");
    time->selectAll();
    QTest::keyClicks(time, QStringLiteral("70000"));
    QCOMPARE(f.form().edit("CON_TIME1").text(), std::string("65000"));
    QCOMPARE(time->text(), QStringLiteral("65000"));
    time->selectAll();
    QTest::keyClick(time, Qt::Key_Backspace);
    QCOMPARE(time->text(), QStringLiteral("0"));

    // Tabbing into an empty edit is no typing: it stays empty.
    f.showTab(3);
    auto* slave = f.widget<QLineEdit>("MBSID");
    QTest::keyRelease(slave, Qt::Key_Tab);
    QCOMPARE(f.form().edit("MBSID").text(), std::string());
    // Nor is a shortcut such as select-all or copy.
    QTest::keyClick(slave, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(slave, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(f.form().edit("MBSID").text(), std::string());
  }

  // A number with a typo is only marked while the user types on: no panel takes the
  // focus, no key is lost, and the mark goes when the text is a number again.
  void aMistypedNumberIsMarkedNotReported() {
    Fixture f;
    f.showTab(0);
    auto* time = f.widget<QLineEdit>("CON_TIME1");
    time->setFocus();
    time->selectAll();
    QTest::keyClicks(time, QStringLiteral("4x"));
    QTest::keyClick(time, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(time, Qt::Key_End);
    QTest::keyClicks(time, QStringLiteral("5"));
    QApplication::processEvents();
    QCOMPARE(f.form().edit("CON_TIME1").text(), std::string("4x5"));
    QVERIFY(!f.t.app.messages.shown());
    QVERIFY(time->hasFocus());
    QVERIFY(time->property("noNumber").toBool());
    QTest::keyClick(time, Qt::Key_Left);
    QTest::keyClick(time, Qt::Key_Backspace);
    QCOMPARE(time->text(), QStringLiteral("45"));
    QVERIFY(!time->property("noNumber").toBool());
  }

  // Every tab title fits its tab after a language switch, whichever page was showing at
  // the switch.
  void tabTitlesFitAfterALanguageSwitch() {
    for (const int shownAtSwitch : {shell::kPageMonitor, shell::kPageSettings}) {
      Fixture f(shownAtSwitch, true);
      for (int n = 0; n < 2; ++n) {
        f.t.app.mainWindow.LangImageClick();
        QApplication::processEvents();
        f.form().pages("RzPageControl1").setActivePage(shell::kPageSettings);
        QApplication::processEvents();
        auto* bar = f.widget<QTabWidget>("ConfigPages")->tabBar();
        for (int i = 0; i < bar->count(); ++i) {
          const int needed = bar->fontMetrics().horizontalAdvance(bar->tabText(i));
          const int width = bar->tabRect(i).width();
          // The text and the tab's own margins; not the width of another language's text.
          QVERIFY2(width >= needed && width <= needed + 40,
                   qPrintable(QStringLiteral("%1: %2 for %3").arg(bar->tabText(i)).arg(width).arg(needed)));
        }
        f.form().pages("RzPageControl1").setActivePage(shownAtSwitch);
        QApplication::processEvents();
      }
    }
  }

  // Scrolling the page over a list scrolls the page; the list takes the wheel only once the
  // user gave it the focus. Ctrl+PgUp and Ctrl+PgDown pass a focused list or number field
  // on to the tabs.
  void wheelAndPageKeysReachAListOnlyWithItsFocus() {
    Fixture f;
    f.window->resize(900, 420);
    QApplication::processEvents();
    auto* page = qobject_cast<QScrollArea*>(f.window->binder().widgetOf("TabSheet20"));
    QVERIFY(page != nullptr);
    auto* bar = page->verticalScrollBar();
    QVERIFY2(bar->maximum() > 0, "the page must be taller than its window");
    auto* rate = f.widget<QComboBox>("RS232BAUD");
    auto& model = f.form().list("RS232BAUD");
    QVERIFY(model.count() >= 3);
    model.setIndex(1);
    page->ensureWidgetVisible(rate);
    QApplication::processEvents();
    const auto wheel = [](QWidget* w, int delta) {
      const QPointF at = QPointF(w->rect().center());
      QWheelEvent event(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      // As the window system delivers it: only such a wheel goes on to the parents.
      QSpontaneKeyEvent::setSpontaneous(&event);
      QApplication::instance()->notify(w, &event);
    };
    const int before = bar->value();
    QVERIFY(before > 0);
    wheel(rate, 120);
    QCOMPARE(model.index(), 1);
    QVERIFY2(bar->value() < before, "the page scrolled");

    rate->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(rate->hasFocus());
    page->ensureWidgetVisible(rate);
    const int focused = bar->value();
    wheel(rate, -120);
    QCOMPARE(model.index(), 2);
    QCOMPARE(bar->value(), focused);

    // The page keys go past the focused list and number field to the tabs.
    auto* tabs = f.widget<QTabWidget>("ConfigPages");
    int pageKeys = 0;
    new ui::EventHook(tabs, [&pageKeys](QEvent* event) {
      if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_PageDown)
        ++pageKeys;
      return false;
    });
    QTest::keyClick(rate, Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(model.index(), 2);
    QCOMPARE(pageKeys, 1);
    auto* number = f.widget<QLineEdit>("SIMRETTIME");
    number->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(number->hasFocus());
    QTest::keyClick(number, Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(pageKeys, 2);
  }

  void modbusClicksReachTheEditor() {
    Fixture f;
    f.showTab(3);
    auto& form = f.form();
    form.edit("MBSID").setText("7");
    form.edit("MBREG").setText("300");
    QTest::mouseClick(f.widget<QPushButton>("MBADD"), Qt::LeftButton);
    form.edit("MBSID").setText("");
    auto* grid = f.widget<QTableWidget>("ModGrid");
    QCOMPARE(grid->item(1, 1)->text(), QStringLiteral("300"));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(1, 3)).center());
    QCOMPARE(form.edit("MBSID").text(), std::string("7"));
    QCOMPARE(f.widget<QLineEdit>("MBREG")->text(), QStringLiteral("300"));

    // The serial engine refuses to start while a connection uses Modbus over TCP.
    form.list("CON_MODE2").setIndex(config::kProtocolModbusOverTcp);
    auto* engine = f.widget<QCheckBox>("MBEn");
    QTest::mouseClick(engine, Qt::LeftButton);
    QVERIFY(!form.checkBox("MBEn").checked());
    QVERIFY(!engine->isChecked());
  }

  // The passwords of the configuration (the factory's 9506 among them) stand as dots;
  // their digits show only while the user edits them, and what is typed is the value.
  void passwordsAreShownAsDotsUntilEdited() {
    Fixture f;
    for (const char* name : {"PassW", "SMSPass"}) {
      auto* edit = f.widget<QLineEdit>(name);
      QCOMPARE(edit->echoMode(), QLineEdit::PasswordEchoOnEdit);
      QVERIFY(!edit->displayText().contains(QStringLiteral("9506")));
    }
    auto* password = f.widget<QLineEdit>("PassW");
    password->setFocus();
    password->selectAll();
    QTest::keyClicks(password, QStringLiteral("1234"));
    QCOMPARE(password->displayText(), QStringLiteral("1234"));
    QCOMPARE(f.form().edit("PassW").text(), std::string("1234"));
  }
};

int runSettingsPageTests(int argc, char** argv) {
  SettingsPageTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "SettingsPageTest.moc"
