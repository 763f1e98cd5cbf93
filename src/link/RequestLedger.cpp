#include "link/RequestLedger.h"

#include "link/Commands.h"

namespace qx::link {

bool RequestLedger::isAnswer(std::uint8_t code) {
  switch (code) {
    case kCmdIdentify:
    case kCmdRestart:
    case kCmdFlashBegin:
    case kCmdImageLength:
    case kCmdImageHeader:
    case kCmdImageBlock:
    case kCmdImageEnd:
    case kCmdReadBlock:
    case kCmdWriteBlock:
    case kCmdStatus:
    case kCmdPassword:
    case kCmdLog:
    case kCmdTransparent:
    case kCmdRemoteImageBlock:
      return true;
    default:
      return false;
  }
}

RequestLedger::Key RequestLedger::keyOf(std::uint8_t code, std::uint8_t index) {
  const bool block = code == kCmdReadBlock || code == kCmdWriteBlock;
  return {code, block ? index : std::uint8_t{0}};
}

void RequestLedger::sent(std::uint8_t code, std::span<const std::uint8_t> data) {
  if (!isAnswer(code)) {
    return;
  }
  int& count = m_waiting[keyOf(code, data.empty() ? 0 : data[0])];
  if (count < kMaxPerKey) {
    ++count;
  }
}

bool RequestLedger::take(const FrameView& reply, Key* answered) {
  if (!isAnswer(reply.code)) {
    return true;
  }
  const auto& d = reply.data;
  auto found = m_waiting.end();
  // A block reply that succeeded names its block; a refusal may not, and then answers
  // whichever block of that code is waiting.
  const bool namesBlock = (reply.code == kCmdReadBlock || reply.code == kCmdWriteBlock) && d.size() > 1 && d[0] == 0;
  if (namesBlock || (reply.code != kCmdReadBlock && reply.code != kCmdWriteBlock)) {
    found = m_waiting.find(keyOf(reply.code, namesBlock ? d[1] : 0));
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
