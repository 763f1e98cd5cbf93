#pragma once

#include <functional>

#include "form/FormModel.h"
#include "link/WindowActions.h"
#include "shell/SessionState.h"

namespace qx::shell {

// The main window's navigation as the link needs it, on the window's controls: the menu
// pictures that need a modem and the main page control.
class MainWindowActions : public link::WindowActions {
 public:
  MainWindowActions(form::FormModel& form, SessionState& session) : m_form(form), m_session(session) {}

  // Pictures 4 and 6 to 9, then page 1 when enabling and page 0 when disabling.
  void ButtonEnabled(bool enable) override;
  void SelectPage(int index) override;
  // The operation the user started last from a menu picture: read, write or restart.
  void RepeatUserOperation() override;

  // The device operations of menu pictures 7 (read), 6 (write) and 8 (restart).
  std::function<void()> readFromDevice;
  std::function<void()> loadToDevice;
  std::function<void()> restartDevice;

 private:
  form::FormModel& m_form;
  SessionState& m_session;
};

}  // namespace qx::shell
