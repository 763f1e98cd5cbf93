/*
 * Joins two channels, serial and remote, behind one sending call and one frame handler.
 * SendCommand picks the channel, which sends through its transport; for the serial side that leads
 * back to SendToPort. Received bytes go to the channel of the side they came from.
 */
#include "link/Link.h"

#include <algorithm>

namespace qx::link {

Link::Link(platform::SerialPort& port, const CommandTable& commands)
    : m_port(port),
      m_serial(m_serialTransport, kAnswerTicks, commands),
      m_remote(m_remoteTransport, kRemoteAnswerTicks, commands) {}

void Link::setFrameHandler(const FrameReassembler::FrameHandler& handler) {
  m_serial.setFrameHandler(handler);
  m_remote.setFrameHandler(handler);
}

void Link::setTraceSink(TraceSink sink) {
  m_trace = sink;
  m_serial.setTraceSink(sink);
  m_remote.setTraceSink(std::move(sink));
}

int Link::SendCommand(std::uint8_t code, std::span<const std::uint8_t> data) {
  int result = -1;
  // The remote link takes precedence even while a serial port is open.
  if (remoteClientConnected()) {
    // A connected client without a sender gives -1; the command does not fall back to the serial
    // port.
    result = m_remote.isOpen() ? m_remote.send(code, data) : -1;
  } else if (m_portFound && m_portFound()) {
    result = m_serial.send(code, data);
  }
  if (sent(result) && m_commandSent) {
    m_commandSent();
  }
  return result;
}

int Link::SendToPort(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || !m_port.isOpen()) {
    return 0;
  }
  int result = m_port.write(bytes);
  // The port is closed before the error handler runs, so the handler finds the link already down.
  if (result < 0) {
    ClosePort();
    result = -1;
  }
  trace(">>");
  trace(BytesToHex(bytes));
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

void Link::Receive_analyse(std::span<const std::uint8_t> bytes) {
  if (!m_port.isOpen() || bytes.empty()) {
    return;
  }
  trace("<<");
  trace(BytesToHex(bytes));
  m_serial.receive(bytes);
}

void Link::acceptRemoteCaller(std::span<const std::uint8_t> bytes) {
  m_remote.reset();
  // Must come before receive, so that the answer in these bytes finds its request waiting.
  m_remote.sentElsewhere(kCmdIdentify);
  m_remote.receive(bytes);
}

void Link::tick10ms() {
  m_serial.tick10ms();
  m_remote.tick10ms();
}

int Link::dueTicks() const {
  const int serial = m_serial.dueTicks();
  const int remote = m_remote.dueTicks();
  // 0 means nothing waits, so a plain minimum would hide the other side: 0 and 30 give 30, 12 and
  // 30 give 12.
  return serial == 0 ? remote : remote == 0 ? serial : std::min(serial, remote);
}

void Link::ClosePort() {
  m_port.close();
  resetSerialInput();
}

}  // namespace qx::link
