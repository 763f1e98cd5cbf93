#pragma once

#include <string>

#include "form/FormModel.h"
#include "i18n/Language.h"
#include "link/Link.h"
#include "platform/Desktop.h"
#include "shell/SessionState.h"

namespace qx::shell {

// The overlay panel through which every message, the password request and the progress of
// a transfer are shown. It is not modal: the rest of the window stays usable. The text
// "0" stands for no text in ShowProgress and EndProgress.
class MessagePanel {
 public:
  MessagePanel(form::FormModel& form, SessionState& session, const i18n::Language& language, link::Link& link,
               platform::Question& dialogs);

  static constexpr const char* kNoText = "0";
  static constexpr int kTransferTicks = 15;  // 3 s of 200 ms ticks
  static constexpr int kRemoteTicks = 50;    // 10 s over GPRS
  static constexpr int kAnimatedSegments = 50;

  void MessageShow(const std::string& text);
  void ShowProgress(int limit, const std::string& text);
  void EndProgress(const std::string& text);
  void TimerProgressTimer();
  [[nodiscard]] bool ProgressTimeoutCallback() const { return true; }

  void OKMESClick() { hide(); }
  void Button2Click() { hide(); }
  // Enter in the password edit acts as the OK button.
  void PassEditKeyPress(char key);
  void PassButOKClick();
  // The password request: ends any progress display silently and asks for the password.
  void showPasswordPage();

  [[nodiscard]] bool shown() const;
  [[nodiscard]] int page() const;

 private:
  void hide();
  void showPage(int page);

  form::FormModel& m_form;
  SessionState& m_session;
  const i18n::Language& m_language;
  link::Link& m_link;
  platform::Question& m_dialogs;
};

}  // namespace qx::shell
