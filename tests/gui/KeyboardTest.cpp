#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <filesystem>

#include "TestApp.h"
#include "WindowFixture.h"
#include "base/Cp1251.h"
#include "shell/ShellControls.h"
#include "ui/MainWindowWidget.h"

using namespace qx;

// Everything the pictures do can be done from the keyboard: Tab reaches them and marks the
// one that has the focus, shortcuts start their actions, the message panel answers Enter and
// Escape.
class KeyboardTest : public QObject {
  Q_OBJECT

 private:
  struct Fixture : test::ShippedWindow {
    QWidget* widget(const QString& name) { return test::namedWidget(window, name); }
    QWidget* picture(int tag) { return widget(QStringLiteral("MImage%1").arg(tag)); }
    int page() { return t.app.form.pages("RzPageControl1").activePage(); }
  };

 private Q_SLOTS:
  // Tab goes from picture to picture in their order on the menu, past those disabled; the
  // one with the focus is drawn with a mark, and Space clicks it.
  void tabReachesTheMenuPicturesAndSpaceClicksThem() {
    Fixture f;
    QWidget* first = f.picture(shell::kMenuDefaults);
    const QImage plain = first->grab().toImage();
    first->setFocus(Qt::TabFocusReason);
    QVERIFY(first->hasFocus());
    QVERIFY(first->grab().toImage() != plain);
    const int enabledInOrder[] = {1, 2, 3, 5, 10};
    for (int tag : enabledInOrder) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QVERIFY2(f.picture(tag)->hasFocus(), qPrintable(QString::number(tag)));
    }
    QTest::keyClick(f.picture(shell::kMenuCloud), Qt::Key_Space);
    QCOMPARE(f.page(), shell::kPageCloud);
    // The title strip's pictures take the focus as well.
    for (const char* name : {"LangImage", "MinzImage", "CloseImage"}) {
      QCOMPARE(f.widget(QString::fromLatin1(name))->focusPolicy(), Qt::TabFocus);
    }
  }

  // The shortcuts act as the pictures do, never for a picture that is disabled, and each
  // picture's hint names its keys.
  void shortcutsActAsTheirPicturesAndAreNamedInTheHints() {
    Fixture f;
    QTest::keyClick(&f.window, Qt::Key_L, Qt::AltModifier);
    QCOMPARE(f.page(), shell::kPageCloud);
    QTest::keyClick(&f.window, Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(f.page(), shell::kPageRemote);
    QTest::keyClick(&f.window, Qt::Key_PageUp, Qt::ControlModifier);
    QCOMPARE(f.page(), shell::kPageCloud);
    // Reading needs a modem: F5 does nothing without one.
    f.t.serial.writes.clear();
    QTest::keyClick(&f.window, Qt::Key_F5);
    QVERIFY(f.t.app.mainWindow.last_user_operation() == shell::kNoOperation);
    f.t.fileDialogs.lastTitle.clear();
    QTest::keyClick(&f.window, Qt::Key_O, Qt::ControlModifier);
    QVERIFY(!f.t.fileDialogs.lastTitle.empty());
    QCOMPARE(f.page(), shell::kPageSettings);
    QVERIFY(f.picture(shell::kMenuOpen)->toolTip().startsWith(QStringLiteral("Открыть")));
    QVERIFY(f.picture(shell::kMenuOpen)->toolTip().contains(QStringLiteral("(Ctrl+O)")));
    QVERIFY(f.picture(shell::kMenuRead)->toolTip().endsWith(QStringLiteral("(F5)")));
    QVERIFY(f.widget(QStringLiteral("CloseImage"))->toolTip().endsWith(QStringLiteral("(Ctrl+Q)")));
    QTest::keyClick(&f.window, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!f.window.isVisible());
  }

  // The panel takes the focus when it shows and gives it back when it goes: Enter is its
  // default button, Escape its cancel.
  void theMessagePanelAnswersEnterAndEscape() {
    Fixture f;
    auto* panel = f.widget(QStringLiteral("MESPANEL"));
    QWidget* field = f.widget(QStringLiteral("CON_ADR1"));
    field->setFocus();
    f.t.app.messages.MessageShow("Done");
    QVERIFY(panel->isVisible());
    QVERIFY(f.widget(QStringLiteral("OKMES"))->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(!panel->isVisible());
    QVERIFY(field->hasFocus());

    f.t.app.messages.showPasswordPage();
    QVERIFY(panel->isVisible());
    QVERIFY(f.widget(QStringLiteral("PassEdit"))->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!panel->isVisible());
  }

  // The status page's value grid is one stop of Tab: Tab leaves it, the arrows stay inside.
  void tabLeavesTheValueGrid() {
    Fixture f;
    f.t.app.mainWindow.ButtonEnabled(true);
    auto* grid = qobject_cast<QTableWidget*>(f.widget(QStringLiteral("ModDataGrid")));
    grid->setFocus(Qt::TabFocusReason);
    grid->setCurrentCell(1, 1);
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(grid->currentRow(), 2);
    QTest::keyClick(grid, Qt::Key_Tab);
    QVERIFY(!grid->hasFocus());
  }
};

int runKeyboardTests(int argc, char** argv) {
  KeyboardTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "KeyboardTest.moc"
