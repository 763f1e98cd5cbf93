#include "link/Link.h"

namespace qx::link {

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
    return m_remoteSender ? m_remoteSender(frame) : -1;
  }
  if (m_port.isOpen()) {
    m_serialRequests.sent(code, data);
    m_serialSent = true;
  }
  return SendToPort(frame);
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
}

void Link::resetRemoteInput() {
  m_remoteInput.clear();
  m_remoteRequests.clear();
}

bool Link::answersRequest(RequestLedger& requests, const FrameView& frame) {
  if (requests.take(frame)) {
    return true;
  }
  trace("ignored reply " + std::to_string(frame.code) + ": no such request waits");
  return false;
}

void Link::dispatch(const FrameView& frame) {
  if (m_frameHandler && answersRequest(m_serialRequests, frame)) {
    m_frameHandler(frame);
  }
}

void Link::dispatchRemote(const FrameView& frame) {
  if (!answersRequest(m_remoteRequests, frame)) {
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

void Link::tick10ms() {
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
