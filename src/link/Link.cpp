#include "link/Link.h"

#include <algorithm>

#include "link/Commands.h"

namespace qx::link {

bool Link::isRepeatable(std::uint8_t code) {
  switch (code) {
    case kCmdReadBlock:
    case kCmdWriteBlock:
    case kCmdStatus:
    case kCmdPassword:
    case kCmdLog:
      return true;
    default:
      return false;
  }
}

Link::Link(shell::SessionState& session, platform::SerialPort& port) : m_session(session), m_port(port) {}

int Link::SendCommand(std::uint8_t code, std::span<const std::uint8_t> data) {
  const bool portFound = m_portFound && m_portFound();
  if (!portFound && !m_session.remote_client_connected) {
    return -1;
  }
  const auto frame = m_builder.build(code, data);
  if (frame.empty()) {
    return -1;
  }
  // The remote link takes precedence even while a serial port is open.
  if (m_session.remote_client_connected) {
    m_remoteRequests.sent(code, data);
    remember(true, code, data);
    return m_remoteSender ? m_remoteSender(frame) : -1;
  }
  if (m_port.isOpen()) {
    m_serialRequests.sent(code, data);
    m_serialSent = true;
    remember(false, code, data);
  }
  return SendToPort(frame);
}

void Link::remember(bool remote, std::uint8_t code, std::span<const std::uint8_t> data) {
  if (!isRepeatable(code)) {
    return;
  }
  const auto key = RequestLedger::keyOf(code, data.empty() ? 0 : data[0]);
  std::erase_if(m_repeats, [&](const Repeat& r) { return r.remote == remote && r.key == key; });
  m_repeats.push_back(
      Repeat{remote, key, code, std::vector<std::uint8_t>(data.begin(), data.end()), answerTicks(remote), 0});
}

void Link::forgetRepeats(bool remote) {
  std::erase_if(m_repeats, [remote](const Repeat& r) { return r.remote == remote; });
}

int Link::repeatDueTicks() const {
  int due = 0;
  for (const auto& r : m_repeats) {
    const int ticks = std::max(r.ticksLeft, 1);
    due = due == 0 ? ticks : std::min(due, ticks);
  }
  return due;
}

void Link::repeatDue() {
  // Sending may end the link (a failed serial write): work on what is due now.
  std::vector<Repeat> due;
  for (auto it = m_repeats.begin(); it != m_repeats.end();) {
    if (--it->ticksLeft > 0) {
      ++it;
      continue;
    }
    if (it->repeats < kMaxRepeats) {
      ++it->repeats;
      it->ticksLeft = answerTicks(it->remote);
      due.push_back(*it);
      ++it;
    } else {
      // The operation's own time reports it.
      it = m_repeats.erase(it);
    }
  }
  for (const auto& r : due) {
    const bool sameSide =
        r.remote ? m_session.remote_client_connected : (!m_session.remote_client_connected && m_port.isOpen());
    if (!sameSide) {
      forgetRepeats(r.remote);
      continue;
    }
    const auto frame = m_builder.build(r.code, r.data);
    trace("no reply to request " + std::to_string(r.code) + " in time: sent again (" + std::to_string(r.repeats) +
          " of " + std::to_string(kMaxRepeats) + ")");
    if (r.remote) {
      if (m_remoteSender) {
        m_remoteSender(frame);
      }
    } else {
      SendToPort(frame);
    }
  }
}

int Link::SendToPort(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || !m_port.isOpen()) {
    return 0;
  }
  int result = m_port.write(bytes);
  if (result < 0) {
    ClosePort();
    result = -1;
  }
  if (m_trace) {
    m_trace(">>");
    m_trace(BytesToHex(bytes));
  }
  if (result < 0) {
    ErrorSendToPort();
  }
  return result;
}

void Link::ErrorSendToPort() {
  if (m_writeErrorHandler) {
    m_writeErrorHandler();
  }
}

void Link::resetSerialInput() {
  m_serialInput.clear();
  m_serialRequests.clear();
  m_serialSent = false;
  forgetRepeats(false);
}

void Link::resetRemoteInput() {
  m_remoteInput.clear();
  m_remoteRequests.clear();
  forgetRepeats(true);
}

bool Link::answersRequest(bool remote, const FrameView& frame) {
  RequestLedger::Key answered{};
  if ((remote ? m_remoteRequests : m_serialRequests).take(frame, &answered)) {
    std::erase_if(m_repeats, [&](const Repeat& r) { return r.remote == remote && r.key == answered; });
    return true;
  }
  trace("ignored reply " + std::to_string(frame.code) + ": no such request waits");
  return false;
}

void Link::dispatch(const FrameView& frame) {
  if (m_frameHandler && answersRequest(false, frame)) {
    m_frameHandler(frame);
  }
}

void Link::dispatchRemote(const FrameView& frame) {
  if (m_remoteFrameSeen) {
    m_remoteFrameSeen(frame.bytes);
  }
  if (!answersRequest(true, frame)) {
    return;
  }
  m_session.remote_mode = true;
  if (m_frameHandler) {
    m_frameHandler(frame);
  }
}

void Link::Receive_analyse(std::span<const std::uint8_t> bytes) {
  if (!m_port.isOpen() || bytes.empty()) {
    return;
  }
  if (m_trace) {
    m_trace("<<");
    m_trace(BytesToHex(bytes));
  }
  if (!m_serialSent) {
    trace("ignored: received before the first command on this port");
    return;
  }
  m_rxSettleTicks = kStaleTicks;
  m_serialInput.ScanFrames(bytes, [this](const FrameView& frame) { dispatch(frame); });
}

void Link::ReceiveRemote(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    return;
  }
  m_remoteStaleTicks = kStaleTicks;
  m_remoteInput.ScanFrames(bytes, [this](const FrameView& frame) { dispatchRemote(frame); });
}

void Link::acceptRemoteCaller(std::span<const std::uint8_t> bytes) {
  resetRemoteInput();
  m_remoteRequests.sent(kCmdIdentify, {});
  ReceiveRemote(bytes);
}

void Link::tick10ms() {
  if (!m_repeats.empty()) {
    repeatDue();
  }
  if (m_rxSettleTicks != 0 && --m_rxSettleTicks == 0) {
    while (m_serialInput.pendingBytes() > 0) {
      m_serialInput.giveUpPending([this](const FrameView& frame) { dispatch(frame); });
    }
  }
  if (m_remoteStaleTicks != 0 && --m_remoteStaleTicks == 0) {
    while (m_remoteInput.pendingBytes() > 0) {
      m_remoteInput.giveUpPending([this](const FrameView& frame) { dispatchRemote(frame); });
    }
  }
}

void Link::ClosePort() {
  m_port.close();
  resetSerialInput();
}

}  // namespace qx::link
