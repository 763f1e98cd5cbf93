/*
 * Checks what happens when the main window is closed with and without edits, and how the real
 * choice dialog turns input into an answer. The close tests run the window over the fixture's
 * fakes: they type into an edit, queue the answers to the question and the save dialog, close,
 * then look at visibility and the recorded questions. The dialog test uses a real QtQuestion
 * instead, so its answer must be scheduled before the call that shows the dialog.
 */
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "TestApp.h"
#include "qtplatform/QtDesktop.h"
#include "ui/MainWindowWidget.h"

using namespace qx;

// Closing the window never loses edits without a word, and the toolkit's choice dialog that
// asks (and lists a write's changes) answers as its buttons, Enter and Escape say.
class UnsavedEditsTest : public QObject {
  Q_OBJECT

 private:
  // The window is built on the app inside t, so t must stay declared first: it is then constructed
  // before the window and destroyed after it.
  struct Fixture {
    test::TestApp t;
    ui::MainWindowWidget window{t.app.window()};
    Fixture() {
      // The language file has to be in place before the window is shown, as the texts are read
      // from there.
      std::filesystem::copy_file(QX_BUILT_LANG_FILE, t.dir.path() / "lang_qx40.lng",
                                 std::filesystem::copy_options::overwrite_existing);
      window.show();
      QVERIFY2(QTest::qWaitForWindowExposed(&window), "window shown");
    }
    void type(const char* editName, const QString& text) {
      auto* edit = window.findChild<QLineEdit*>(QString::fromLatin1(editName));
      QVERIFY(edit != nullptr);
      // With the old text selected, the first key replaces it, so the edit ends up holding just
      // the given text.
      edit->selectAll();
      QTest::keyClicks(edit, text);
    }
  };

  // Answers the next modal choice dialog by pressing a key or a button, once it shows.
  static void answerChoice(std::function<void(QDialog&)> answer) {
    // The zero timer fires inside the dialog's own event loop. If no visible ChoiceDialog is found
    // yet, the function schedules itself again, so it keeps polling until one appears.
    QTimer::singleShot(0, [answer] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(w);
            dialog != nullptr && dialog->isVisible() && dialog->objectName() == QStringLiteral("ChoiceDialog")) {
          answer(*dialog);
          return;
        }
      }
      answerChoice(answer);
    });
  }

 private Q_SLOTS:
  void closeWithEditsAsksSaveDiscardOrCancel() {
    {
      // Unchanged editors close at once.
      Fixture f;
      f.window.close();
      QVERIFY(!f.window.isVisible());
      QVERIFY(f.t.dialogs.choices.empty());
    }
    Fixture f;
    f.type("CON_ADR1", QStringLiteral("edited.example:80"));
    // Cancel keeps the window and the edit.
    f.window.close();
    // No answer was queued for this close, and the fake's reply then counts as Cancel.
    QCOMPARE(f.t.dialogs.choices.size(), std::size_t{1});
    QCOMPARE(f.t.dialogs.choices[0].buttons.size(), std::size_t{3});
    QVERIFY(f.window.isVisible());
    QCOMPARE(f.t.app.form.edit("CON_ADR1").text(), std::string("edited.example:80"));
    // Save whose dialog is cancelled keeps the window open.
    f.t.dialogs.choiceAnswers = {{0, false}};
    // An empty path stands for a save dialog the user cancelled; nothing was written, so the close
    // is called off.
    f.t.fileDialogs.nextSave = std::nullopt;
    f.window.close();
    QVERIFY(f.window.isVisible());
    // Save into a file closes once the file is written.
    const std::string path = (f.t.dir.path() / "kept.fcg").string();
    f.t.dialogs.choiceAnswers = {{0, false}};
    f.t.fileDialogs.nextSave = path;
    f.window.close();
    QVERIFY(!f.window.isVisible());
    QVERIFY(std::filesystem::exists(path));
  }

  void discardClosesWithoutSaving() {
    Fixture f;
    f.type("CON_ADR1", QStringLiteral("edited.example:80"));
    // Button 1 is Discard, where 0 in the test above is Save.
    f.t.dialogs.choiceAnswers = {{1, false}};
    f.window.close();
    QVERIFY(!f.window.isVisible());
    QCOMPARE(f.t.dialogs.choices.size(), std::size_t{1});
  }

  void choiceDialogListsDetailsAndAnswersByKeyAndButton() {
    qt::QtQuestion question;
    platform::Choice choice;
    choice.title = "Write";
    choice.text = "The write will change these settings in the modem (2):";
    choice.details = {"Connection 1, Address: a.example:80 → b.example:502", "APN: a → b"};
    choice.buttons = {"Write", "Cancel"};
    // Default and cancel differ, so the returned index tells Enter (0) from Escape (1).
    choice.defaultButton = 0;
    choice.cancelButton = 1;
    choice.checkBox = "Do not ask again for my own edits";

    answerChoice([](QDialog& dialog) {
      auto* list = dialog.findChild<QListWidget*>(QStringLiteral("ChoiceDetails"));
      QVERIFY(list != nullptr);
      QCOMPARE(list->count(), 2);
      QCOMPARE(list->item(0)->text(), QStringLiteral("Connection 1, Address: a.example:80 → b.example:502"));
      QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    QCOMPARE(question.choose(choice).button, 1);

    answerChoice([](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Return); });
    QCOMPARE(question.choose(choice).button, 0);

    answerChoice([](QDialog& dialog) {
      // The box is ticked before the click, because the click ends the dialog.
      dialog.findChild<QCheckBox*>(QStringLiteral("ChoiceCheckBox"))->setChecked(true);
      QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("ChoiceButton0")), Qt::LeftButton);
    });
    const auto answer = question.choose(choice);
    QCOMPARE(answer.button, 0);
    QVERIFY(answer.checked);
  }
};

int runUnsavedEditsTests(int argc, char** argv) {
  UnsavedEditsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "UnsavedEditsTest.moc"
