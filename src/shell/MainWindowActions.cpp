/*
 * Switches the main window's picture buttons and pages for the link, and starts the user's last
 * operation again through callbacks that are assigned from outside. A callback left empty, or a
 * remembered value with no case, does nothing.
 */
#include "shell/MainWindowActions.h"

#include "shell/ShellControls.h"

namespace qx::shell {

void MainWindowActions::ButtonEnabled(bool enable) {
  for (const char* name : {"MImage4", "MImage6", "MImage7", "MImage8", "MImage9"}) {
    m_form.picture(name).setEnabled(enable);
  }
  SelectPage(enable ? kPageMonitor : kPageSettings);
}

void MainWindowActions::SelectPage(int index) { m_form.pages("RzPageControl1").setActivePage(index); }

void MainWindowActions::RepeatUserOperation() {
  const auto run = [](const std::function<void()>& operation) {
    if (operation) {
      operation();
    }
  };
  switch (m_session.last_user_operation) {
    case kOperationRead: run(readFromDevice); break;
    case kOperationWrite: run(loadToDevice); break;
    case kOperationRestart: run(restartDevice); break;
    default: break;
  }
}

}  // namespace qx::shell
