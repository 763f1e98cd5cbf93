#include <QClipboard>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <filesystem>

#include "TestApp.h"
#include "WindowFixture.h"
#include "doctor/DoctorLink.h"
#include "qtplatform/QtDesktop.h"
#include "shell/ShellControls.h"
#include "ui/MainWindowWidget.h"

using namespace qx;

// The window on the desktop: its icon, files dropped on it, its recent files and its About.
class DesktopTest : public QObject {
  Q_OBJECT

 private:
  struct Fixture : test::ShippedWindow {
    // A configuration file of the factory values, the editors left as they were.
    std::string saved(const char* name) {
      const std::string path = (t.dir / name).string();
      if (!t.app.configFiles.SaveConfigToFile(path))
        qFatal("not saved");
      return path;
    }
    // Drags a file over the window and drops it; whether the window took it.
    bool drop(const std::string& path) {
      QMimeData data;
      data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
      const QPoint at = window.rect().center();
      QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&window, &enter);
      if (!enter.isAccepted())
        return false;
      QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&window, &dropped);
      QCoreApplication::processEvents();
      return true;
    }
  };

 private Q_SLOTS:
  void aConfigurationFileDroppedOnTheWindowIsOpened() {
    Fixture f;
    // The icon comes once the window has been painted.
    QTRY_VERIFY(!f.window.windowIcon().isNull());
    // Drawn at each size the window system asks for, not a blank square.
    const QIcon icon = f.window.windowIcon();
    QCOMPARE(icon.availableSizes().size(), 7);
    const QImage drawn = icon.pixmap(48, 48).toImage();
    QCOMPARE(drawn.size(), QSize(48, 48));
    QVERIFY(drawn.pixelColor(24, 24).alpha() > 0);
    QCOMPARE(f.window.windowTitle(), QString::fromStdString(f.t.app.form.label("FormCaption").caption()));
    QVERIFY(!f.window.windowTitle().isEmpty());
    const std::string file = f.saved("dropped.fcg");
    f.t.app.mainWindow.SelectPage(shell::kPageCloud);
    QVERIFY(!f.drop((f.t.dir / "notes.txt").string()));
    QVERIFY(f.drop(file));
    QCOMPARE(f.t.app.session.CurrentConfigPath, file);
    QCOMPARE(f.t.app.form.pages("RzPageControl1").activePage(), shell::kPageSettings);
    QCOMPARE(f.t.app.session.recent_files.front(), file);
  }

  // The Open picture's menu (right click) lists the recent files, newest first, and opens the
  // one chosen, and offers the comparison and the exports; its hint says the menu is there.
  // The open dialog starts in the data folder (where the save dialog proposes its file),
  // then in the folder of the file last chosen, never where the program was started from.
  void theOpenDialogStartsInTheDataFolderThenWhereTheLastFileWas() {
    test::TempDir dir;
    const QString data = QString::fromStdString((dir / "data").string());
    const QString elsewhere = QString::fromStdString((dir / "elsewhere").string());
    std::filesystem::create_directories(dir / "data");
    std::filesystem::create_directories(dir / "elsewhere");
    const QString picked = elsewhere + QStringLiteral("/a.fcg");
    dir.write("elsewhere/a.fcg", "x");
    qt::QtFileDialogs dialogs;
    dialogs.setStartFolder(data.toStdString());
    QString shown;
    // Answers the next dialog: notes its folder, then picks `file` or cancels.
    const auto answer = [&shown](const QString& file) {
      QTimer::singleShot(0, [&shown, file] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        shown = dialog->directory().absolutePath();
        if (file.isEmpty()) {
          dialog->reject();
        } else {
          dialog->selectFile(file);
          static_cast<QDialog*>(dialog)->accept();
        }
      });
    };
    answer({});
    QVERIFY(!dialogs.openFile("Open", "Configuration (*.fcg)"));
    QCOMPARE(shown, data);
    answer(picked);
    QCOMPARE(dialogs.openFile("Open", "Configuration (*.fcg)"), std::optional(picked.toStdString()));
    answer({});
    QVERIFY(!dialogs.openFile("Open", "Configuration (*.fcg)"));
    QCOMPARE(shown, elsewhere);
  }

  void theOpenPicturesMenuOpensARecentFile() {
    Fixture f;
    const std::string older = f.saved("older.fcg");
    const std::string newer = f.saved("newer.fcg");
    f.t.app.session.recent_files = {newer, older};
    QWidget* open = f.window.findChild<QWidget*>(QStringLiteral("MImage1"));
    QVERIFY(open->toolTip().contains(QStringLiteral("\n")));
    QStringList shown;
    QTimer::singleShot(0, [&shown] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr)
        return;
      for (QAction* action : menu->actions()) {
        shown << action->text();
      }
      menu->actions().at(1)->trigger();
      menu->close();
    });
    emit open->customContextMenuRequested(QPoint(4, 4));
    // Two files, "clear", the separator, the comparison and the two exports.
    QCOMPARE(shown.size(), 7);
    QVERIFY(shown.at(0).startsWith(QStringLiteral("&1 newer.fcg")));
    QVERIFY(shown.at(1).startsWith(QStringLiteral("&2 older.fcg")));
    QCOMPARE(f.t.app.session.CurrentConfigPath, older);
    QCOMPARE(f.t.app.session.recent_files, (std::vector<std::string>{older, newer}));
  }

  // F1 shows the program's, the toolkit's and the language file's versions and the modem;
  // the copy button puts them on the clipboard.
  void f1ShowsTheAboutDialogWhoseTextCanBeCopied() {
    Fixture f;
    QTest::keyClick(&f.window, Qt::Key_F1);
    auto* dialog = f.window.findChild<QDialog*>(QStringLiteral("AboutDialog"));
    QVERIFY(dialog != nullptr && dialog->isVisible());
    const QString text = dialog->findChild<QLabel*>(QStringLiteral("AboutText"))->text();
    QVERIFY2(text.contains(QString::fromLatin1(test::TestApp::kVersion)), qPrintable(text));
    QVERIFY2(text.contains(QString::fromLatin1(qVersion())), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral(QX_PROJECT_VERSION)), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Прибор не подключён")), qPrintable(text));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("AboutCopy")), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
  }

  // The servers' dialog: a bad port disables Save and the test, Save keeps good addresses in
  // config.ini, and the test says whether the server answered.
  void theServersDialogChecksTestsAndKeepsTheAddresses() {
    Fixture f;
    f.t.app.mainWindow.SelectPage(shell::kPageCloud);
    auto* open = f.window.findChild<QPushButton*>(QStringLiteral("ServersButton"));
    QVERIFY(open != nullptr && open->isVisible() && !open->text().isEmpty());
    QTest::mouseClick(open, Qt::LeftButton);
    auto* dialog = f.window.findChild<QDialog*>(QStringLiteral("ServerSettingsDialog"));
    QVERIFY(dialog != nullptr && dialog->isVisible());
    auto* host = dialog->findChild<QLineEdit*>(QStringLiteral("CloudHost"));
    auto* port = dialog->findChild<QLineEdit*>(QStringLiteral("CloudPort"));
    auto* save = dialog->findChild<QPushButton*>(QStringLiteral("ServersSave"));
    auto* test = dialog->findChild<QPushButton*>(QStringLiteral("CloudTest"));
    auto* state = dialog->findChild<QLabel*>(QStringLiteral("CloudState"));
    port->selectAll();
    QTest::keyClicks(port, QStringLiteral("70000"));
    QVERIFY(!save->isEnabled());
    QVERIFY(!test->isEnabled());
    QVERIFY(!state->text().isEmpty());
    port->selectAll();
    QTest::keyClicks(port, QStringLiteral("10900"));
    host->selectAll();
    QTest::keyClicks(host, QStringLiteral("cloud.example"));
    QVERIFY(save->isEnabled());
    QTest::mouseClick(test, Qt::LeftButton);
    QCOMPARE(f.t.network.last().host, std::string("cloud.example"));
    QCOMPARE(f.t.network.last().port, std::uint16_t{10900});
    f.t.network.last().accept();
    QCOMPARE(state->text(), QStringLiteral("Соединение установлено"));
    QTest::mouseClick(save, Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(f.t.app.session.cloud_host, std::string("cloud.example"));
    QVERIFY(f.t.dir.read("config.ini").find("ConfPort=10900") != std::string::npos);
  }

  // The doctor's report offers each port to use; the search then tries that port only. The
  // link, however long, leaves the title its whole width.
  void theDoctorOffersAPortToUseAndLeavesTheTitleWhole() {
    Fixture f;
    f.window.resize(f.window.minimumSize());
    f.t.ports.list = {{"/dev/ttyS4", "ttyS4", "", 0, 0}};
    auto* link = f.window.findChild<QPushButton*>(QStringLiteral("DoctorLink"));
    auto* title = f.window.findChild<QLabel*>(QStringLiteral("FormCaption"));
    for (int tick = 0; tick < doctor::DoctorLink::kTicksBeforeShown; ++tick) {
      f.t.app.doctorLink.update(false, "");
    }
    QVERIFY(link->isVisible());
    link->setText(link->text().repeated(4));
    title->parentWidget()->layout()->activate();
    QVERIFY(title->width() >= title->sizeHint().width());
    QVERIFY(link->geometry().left() > title->geometry().right());

    QTest::mouseClick(link, Qt::LeftButton);
    auto* dialog = f.window.findChild<QDialog*>(QStringLiteral("DoctorDialog"));
    auto* text = dialog->findChild<QTextBrowser*>(QStringLiteral("DoctorText"));
    QVERIFY(text->toHtml().contains(QStringLiteral("use:")));
    QVERIFY(!text->toPlainText().contains(QStringLiteral("--port")));
    const QString html = text->toHtml();
    const qsizetype at = html.indexOf(QStringLiteral("use:"));
    const QString href = html.mid(at, html.indexOf(QLatin1Char('"'), at) - at);
    emit text->anchorClicked(QUrl(href));
    QCOMPARE(f.t.app.search.explicitPort(), std::string("/dev/ttyS4"));
    QVERIFY(!dialog->isVisible());
  }
};

int runDesktopTests(int argc, char** argv) {
  DesktopTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "DesktopTest.moc"
