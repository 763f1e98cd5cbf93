#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "TempDir.h"
#include "TestApp.h"
#include "base/Cp1251.h"
#include "ui/ToolkitTranslation.h"

using namespace qx;

namespace {

// A text of the toolkit's file dialog, as the dialog asks for it.
QString lookIn() {
  return QCoreApplication::translate("QFileDialog", "Look in:");
}

// The lists whose items the configuration image stores, so that a switch can go through it.
void writeLanguageFile(const test::TestApp& t) {
  t.dir.write("lang_qx40.lng", base::utf8ToCp1251("[Input1]\nCount=1\nIn0=0-10 В//\\ 0-10 V\n"
                                                  "[Input2]\nCount=1\nIn0=0-10 В//\\ 0-10 V\n")
                                   .bytes);
}

bool hasCyrillic(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF) {
      return true;
    }
  }
  return false;
}

}  // namespace

// The toolkit's own texts follow the window's language through the caption pass.
class ToolkitTranslationTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void followsTheWindowsLanguageBothWays() {
    const QString directory = ui::ToolkitTranslation::defaultDirectory();
    if (!QFileInfo::exists(QDir(directory).filePath(QStringLiteral("qtbase_ru.qm")))) {
      QSKIP("the toolkit's Russian translation is not installed (qt6-translations-l10n)");
    }
    test::TestApp t;
    writeLanguageFile(t);
    ui::ToolkitTranslation translation(t.app.captions);
    QCOMPARE(lookIn(), QStringLiteral("Look in:"));

    t.app.mainWindow.FormShow();  // Russian, as a window without settings starts
    QVERIFY(translation.installed());
    QVERIFY2(hasCyrillic(lookIn()), qPrintable(lookIn()));

    t.app.mainWindow.LangImageClick();
    QCOMPARE(t.app.session.language, std::string("english"));
    QVERIFY(!translation.installed());
    QCOMPARE(lookIn(), QStringLiteral("Look in:"));

    t.app.mainWindow.LangImageClick();
    QVERIFY(translation.installed());
    QVERIFY(hasCyrillic(lookIn()));
  }

  void missingTranslationLeavesTheToolkitEnglish() {
    test::TempDir empty;
    test::TestApp t;
    writeLanguageFile(t);
    ui::ToolkitTranslation translation(t.app.captions, QString::fromStdString(empty.path().string()));
    t.app.mainWindow.FormShow();
    QVERIFY(!translation.installed());
    QCOMPARE(lookIn(), QStringLiteral("Look in:"));
    // The window goes on in its own language, and no error was shown.
    QCOMPARE(t.app.session.language, std::string("russian"));
    QVERIFY(t.dialogs.errors.empty());
    t.app.mainWindow.LangImageClick();
    t.app.mainWindow.LangImageClick();
    QVERIFY(!translation.installed());
  }

  void leavingTakesTheTranslationAway() {
    if (!QFileInfo::exists(QDir(ui::ToolkitTranslation::defaultDirectory()).filePath(QStringLiteral("qtbase_ru.qm")))) {
      QSKIP("the toolkit's Russian translation is not installed (qt6-translations-l10n)");
    }
    test::TestApp t;
    {
      ui::ToolkitTranslation translation(t.app.captions);
      t.app.captions.SetLanguage();
      QVERIFY(hasCyrillic(lookIn()));
    }
    QCOMPARE(lookIn(), QStringLiteral("Look in:"));
    t.app.captions.SetLanguage();  // no one listens any more
    QCOMPARE(lookIn(), QStringLiteral("Look in:"));
  }
};

int runToolkitTranslationTests(int argc, char** argv) {
  ToolkitTranslationTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "ToolkitTranslationTest.moc"
