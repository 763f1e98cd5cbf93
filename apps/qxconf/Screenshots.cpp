#include "Screenshots.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>

#include "shell/ShellControls.h"

namespace {

const char* const kPageNames[] = {"settings", "monitor", "firmware", "remote", "cloud"};

int save(qx::ui::MainWindowWidget& window, const QString& path) {
  QApplication::processEvents();
  return window.grab().save(path) ? 0 : 1;
}

}  // namespace

int takeScreenshots(qx::ui::MainWindowWidget& window, const QString& dir) {
  QDir().mkpath(dir);
  qx::shell::App& app = window.app();
  int failures = 0;
  for (const char* language : {"russian", "english"}) {
    if (app.session.language != language) {
      app.mainWindow.LangImageClick();
    }
    for (int page = 0; page < 5; ++page) {
      app.mainWindow.SelectPage(page);
      failures += save(window, QStringLiteral("%1/%2-%3.png").arg(dir, kPageNames[page], language));
    }
    app.mainWindow.SelectPage(qx::shell::kPageSettings);
    app.messages.MessageShow(app.language.GetMessage(4));
    failures += save(window, QStringLiteral("%1/message-%2.png").arg(dir, language));
    app.messages.ShowProgress(qx::shell::MessagePanel::kTransferTicks, app.language.GetMessage(2));
    failures += save(window, QStringLiteral("%1/progress-%2.png").arg(dir, language));
    app.messages.showPasswordPage();
    failures += save(window, QStringLiteral("%1/password-%2.png").arg(dir, language));
    app.messages.EndProgress("0");
    auto& offer = app.form.get<qx::form::Group>("Panel32");
    app.form.label("Label430").setCaption(language == std::string("english") ? "A newer firmware is available"
                                                                            : "Доступна новая прошивка");
    app.form.label("Label429").setCaption("qxt402_fw12_0005_0031_07.bin");
    offer.setVisible(true);
    failures += save(window, QStringLiteral("%1/update-offer-%2.png").arg(dir, language));
    offer.setVisible(false);
  }
  return failures;
}
