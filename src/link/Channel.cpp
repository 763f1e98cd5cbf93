/*
 * Sends commands over a transport, pairs incoming frames with waiting requests and repeats those
 * left unanswered. send records a request in m_requests and, if repeatable, in m_repeats; receive
 * passes bytes to m_input, whose frames reach frameFound, which clears both records and calls the
 * handler. tick10ms drives the repeats and the quiet time that ends a partial frame.
 */
#include "link/Channel.h"

#include <algorithm>

namespace qx::link {

Channel::Channel(Transport& transport, int answerTicks, const CommandTable& commands)
    : m_transport(transport), m_answerTicks(answerTicks), m_commands(commands), m_requests(commands) {}

int Channel::send(std::uint8_t code, std::span<const std::uint8_t> data) {
  const auto frame = m_builder.build(code, data);
  if (frame.empty()) {
    return -1;
  }
  if (!m_transport.isOpen()) {
    return 0;
  }
  // Recorded before sending, so a reply handled inside the transport's send already finds its
  // request.
  sentElsewhere(code, data);
  remember(code, data);
  return m_transport.send(frame);
}

void Channel::sentElsewhere(std::uint8_t code, std::span<const std::uint8_t> data) {
  m_requests.sent(code, data);
  m_sent = true;
}

// The key uses the code and first data byte only, so requests differing in later bytes replace
// each other.
void Channel::remember(std::uint8_t code, std::span<const std::uint8_t> data) {
  if (!m_commands.repeatable(code)) {
    return;
  }
  // A newer request of the same kind replaces a waiting one.
  const auto key = m_commands.keyOf(code, data.empty() ? 0 : data[0]);
  std::erase_if(m_repeats, [&](const Repeat& r) { return r.key == key; });
  m_repeats.push_back(Repeat{key, code, std::vector<std::uint8_t>(data.begin(), data.end()), m_answerTicks, 0});
}

void Channel::repeatDue() {
  // Sending may end the connection (a failed serial write): work on what is due now.
  std::vector<Repeat> due;
  for (auto it = m_repeats.begin(); it != m_repeats.end();) {
    if (--it->ticksLeft > 0) {
      ++it;
      continue;
    }
    if (it->repeats < kMaxRepeats) {
      ++it->repeats;
      it->ticksLeft = m_answerTicks;
      due.push_back(*it);
      ++it;
    } else {
      // The operation's own time reports it.
      it = m_repeats.erase(it);
    }
  }
  for (const auto& r : due) {
    if (!m_transport.isOpen()) {
      m_repeats.clear();
      return;
    }
    trace("no reply to request " + std::to_string(r.code) + " in time: sent again (" + std::to_string(r.repeats) +
          " of " + std::to_string(kMaxRepeats) + ")");
    // Going through send instead would call remember and start the count of repeats from 0 again.
    m_transport.send(m_builder.build(r.code, r.data));
  }
}

void Channel::reset() {
  m_input.clear();
  m_requests.clear();
  m_repeats.clear();
  m_sent = false;
  m_staleTicks = 0;
}

void Channel::frameFound(const FrameView& frame) {
  // Called before the match, so it also sees frames that no request waits for.
  if (m_frameSeen) {
    m_frameSeen(frame.bytes);
  }
  RequestLedger::Key answered{};
  if (!m_requests.take(frame, &answered)) {
    trace("ignored reply " + std::to_string(frame.code) + ": no such request waits");
    return;
  }
  // An answered request is no longer sent again.
  std::erase_if(m_repeats, [&](const Repeat& r) { return r.key == answered; });
  // Called last, so a request the handler sends keeps its new repeat entry.
  if (m_frameHandler) {
    m_frameHandler(frame);
  }
}

void Channel::receive(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    return;
  }
  if (!m_sent) {
    trace("ignored: received before the first command on this connection");
    return;
  }
  // Set before scanning, so a reset made by a handler is not undone.
  m_staleTicks = kStaleTicks;
  m_input.ScanFrames(bytes, [this](const FrameView& frame) { frameFound(frame); });
}

void Channel::tick10ms() {
  if (!m_repeats.empty()) {
    repeatDue();
  }
  if (m_staleTicks != 0 && --m_staleTicks == 0) {
    // One call may leave bytes pending, so this goes on until none are held.
    while (m_input.pendingBytes() > 0) {
      m_input.giveUpPending([this](const FrameView& frame) { frameFound(frame); });
    }
  }
}

int Channel::dueTicks() const {
  // The quiet count matters only while a frame is partly received: with nothing held, its
  // end gives up nothing.
  int due = m_input.pendingBytes() > 0 ? m_staleTicks : 0;
  for (const auto& r : m_repeats) {
    // 0 means nothing is due, so a waiting repeat counts as at least 1. Repeats at 5 and 12 with a
    // partial frame at 3 give 3.
    const int ticks = std::max(r.ticksLeft, 1);
    due = due == 0 ? ticks : std::min(due, ticks);
  }
  return due;
}

}  // namespace qx::link
