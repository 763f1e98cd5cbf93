#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "form/FormModel.h"
#include "i18n/Language.h"
#include "platform/Clock.h"

namespace qx::monitor {

// The modem's diagnostic log: each event code the modem reports becomes a time-stamped,
// readable line in LOG_memo on the status page.
class DiagnosticLog {
 public:
  DiagnosticLog(form::FormModel& form, const i18n::Language& language, const platform::Clock& clock);

  // The most lines the memo keeps: a modem reporting ten events a second fills it in about
  // seventeen minutes, after which the oldest lines go, a tenth at a time, as new ones come.
  static constexpr std::size_t kMaxLines = 10000;

  // The text of one event code: Diagnostic/Code<n> of the language file, "Code<n>" without.
  [[nodiscard]] std::string codeText(std::uint8_t code) const;
  void Log_decode(std::uint8_t code);
  // The modem's log reply (41): a count, then that many event codes (as many as the frame holds).
  void logReply(std::span<const std::uint8_t> d);
  // Double click: clears the log.
  void LOG_memoDblClick();
  // Right mouse button: selects the whole log, to copy it.
  void LOG_memoMouseDown(bool rightButton);
  // The language changed: the lines shown are written again in it, with their times.
  void languageChanged();

 private:
  [[nodiscard]] static std::string lineText(const std::string& stamp, const std::string& text) {
    return stamp + " - " + text;
  }

  form::FormModel& m_form;
  const i18n::Language& m_language;
  const platform::Clock& m_clock;
  // What the memo shows, line by line: the time stamp and the event code.
  struct Entry {
    std::string stamp;
    std::uint8_t code;
  };
  std::deque<Entry> m_entries;
};

}  // namespace qx::monitor
