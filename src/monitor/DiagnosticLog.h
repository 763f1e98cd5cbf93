#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>

#include "form/FormModel.h"
#include "form/Signal.h"
#include "i18n/Language.h"
#include "platform/Clock.h"

namespace qx::monitor {

// One event of the modem's diagnostic log.
struct DiagnosticLine {
  platform::LocalTime time;      // when it arrived, on this machine's clock
  std::string stamp;             // that time as the log shows it ("14:05:09")
  std::uint8_t code = 0;         // the modem's event code
  std::string text;              // the code's text in the window's language
  std::int64_t monotonicMs = 0;  // that time on the monotonic clock, where the plots mark it

  // The line as the log shows it.
  [[nodiscard]] std::string shown() const { return stamp + " - " + text; }
};

// The modem's diagnostic log: each event code the modem reports becomes a time-stamped,
// readable line, kept as data with a signal per line. The status page's LOG_memo is
// filled from those lines (its double click clears the log, its right button selects it).
class DiagnosticLog {
 public:
  DiagnosticLog(form::FormModel& form, const i18n::Language& language, const platform::Clock& clock);

  // The most lines kept: a modem reporting ten events a second fills the log in about
  // seventeen minutes, after which the oldest lines go, a tenth at a time, as new ones come.
  static constexpr std::size_t kMaxLines = 10000;

  // The text of one event code: Diagnostic/Code<n> of the language file, "Code<n>" without.
  [[nodiscard]] std::string codeText(std::uint8_t code) const;
  void Log_decode(std::uint8_t code);
  // The modem's log reply (41): a count, then that many event codes (as many as the frame holds).
  void logReply(std::span<const std::uint8_t> d);
  // Empties the log.
  void clear();
  // Double click: clears the log.
  void LOG_memoDblClick();
  // Right mouse button: selects the whole log, to copy it.
  void LOG_memoMouseDown(bool rightButton);
  // The language changed: the lines are written again in it, with their times.
  void languageChanged();

  // The lines kept, oldest first.
  [[nodiscard]] const std::deque<DiagnosticLine>& lines() const { return m_lines; }
  // A line came.
  form::Signal<const DiagnosticLine&> lineAdded;

 private:
  void showLines();

  form::FormModel& m_form;
  const i18n::Language& m_language;
  const platform::Clock& m_clock;
  std::deque<DiagnosticLine> m_lines;
};

}  // namespace qx::monitor
