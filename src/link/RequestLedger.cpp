#include "link/RequestLedger.h"

namespace qx::link {

void RequestLedger::sent(std::uint8_t code, std::span<const std::uint8_t> data) {
  if (!m_commands->answered(code)) {
    return;
  }
  int& count = m_waiting[m_commands->keyOf(code, data.empty() ? 0 : data[0])];
  if (count < kMaxPerKey) {
    ++count;
  }
}

bool RequestLedger::take(const FrameView& reply, Key* answered) {
  if (!m_commands->answered(reply.code)) {
    return true;
  }
  const auto& d = reply.data;
  auto found = m_waiting.end();
  // A block reply that succeeded names its block; a refusal may not, and then answers
  // whichever block of that code is waiting.
  const bool byBlock = m_commands->byBlock(reply.code);
  const bool namesBlock = byBlock && d.size() > 1 && d[0] == 0;
  if (namesBlock || !byBlock) {
    found = m_waiting.find(m_commands->keyOf(reply.code, namesBlock ? d[1] : 0));
  } else {
    found = m_waiting.lower_bound({reply.code, 0});
    if (found != m_waiting.end() && found->first.first != reply.code) {
      found = m_waiting.end();
    }
  }
  if (found == m_waiting.end()) {
    return false;
  }
  if (answered != nullptr) {
    *answered = found->first;
  }
  if (--found->second == 0) {
    m_waiting.erase(found);
  }
  return true;
}

}  // namespace qx::link
