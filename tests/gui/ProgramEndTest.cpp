#include <QMessageBox>
#include <QTest>
#include <csignal>
#include <filesystem>

#include "TestApp.h"
#include "base/Cp1251.h"
#include "qtplatform/TerminationRequests.h"
#include "ui/MainWindowWidget.h"

using namespace qx;

// How the window starts without its texts and ends when asked from outside.
class ProgramEndTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // SIGTERM (a logout, a service manager) closes the window as its close button does:
  // config.ini is saved, and no question that nobody would answer holds the program up.
  void terminationSignalClosesTheWindowAndSavesItsSettingsWithoutAsking() {
    test::TestApp t;
    t.dir.write("lang_qx40.lng", base::utf8ToCp1251("[Strings]\nStr12=Внимание//\\ Warning\n").bytes);
    ui::MainWindowWidget window(t.app.window());
    int asked = 0;
    t.app.mainWindow.hooks.ConfirmClose = [&asked] {
      ++asked;
      return false;
    };
    int requests = 0;
    qt::TerminationRequests termination([&] {
      ++requests;
      window.closeUnasked();
    });
    window.show();
    QVERIFY(!std::filesystem::exists(t.dir / "config.ini"));
    QVERIFY(::raise(SIGTERM) == 0);
    QTRY_VERIFY(!window.isVisible());
    QCOMPARE(requests, 1);
    QCOMPARE(asked, 0);
    QVERIFY(t.dir.read("config.ini").find("Language=") != std::string::npos);
  }

  // Without a language file every caption is empty: a box says so in English, and the
  // window stays usable behind it.
  void languageFileThatCannotBeReadIsSaidInABox() {
    struct Case {
      const char* what;
      std::function<void(const test::TempDir&)> make;
      const char* said;
    };
    const Case cases[] = {
        {"missing", [](const test::TempDir&) {}, "is missing"},
        {"too large",
         [](const test::TempDir& d) {
           std::filesystem::resize_file(d.write("lang_qx40.lng", "[Strings]\n"), 4 * 1024 * 1024 + 1);
         },
         "is too large (over 4 MiB)"},
    };
    for (const auto& c : cases) {
      test::TestApp t;
      c.make(t.dir);
      ui::MainWindowWidget window(t.app.window());
      window.show();
      auto* box = window.findChild<QMessageBox*>(QStringLiteral("LanguageFileProblem"));
      QVERIFY2(box != nullptr && box->isVisible(), c.what);
      QVERIFY2(box->text().startsWith(QStringLiteral("The language file '")), c.what);
      QVERIFY2(box->text().contains(QString::fromLatin1(c.said)), qPrintable(box->text()));
      QVERIFY(!box->isModal());
    }
    test::TestApp t;
    t.dir.write("lang_qx40.lng", "[Strings]\n");
    ui::MainWindowWidget window(t.app.window());
    window.show();
    QVERIFY(window.findChild<QMessageBox*>(QStringLiteral("LanguageFileProblem")) == nullptr);
  }
};

int runProgramEndTests(int argc, char** argv) {
  ProgramEndTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "ProgramEndTest.moc"
