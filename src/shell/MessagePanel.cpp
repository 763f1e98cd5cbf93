/*
 * Runs one overlay panel whose pages show a message, a progress display or a password request.
 * Showing a page also makes the panel visible. A progress display lives in m_progressTicks:
 * ShowProgress sets it to 1, TimerProgressTimer counts it up, and EndProgress puts it back to 0,
 * either from a caller or when the limit is passed. A confirmed password leaves through the
 * passwordEntered signal.
 */
#include "shell/MessagePanel.h"

#include "base/Convert.h"
#include "shell/MessageNumbers.h"
#include "shell/ShellControls.h"

namespace qx::shell {

MessagePanel::MessagePanel(form::FormModel& form, const i18n::Language& language, platform::Question& dialogs)
    : m_form(form), m_language(language), m_dialogs(dialogs) {
  m_form.button("OKMES").clicked.connect([this] { OKMESClick(); });
  m_form.button("Button2").clicked.connect([this] { Button2Click(); });
  m_form.button("Button4").clicked.connect([this] { Button2Click(); });
  m_form.button("PassButOK").clicked.connect([this] { PassButOKClick(); });
}

bool MessagePanel::shown() const {
  return m_form.get<form::Group>("MESPANEL").visible();
}

int MessagePanel::page() const {
  return m_form.pages("PageControlMes").activePage();
}

// Leaves m_progressTicks alone, so a progress page closed by a button keeps counting until
// EndProgress.
void MessagePanel::hide() {
  m_form.get<form::Group>("MESPANEL").setVisible(false);
}

void MessagePanel::showPage(int page) {
  m_form.pages("PageControlMes").setActivePage(page);
  m_form.get<form::Group>("MESPANEL").setVisible(true);
}

void MessagePanel::MessageShow(const std::string& text) {
  m_form.pages("PageControlMes").setActivePage(kMessagePageText);
  m_form.label("MESLABEL").setCaption(text);
  showPage(kMessagePageText);
  m_form.requestFocus("OKMES");
}

void MessagePanel::ShowProgress(int limit, const std::string& text) {
  auto& bar = m_form.progress("ProgressBar2");
  bar.setSegments(kAnimatedSegments);
  m_progressLimit = limit;
  // Starts at 1 because 0 means no progress. With a limit of 5 the fifth tick makes the count 6,
  // which ends the display after about one second.
  m_progressTicks = 1;
  if (text != kNoText) {
    m_form.label("Lprocess").setCaption(text);
  }
  showPage(kMessagePageProgress);
}

void MessagePanel::EndProgress(const std::string& text) {
  // Zero first, so later timer ticks return early and cannot bring up the no-answer message.
  m_progressTicks = 0;
  hide();
  if (text != kNoText) {
    MessageShow(text);
  }
}

void MessagePanel::TimerProgressTimer() {
  // The 200 ms timer runs only while a progress display is under way.
  if (m_progressTicks == 0) {
    return;
  }
  auto& bar = m_form.progress("ProgressBar2");
  if (bar.segments() == kAnimatedSegments) {
    // The position climbs 0, 10, up to 100, and the next tick starts again at 0.
    bar.setPosition(bar.position() + 1 > 100 ? 0 : bar.position() + 10);
  }
  ++m_progressTicks;
  if (m_progressTicks > m_progressLimit && ProgressTimeoutCallback()) {
    EndProgress(m_language.GetMessage(kMessageNoAnswer));
  }
}

void MessagePanel::PassEditKeyPress(char key) {
  if (key == '\r') {
    m_form.button("PassButOK").click();
  }
}

void MessagePanel::PassButOKClick() {
  const std::string& text = m_form.edit("PassEdit").text();
  const auto value = base::parseDecimalInt32(text);
  if (!value) {
    m_dialogs.showError(base::conversionErrorText(text));
    return;
  }
  // Keeps the low 16 bits: 65537 becomes 1 and -1 becomes 65535.
  const auto password = static_cast<std::uint16_t>(static_cast<std::uint32_t>(*value) & 0xFFFFU);
  // Hidden before the signal fires, so a page that a handler opens stays visible.
  hide();
  passwordEntered.fire(password);
}

void MessagePanel::showPasswordPage() {
  EndProgress(kNoText);
  showPage(kMessagePagePassword);
  // The edit hides what is typed: it starts empty, so that nothing unseen is sent before
  // the user's own digits.
  m_form.edit("PassEdit").setText("");
  m_form.requestFocus("PassEdit");
}

}  // namespace qx::shell
