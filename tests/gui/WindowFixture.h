#pragma once

#include <QString>
#include <QTest>
#include <QWidget>
#include <filesystem>

#include "TestApp.h"
#include "ui/MainWindowWidget.h"

namespace qx::test {

// A widget under root by its object name; a missing one ends the test run.
template <class W = QWidget>
W* namedWidget(const QWidget& root, const QString& name) {
  auto* w = root.findChild<W*>(name);
  if (w == nullptr)
    qFatal("no widget %s", qPrintable(name));
  return w;
}

// The window over the core with the shipped language file, shown and active, so that its
// shortcuts and focus act as for a user.
struct ShippedWindow {
  TestApp t;
  ui::MainWindowWidget window{t.app.window()};
  ShippedWindow() {
    std::filesystem::copy_file(QX_BUILT_LANG_FILE, t.dir / "lang_qx40.lng",
                               std::filesystem::copy_options::overwrite_existing);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
  }
};

}  // namespace qx::test
