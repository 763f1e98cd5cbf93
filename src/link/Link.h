#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "link/Channel.h"
#include "link/Frame.h"
#include "link/FrameReassembler.h"
#include "link/RemoteLinkState.h"
#include "platform/SerialPort.h"

namespace qx::link {

// The frame traffic of the one link to the modem: every command leaves through
// SendCommand, to the remote GPRS client while one is connected, otherwise to the serial
// port; every reply, from either side, reaches the one frame handler (the dispatcher) when
// it answers a request still waiting on that side. Each side is a Channel of its own.
class Link {
 public:
  using RemoteSender = std::function<int(std::span<const std::uint8_t>)>;
  using TraceSink = std::function<void(const std::string&)>;

  explicit Link(platform::SerialPort& port, const CommandTable& commands = CommandTable::protocol());
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Whether the search found the modem's port: local sending needs it.
  void setPortFound(std::function<bool()> portFound) { m_portFound = std::move(portFound); }
  // The dispatcher every checked reply goes to.
  void setFrameHandler(const FrameReassembler::FrameHandler& handler);
  // The remote transport (the connected GPRS client); unset while there is none. The
  // remote server sets it with the state it keeps of the remote link, which the link reads.
  void setRemoteSender(RemoteSender sender) { m_remoteTransport.sender = std::move(sender); }
  // null: no remote server (any more).
  void setRemoteState(const RemoteLinkState* state) { m_remoteState = state != nullptr ? state : &kNoRemote; }
  // Called after a failed serial write, once the port is closed: the link is lost.
  void setWriteErrorHandler(std::function<void()> handler) { m_writeErrorHandler = std::move(handler); }
  // Told after every command that left: its answer, repeats and its operation's time count
  // from now.
  void setCommandSentHandler(std::function<void()> handler) { m_commandSent = std::move(handler); }
  // Every frame found in the remote client's bytes, whole, before it is judged (the event log).
  void setRemoteFrameSeen(std::function<void(std::span<const std::uint8_t>)> seen) {
    m_remote.setFrameSeen(std::move(seen));
  }
  // The trace view: when set, every buffer sent and received on the serial port is
  // reported as ">>"/"<<" and hex, with why a reply was left out or a request sent again.
  void setTraceSink(TraceSink sink);

  // Builds one command frame and sends it: what the transport returned (the count sent).
  // -1 when there is no transport (no modem port found and no remote client), 0 when the
  // transport took nothing (the port closed): the command did not leave.
  int SendCommand(std::uint8_t code, std::span<const std::uint8_t> data = {});
  int SendCommand(std::uint8_t code, std::initializer_list<std::uint8_t> data) {
    return SendCommand(code, std::span<const std::uint8_t>(data.begin(), data.size()));
  }
  // Whether a result of SendCommand says the command left.
  static constexpr bool sent(int result) { return result > 0; }
  // Writes to the open serial port: the count written, 0 when nothing could be attempted,
  // -1 after a write error (the port is then closed and the link torn down).
  int SendToPort(std::span<const std::uint8_t> bytes);
  void ErrorSendToPort();

  // Bytes from the serial port, as they arrive.
  void Receive_analyse(std::span<const std::uint8_t> bytes);
  // Bytes from the remote client's socket.
  void ReceiveRemote(std::span<const std::uint8_t> bytes) { m_remote.receive(bytes); }
  // A caller of the remote server answered the identification the server sent it itself:
  // it is the remote side from now on, starting clean, and these bytes (its answer first)
  // are received as if that identification had left through SendCommand.
  void acceptRemoteCaller(std::span<const std::uint8_t> bytes);
  // The 10 ms tick of both channels.
  void tick10ms();
  // 10 ms ticks until the next thing tick10ms() has to do; 0 when nothing waits.
  [[nodiscard]] int dueTicks() const;

  void ClosePort();
  // The serial port this link sends through (the search opens and closes it).
  [[nodiscard]] platform::SerialPort& port() { return m_port; }
  // A new connection starts clean (Channel::reset).
  void resetSerialInput() { m_serial.reset(); }
  void resetRemoteInput() { m_remote.reset(); }

  // 10 ms ticks without received bytes before a partly received frame on the serial port
  // is given up; reset by every receive. 0: none waits.
  [[nodiscard]] std::uint8_t rx_settle_ticks() const { return m_serial.staleTicks(); }
  // The remote link as the remote server left it.
  [[nodiscard]] bool remoteClientConnected() const { return m_remoteState->client_connected; }
  [[nodiscard]] bool remoteMode() const { return m_remoteState->remote_mode; }

  // Quiet 10 ms ticks before a partly received frame is given up.
  static constexpr std::uint8_t kStaleTicks = Channel::kStaleTicks;

  // A request that is harmless to send twice (the command table says which) is sent again
  // when no reply to it has come within the link's answer time, at most twice, so that one
  // reply lost or damaged on the line does not fail the operation; the operation's own
  // time still bounds the whole.
  static constexpr int kAnswerTicks = 100;        // 1 s on the serial port
  static constexpr int kRemoteAnswerTicks = 300;  // 3 s over GPRS
  static constexpr int kMaxRepeats = Channel::kMaxRepeats;

 private:
  // The serial port as a channel's transport.
  struct SerialTransport : Transport {
    explicit SerialTransport(Link& owner) : link(owner) {}
    [[nodiscard]] bool isOpen() const override { return link.m_port.isOpen(); }
    int send(std::span<const std::uint8_t> bytes) override { return link.SendToPort(bytes); }
    Link& link;
  };
  // The connection of the modem that dialled in, as the remote server sends to it.
  struct RemoteTransport : Transport {
    explicit RemoteTransport(Link& owner) : link(owner) {}
    [[nodiscard]] bool isOpen() const override { return link.remoteClientConnected() && sender; }
    int send(std::span<const std::uint8_t> bytes) override { return sender(bytes); }
    Link& link;
    RemoteSender sender;
  };
  void trace(const std::string& line) const {
    if (m_trace) {
      m_trace(line);
    }
  }

  // No remote server: no modem ever dials in.
  static constexpr RemoteLinkState kNoRemote{};
  const RemoteLinkState* m_remoteState = &kNoRemote;
  platform::SerialPort& m_port;
  SerialTransport m_serialTransport{*this};
  RemoteTransport m_remoteTransport{*this};
  Channel m_serial;
  Channel m_remote;
  std::function<void()> m_writeErrorHandler;
  std::function<void()> m_commandSent;
  std::function<bool()> m_portFound;
  TraceSink m_trace;
};

}  // namespace qx::link
