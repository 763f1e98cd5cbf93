#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "link/Frame.h"
#include "link/FrameReassembler.h"
#include "link/RequestLedger.h"
#include "platform/SerialPort.h"
#include "shell/SessionState.h"

namespace qx::link {

// The frame traffic of the one link to the modem: every command leaves through
// SendCommand, to the remote GPRS client while one is connected, otherwise to the serial
// port; every reply, from either side, reaches the one frame handler (the dispatcher) when
// it answers a request still waiting on that side (RequestLedger). Other replies are left
// out with a trace line.
class Link {
 public:
  using RemoteSender = std::function<int(std::span<const std::uint8_t>)>;
  using TraceSink = std::function<void(const std::string&)>;

  Link(shell::SessionState& session, platform::SerialPort& port);
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Whether the search found the modem's port: local sending needs it.
  void setPortFound(std::function<bool()> portFound) { m_portFound = std::move(portFound); }
  // The dispatcher every checked reply goes to.
  void setFrameHandler(FrameReassembler::FrameHandler handler) { m_frameHandler = std::move(handler); }
  // The remote transport (the connected GPRS client); unset while there is none.
  void setRemoteSender(RemoteSender sender) { m_remoteSender = std::move(sender); }
  // Called after a failed serial write, once the port is closed: the link is lost.
  void setWriteErrorHandler(std::function<void()> handler) { m_writeErrorHandler = std::move(handler); }
  // Every frame found in the remote client's bytes, whole, before it is judged (the event log).
  void setRemoteFrameSeen(std::function<void(std::span<const std::uint8_t>)> seen) {
    m_remoteFrameSeen = std::move(seen);
  }
  // The trace view: when set, every buffer sent and received is reported as ">>"/"<<" and hex.
  void setTraceSink(TraceSink sink) { m_trace = std::move(sink); }

  // Builds one command frame and sends it. -1 when there is no transport (no modem port
  // found and no remote client); otherwise what the transport returned.
  int SendCommand(std::uint8_t code, std::span<const std::uint8_t> data = {});
  int SendCommand(std::uint8_t code, std::initializer_list<std::uint8_t> data) {
    return SendCommand(code, std::span<const std::uint8_t>(data.begin(), data.size()));
  }
  // Writes to the open serial port: the count written, 0 when nothing could be attempted,
  // -1 after a write error (the port is then closed and the link torn down).
  int SendToPort(std::span<const std::uint8_t> bytes);
  void ErrorSendToPort();

  // Bytes from the serial port, as they arrive.
  void Receive_analyse(std::span<const std::uint8_t> bytes);
  // Bytes from the remote client's socket; each frame found marks the session remote.
  void ReceiveRemote(std::span<const std::uint8_t> bytes);
  // A caller of the remote server answered the identification the server sent it itself:
  // it is the remote side from now on, starting clean, and these bytes (its answer first)
  // are received as if that identification had left through SendCommand.
  void acceptRemoteCaller(std::span<const std::uint8_t> bytes);
  // The 10 ms tick: a partly received frame that got no more bytes for a while is given up.
  void tick10ms();

  void ClosePort();
  // The serial port this link sends through (the search opens and closes it).
  [[nodiscard]] platform::SerialPort& port() { return m_port; }
  // A new connection starts clean: no bytes held for an unfinished frame, no request
  // waiting, and on the serial port nothing taken until the first command has gone out
  // (what arrives before it was queued for an earlier connection).
  void resetSerialInput();
  void resetRemoteInput();

  // 10 ms ticks without received bytes before a partly received frame is given up, so
  // that bytes behind a false start are still read; reset by every receive. 0: none waits.
  [[nodiscard]] std::uint8_t rx_settle_ticks() const { return m_rxSettleTicks; }
  // The same for the remote client's frames.
  [[nodiscard]] std::uint8_t remoteStaleTicks() const { return m_remoteStaleTicks; }

  // Quiet 10 ms ticks before a partly received frame is given up.
  static constexpr std::uint8_t kStaleTicks = 50;

  // A request that is harmless to send twice (a block read, a block write of the same
  // bytes, status, log, password) is sent again when no reply to it has come within the
  // link's answer time, at most twice, so that one reply lost or damaged on the line does
  // not fail the operation; the operation's own time still bounds the whole. Restart,
  // transparent mode and the flashing commands go once. Identification is repeated by the
  // search's own cycle. A newer request of the same kind replaces a waiting one.
  [[nodiscard]] static bool isRepeatable(std::uint8_t code);
  static constexpr int kAnswerTicks = 100;        // 1 s on the serial port
  static constexpr int kRemoteAnswerTicks = 300;  // 3 s over GPRS
  static constexpr int kMaxRepeats = 2;
  static constexpr int answerTicks(bool remote) { return remote ? kRemoteAnswerTicks : kAnswerTicks; }
  // 10 ms ticks until the next repeat is due; 0 when no request waits to be repeated.
  [[nodiscard]] int repeatDueTicks() const;

 private:
  void dispatch(const FrameView& frame);
  // A frame from the remote client: the session counts as remote from then on.
  void dispatchRemote(const FrameView& frame);
  // Whether a reply answers a request of its side; traces the ones that do not. An
  // answered request is no longer repeated.
  bool answersRequest(bool remote, const FrameView& frame);
  void remember(bool remote, std::uint8_t code, std::span<const std::uint8_t> data);
  void forgetRepeats(bool remote);
  void repeatDue();
  void trace(const std::string& line) const {
    if (m_trace) {
      m_trace(line);
    }
  }

  shell::SessionState& m_session;
  platform::SerialPort& m_port;
  CommandFrameBuilder m_builder;
  FrameReassembler m_serialInput{kReplyMarker};
  FrameReassembler m_remoteInput{kReplyMarker};
  RequestLedger m_serialRequests;
  RequestLedger m_remoteRequests;
  // A request sent that may be sent again: its side, its code and data, the ticks left
  // until it is, and how often it was.
  struct Repeat {
    bool remote = false;
    RequestLedger::Key key;
    std::uint8_t code = 0;
    std::vector<std::uint8_t> data;
    int ticksLeft = 0;
    int repeats = 0;
  };
  std::vector<Repeat> m_repeats;
  bool m_serialSent = false;
  std::uint8_t m_rxSettleTicks = 0;
  std::uint8_t m_remoteStaleTicks = 0;
  FrameReassembler::FrameHandler m_frameHandler;
  RemoteSender m_remoteSender;
  std::function<void()> m_writeErrorHandler;
  std::function<bool()> m_portFound;
  TraceSink m_trace;
  std::function<void(std::span<const std::uint8_t>)> m_remoteFrameSeen;
};

}  // namespace qx::link
