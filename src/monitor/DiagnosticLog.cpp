#include "monitor/DiagnosticLog.h"

#include <algorithm>
#include <cstdio>

namespace qx::monitor {

DiagnosticLog::DiagnosticLog(form::FormModel& form, const i18n::Language& language, const platform::Clock& clock)
    : m_form(form), m_language(language), m_clock(clock) {
  if (m_form.has("LOG_memo")) {
    m_form.memo("LOG_memo").setMaxLines(kMaxLines);
  }
}

std::string DiagnosticLog::codeText(std::uint8_t code) const {
  const std::string key = "Code" + std::to_string(code);
  return m_language.GetStringDef("Diagnostic", key, key);
}

void DiagnosticLog::logReply(std::span<const std::uint8_t> d) {
  if (d.empty()) {
    return;
  }
  const std::size_t count = std::min<std::size_t>(d[0], d.size() - 1);
  for (std::size_t i = 1; i <= count; ++i) {
    Log_decode(d[i]);
  }
}

void DiagnosticLog::Log_decode(std::uint8_t code) {
  const auto now = m_clock.localNow();
  if (code == 0) {
    return;
  }
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%2d:%02d:%02d", now.hour % 100, now.minute % 100, now.second % 100);
  m_entries.push_back({stamp, code});
  auto& memo = m_form.memo("LOG_memo");
  memo.appendLine(lineText(stamp, codeText(code)));
  // The entries are the memo's lines: the oldest go with them.
  const std::size_t kept = memo.lines().size();
  if (m_entries.size() > kept) {
    m_entries.erase(m_entries.begin(), m_entries.end() - static_cast<std::ptrdiff_t>(kept));
  }
}

void DiagnosticLog::LOG_memoDblClick() {
  std::deque<Entry>().swap(m_entries);
  m_form.memo("LOG_memo").clear();
}

void DiagnosticLog::languageChanged() {
  if (m_entries.empty()) {
    return;
  }
  const auto file = m_language.open();
  std::vector<std::string> lines;
  lines.reserve(m_entries.size());
  for (const Entry& entry : m_entries) {
    const std::string key = "Code" + std::to_string(entry.code);
    lines.push_back(lineText(entry.stamp, file.GetStringDef("Diagnostic", key, key)));
  }
  m_form.memo("LOG_memo").setLines(std::move(lines));
}

void DiagnosticLog::LOG_memoMouseDown(bool rightButton) {
  if (rightButton) {
    m_form.memo("LOG_memo").selectAll();
  }
}

}  // namespace qx::monitor
