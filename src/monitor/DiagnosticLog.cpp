/*
 * Turns the modem's event codes into time-stamped lines held in a deque, and mirrors them in a
 * memo when the form has one. The codes of a reply pass one by one through Log_decode, which
 * appends a line and fires lineAdded; the handler connected in the constructor then writes the
 * memo. Clearing and changing the language act on the deque and the memo together, so the two stay
 * in step.
 */
#include "monitor/DiagnosticLog.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace qx::monitor {
namespace {

constexpr const char* kMemo = "LOG_memo";

}  // namespace

DiagnosticLog::DiagnosticLog(form::FormModel& form, const i18n::Language& language, const platform::Clock& clock)
    : m_form(form), m_language(language), m_clock(clock) {
  if (m_form.has(kMemo)) {
    // The page's view of the lines: the memo keeps as many and drops as many at a time.
    m_form.memo(kMemo).setMaxLines(kMaxLines);
    lineAdded.connect([this](const DiagnosticLine& line) { m_form.memo(kMemo).appendLine(line.shown()); });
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
  // The count byte is capped by the bytes that follow it: {5, 7, 9} yields the codes 7 and 9.
  const std::size_t count = std::min<std::size_t>(d[0], d.size() - 1);
  for (std::size_t i = 1; i <= count; ++i) {
    Log_decode(d[i]);
  }
}

void DiagnosticLog::Log_decode(std::uint8_t code) {
  const auto now = m_clock.localNow();
  // Code 0 adds no line and fires no signal.
  if (code == 0) {
    return;
  }
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%2d:%02d:%02d", now.hour % 100, now.minute % 100, now.second % 100);
  if (m_lines.size() >= kMaxLines) {
    // The oldest tenth goes at once, so that a full log does not shift at every line.
    m_lines.erase(m_lines.begin(), m_lines.begin() + static_cast<std::ptrdiff_t>(kMaxLines / 10));
  }
  m_lines.push_back(DiagnosticLine{now, stamp, code, codeText(code), m_clock.monotonicMs()});
  lineAdded.fire(m_lines.back());
}

void DiagnosticLog::clear() {
  // Swapping with an empty deque also gives back the storage, which clear() need not do.
  std::deque<DiagnosticLine>().swap(m_lines);
  if (m_form.has(kMemo)) {
    m_form.memo(kMemo).clear();
  }
}

void DiagnosticLog::LOG_memoDblClick() {
  clear();
}

void DiagnosticLog::languageChanged() {
  if (m_lines.empty()) {
    return;
  }
  const auto file = m_language.open();
  for (DiagnosticLine& line : m_lines) {
    // The code is kept in the line so that its text can be looked up anew here.
    const std::string key = "Code" + std::to_string(line.code);
    line.text = file.GetStringDef("Diagnostic", key, key);
  }
  showLines();
}

void DiagnosticLog::showLines() {
  if (!m_form.has(kMemo)) {
    return;
  }
  std::vector<std::string> shown;
  shown.reserve(m_lines.size());
  for (const DiagnosticLine& line : m_lines) {
    shown.push_back(line.shown());
  }
  m_form.memo(kMemo).setLines(std::move(shown));
}

void DiagnosticLog::LOG_memoMouseDown(bool rightButton) {
  if (rightButton) {
    m_form.memo(kMemo).selectAll();
  }
}

}  // namespace qx::monitor
