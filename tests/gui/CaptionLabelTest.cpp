/*
 * Builds the shipped caption widget and a plain QLabel from the same settings and demands equal
 * size hints and wrapped heights, so the label serves as the reference and no pixel count is
 * written down. Each check follows a change made to both widgets alike; changing just one would
 * make the comparison meaningless. One test runs a table of unwrapped cases, the other follows a
 * single wrapping text through changes of width, text, font and margins.
 */
#include <QFont>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/Widgets.h"

using namespace qx;

// The settings pages' captions measure themselves to save layout work; a caption must take
// exactly the room a label would, or rows would shift and texts be cut.
class CaptionLabelTest : public QObject {
  Q_OBJECT

 private:
  // Filled by position in the table, so a field added or moved here shifts the initialisers there.
  struct Case {
    const char* name;
    QString text;
    Qt::Alignment alignment;
    int margin;
    // Added to the margin above: with margin 3 and contents 2, 1, 4, 5, the width grows by 3 + 3 +
    // 2 + 4 = 12 and the height by 3 + 3 + 1 + 5 = 12.
    QMargins contents;
    QString styleSheet;
    int minimumWidth;
  };

  static std::vector<Case> cases() {
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    return {
        {"empty", QString(), left, 0, {}, {}, 0},
        {"latin", QStringLiteral("Network registration time-out, s"), left, 0, {}, {}, 0},
        {"cyrillic", QStringLiteral("Время ожидания регистрации в сети, с"), left, 0, {}, {}, 0},
        {"right and centred", QStringLiteral("APN"), Qt::AlignRight | Qt::AlignVCenter, 0, {}, {}, 0},
        {"centred", QStringLiteral("Port"), Qt::AlignCenter, 0, {}, {}, 0},
        {"two lines", QStringLiteral("First line\nsecond, longer line"), left, 0, {}, {}, 0},
        {"ampersands", QStringLiteral("Save && send & go"), left, 0, {}, {}, 0},
        {"tab", QStringLiteral("Save\tnow"), left, 0, {}, {}, 0},
        {"margin and contents margins", QStringLiteral("PIN"), left, 3, QMargins(2, 1, 4, 5), {}, 0},
        {"bold by a style sheet",
         QStringLiteral("Connection 1"),
         left,
         0,
         {},
         QStringLiteral("color: #3E63AA; font-weight: bold;"),
         0},
        {"wider minimum", QStringLiteral("SMS"), left, 0, {}, {}, 120},
        {"rich text left to the label", QStringLiteral("<b>bold</b> and plain"), left, 0, {}, {}, 0},
    };
  }

  template <class L>
  static L* made(QWidget* parent, const Case& c) {
    // The parent owns the label and deletes it; sharing one parent also gives both widgets the
    // same inherited font.
    auto* label = new L(parent);
    label->setText(c.text);
    label->setAlignment(c.alignment);
    label->setMargin(c.margin);
    label->setContentsMargins(c.contents);
    label->setStyleSheet(c.styleSheet);
    label->setMinimumWidth(c.minimumWidth);
    return label;
  }

 private Q_SLOTS:
  void aCaptionTakesTheRoomOfALabel() {
    QWidget parent;
    for (const Case& c : cases()) {
      auto* mine = made<ui::CaptionLabel>(&parent, c);
      auto* theirs = made<QLabel>(&parent, c);
      // A failed check leaves the whole test function, so later cases do not run; the name tells
      // which case stopped it.
      QVERIFY2(mine->sizeHint() == theirs->sizeHint(), c.name);
      QVERIFY2(mine->minimumSizeHint() == theirs->minimumSizeHint(), c.name);
      // A changed text, font and margin are measured anew.
      for (QLabel* label : {static_cast<QLabel*>(mine), static_cast<QLabel*>(theirs)}) {
        // Called through QLabel, whose setText is not virtual, so the caption has to notice a text
        // set behind its own type.
        label->setText(c.text + QStringLiteral(" and more words after it"));
      }
      QVERIFY2(mine->sizeHint() == theirs->sizeHint(), c.name);
      QFont larger = parent.font();
      larger.setPointSize(larger.pointSize() + 6);
      mine->setFont(larger);
      theirs->setFont(larger);
      QVERIFY2(mine->sizeHint() == theirs->sizeHint(), c.name);
      mine->setMargin(c.margin + 2);
      theirs->setMargin(c.margin + 2);
      QVERIFY2(mine->minimumSizeHint() == theirs->minimumSizeHint(), c.name);
    }
  }

  void aWrappingCaptionsHeightFollowsItsTextAndFont() {
    QWidget parent;
    const Case c{"wrapping",
                 QStringLiteral("Time between attempts to reach the server when it does not answer, s"),
                 Qt::AlignLeft | Qt::AlignVCenter,
                 0,
                 {},
                 {},
                 0};
    auto* mine = made<ui::CaptionLabel>(&parent, c);
    auto* theirs = made<QLabel>(&parent, c);
    mine->setWordWrap(true);
    theirs->setWordWrap(true);
    // 90 and 40 come again after 400, so a height remembered for another width would be caught.
    const int widths[] = {40, 90, 160, 400, 90, 40};
    // Returns a bool because QVERIFY inside the lambda would leave only the lambda, not the test.
    const auto sameHeights = [&] {
      for (int width : widths) {
        if (mine->heightForWidth(width) != theirs->heightForWidth(width)) {
          return false;
        }
      }
      return mine->sizeHint() == theirs->sizeHint() && mine->minimumSizeHint() == theirs->minimumSizeHint();
    };
    QVERIFY(sameHeights());
    // Equal answers alone could mean that neither widget wraps; the narrow one must really be
    // taller.
    QVERIFY(mine->heightForWidth(40) > mine->heightForWidth(400));
    const int before = mine->heightForWidth(90);
    mine->setText(c.text + c.text);
    theirs->setText(c.text + c.text);
    QVERIFY(sameHeights());
    QVERIFY(mine->heightForWidth(90) > before);
    QFont larger = parent.font();
    larger.setPointSize(larger.pointSize() + 6);
    mine->setFont(larger);
    theirs->setFont(larger);
    QVERIFY(sameHeights());
    // At width 40 these leave 30 for the text, so lines may break elsewhere.
    mine->setContentsMargins(5, 5, 5, 5);
    theirs->setContentsMargins(5, 5, 5, 5);
    QVERIFY(sameHeights());
    // Wrapping switched off and on again: one line, then the wrapped heights again.
    mine->setWordWrap(false);
    theirs->setWordWrap(false);
    QVERIFY(mine->sizeHint() == theirs->sizeHint());
    mine->setWordWrap(true);
    theirs->setWordWrap(true);
    QVERIFY(sameHeights());
  }
};

// Needs a QApplication made by the caller, as the tests build widgets; returns 0 when all pass.
int runCaptionLabelTests(int argc, char** argv) {
  CaptionLabelTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "CaptionLabelTest.moc"
