#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <filesystem>

#include "TestApp.h"
#include "base/Cp1251.h"
#include "shell/ShellControls.h"
#include "ui/MainWindowWidget.h"

using namespace qx;

// The window on screens of every size: it can be made smaller and larger, its pages scroll
// when they do not fit, and it opens wholly on the screen where it last stood.
class WindowSizeTest : public QObject {
  Q_OBJECT

 private:
  static QRect inWindow(const QWidget& window, const QWidget& w) {
    return QRect(w.mapTo(&window, QPoint(0, 0)), w.size());
  }

 private Q_SLOTS:
  // At the smallest size the strip's buttons, every menu picture and the help line stay
  // inside the window side by side, the message panel stays in its middle, and a page taller
  // than the room scrolls to its foot.
  void aSmallWindowKeepsEverythingInReachAndScrollsItsPages() {
    test::TestApp t;
    std::filesystem::copy_file(QX_BUILT_LANG_FILE, t.dir / "lang_qx40.lng",
                               std::filesystem::copy_options::overwrite_existing);
    ui::MainWindowWidget window(t.app.window());
    window.show();
    QVERIFY(window.minimumWidth() < app::kWindowWidth && window.minimumHeight() < app::kWindowHeight);
    window.resize(window.minimumSize());
    QCOMPARE(window.size(), QSize(app::kMinimumWindowWidth, app::kMinimumWindowHeight));
    QCoreApplication::processEvents();

    const QRect whole = window.rect();
    for (const char* name : {"CloseImage", "MinzImage", "LangImage", "HelpLabel", "RzPageControl1"}) {
      QVERIFY2(whole.contains(inWindow(window, *window.findChild<QWidget*>(QString::fromLatin1(name)))), name);
    }
    int right = -1;
    for (int tag = 0; tag < shell::kMenuPictureCount; ++tag) {
      const QRect at = inWindow(window, *window.findChild<QWidget*>(QStringLiteral("MImage%1").arg(tag)));
      QVERIFY2(whole.contains(at), qPrintable(QString::number(tag)));
      QVERIFY2(at.left() > right, qPrintable(QString::number(tag)));
      right = at.right();
    }
    auto* panel = window.findChild<QWidget*>(QStringLiteral("MESPANEL"));
    QCOMPARE(inWindow(window, *panel).center().x(), whole.center().x());
    QVERIFY(whole.contains(inWindow(window, *panel)));

    // The firmware page in the room 400 px leave it: it scrolls down to its buttons if it must.
    t.app.mainWindow.SelectPage(shell::kPageFirmware);
    QCoreApplication::processEvents();
    auto* pages = window.findChild<QStackedWidget*>(QStringLiteral("RzPageControl1"));
    // A page other than the settings is made on its first opening, its scroll area within.
    auto* scroll = pages->currentWidget()->findChild<QScrollArea*>();
    QVERIFY(scroll != nullptr);
    // Whatever the page's height, its buttons can be brought into view.
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0 ||
            scroll->widget()->minimumSizeHint().height() <= scroll->viewport()->height());
    auto* flash = window.findChild<QWidget*>(QStringLiteral("Program_flash"));
    scroll->ensureWidgetVisible(flash);
    QVERIFY(scroll->viewport()->rect().contains(QRect(flash->mapTo(scroll->viewport(), QPoint(0, 0)), flash->size())));

    // Made larger, the pages take the room.
    window.resize(1100, 800);
    QCoreApplication::processEvents();
    QVERIFY(pages->height() > 600);
    QCOMPARE(inWindow(window, *panel).center(), whole.center() + QPoint(250, 200));
  }

  // config.ini's place is taken and fitted to the screen; closing writes the new one.
  void theWindowOpensWhereItClosedWhollyOnTheScreen() {
    test::TestApp t;
    std::filesystem::copy_file(QX_BUILT_LANG_FILE, t.dir / "lang_qx40.lng",
                               std::filesystem::copy_options::overwrite_existing);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    t.dir.write("config.ini", QStringLiteral("[Window]\nLeft=%1\nTop=-68\nWidth=640\nHeight=%2\n")
                                  .arg(area.left() + 30)
                                  .arg(area.height() + 200)
                                  .toStdString());
    {
      ui::MainWindowWidget window(t.app.window());
      window.placeOnScreen();
      window.show();
      QCOMPARE(window.geometry(), QRect(area.left() + 30, area.top(), 640, area.height()));
      window.setGeometry(area.left() + 10, area.top() + 20, 650, 420);
      QVERIFY(window.close());
    }
    const std::string ini = t.dir.read("config.ini");
    QVERIFY(ini.find(QStringLiteral("Left=%1").arg(area.left() + 10).toStdString()) != std::string::npos);
    QVERIFY(ini.find("Width=650") != std::string::npos);
    QVERIFY(ini.find("Height=420") != std::string::npos);
  }
};

int runWindowSizeTests(int argc, char** argv) {
  WindowSizeTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "WindowSizeTest.moc"
