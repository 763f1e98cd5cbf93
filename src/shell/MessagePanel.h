#pragma once

#include <string>

#include "form/FormModel.h"
#include "form/Signal.h"
#include "i18n/Language.h"
#include "platform/Desktop.h"

namespace qx::shell {

// The overlay panel through which every message, the password request and the progress of
// a transfer are shown. It is not modal: the rest of the window stays usable. The text
// "0" stands for no text in ShowProgress and EndProgress.
class MessagePanel {
 public:
  MessagePanel(form::FormModel& form, const i18n::Language& language, platform::Question& dialogs);

  static constexpr const char* kNoText = "0";
  static constexpr int kAnimatedSegments = 50;

  // The password the user typed and confirmed, as the modem takes it (the low 16 bits).
  form::Signal<std::uint16_t> passwordEntered;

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
  // 0 while no progress is shown, else 1 + the 200 ms ticks since ShowProgress.
  [[nodiscard]] int progress_ticks() const { return m_progressTicks; }
  [[nodiscard]] int progress_limit() const { return m_progressLimit; }

 private:
  void hide();
  void showPage(int page);

  form::FormModel& m_form;
  const i18n::Language& m_language;
  platform::Question& m_dialogs;
  int m_progressTicks = 0;
  int m_progressLimit = 0;
};

}  // namespace qx::shell
