#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "link/Commands.h"
#include "link/Frame.h"
#include "link/FrameReassembler.h"
#include "link/RequestLedger.h"

namespace qx::link {

// What a channel's bytes travel over: the modem's serial port, or the connection of a
// modem that dialled in.
class Transport {
 public:
  virtual ~Transport() = default;
  [[nodiscard]] virtual bool isOpen() const = 0;
  // Writes one frame: the count written, 0 when nothing could be attempted, -1 when the
  // transport failed.
  virtual int send(std::span<const std::uint8_t> bytes) = 0;
};

// One connection to a modem, whatever carries it: the frames of its commands go out
// through its transport; the bytes that come back are joined into frames, and a frame
// reaches the frame handler when it answers a request still waiting on this connection
// (its ledger). A partly received frame that gets no more bytes for a while is given up;
// a request that is harmless to send twice is sent again when its answer is late.
class Channel {
 public:
  using FrameHandler = FrameReassembler::FrameHandler;
  using TraceSink = std::function<void(const std::string&)>;

  // answerTicks: 10 ms ticks a request waits for its answer before it is sent again.
  Channel(Transport& transport, int answerTicks, const CommandTable& commands = CommandTable::protocol());
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // The replies that answer a waiting request.
  void setFrameHandler(FrameHandler handler) { m_frameHandler = std::move(handler); }
  // Every frame found, whole, before it is judged.
  void setFrameSeen(std::function<void(std::span<const std::uint8_t>)> seen) { m_frameSeen = std::move(seen); }
  // Why a reply was left out and when a request went again.
  void setTraceSink(TraceSink sink) { m_trace = std::move(sink); }

  // Builds one command frame and sends it: what the transport returned; 0 while the
  // transport is closed (nothing is sent), -1 when the frame cannot be built.
  int send(std::uint8_t code, std::span<const std::uint8_t> data);
  // A request that left by another way (a caller of the remote server is asked to identify
  // itself by the server): its answer is taken as if it had left here.
  void sentElsewhere(std::uint8_t code, std::span<const std::uint8_t> data = {});
  // Bytes as they arrive. Before the first request of this connection has gone out they
  // are left out: they were queued for an earlier one.
  void receive(std::span<const std::uint8_t> bytes);
  // A new connection starts clean: no bytes held for an unfinished frame, no request
  // waiting or to be sent again, and nothing taken until its first request has gone out.
  void reset();

  // The 10 ms tick: repeats that fall due go out, and a partly received frame that got no
  // bytes for kStaleTicks is given up, so that the bytes behind a false start are read.
  void tick10ms();
  // 10 ms ticks until the next thing tick10ms() has to do; 0 when nothing waits.
  [[nodiscard]] int dueTicks() const;
  // Ticks left before a partly received frame is given up; 0 when none waits.
  [[nodiscard]] std::uint8_t staleTicks() const { return m_staleTicks; }
  [[nodiscard]] bool isOpen() const { return m_transport.isOpen(); }

  // Quiet 10 ms ticks before a partly received frame is given up.
  static constexpr std::uint8_t kStaleTicks = 50;
  // A request is sent again at most this often.
  static constexpr int kMaxRepeats = 2;

 private:
  void frameFound(const FrameView& frame);
  void remember(std::uint8_t code, std::span<const std::uint8_t> data);
  void repeatDue();
  void trace(const std::string& line) const {
    if (m_trace) {
      m_trace(line);
    }
  }

  Transport& m_transport;
  int m_answerTicks;
  const CommandTable& m_commands;
  CommandFrameBuilder m_builder;
  FrameReassembler m_input{kReplyMarker};
  RequestLedger m_requests;
  // A request sent that may be sent again: its code and data, the ticks left until it is,
  // and how often it was.
  struct Repeat {
    RequestLedger::Key key;
    std::uint8_t code = 0;
    std::vector<std::uint8_t> data;
    int ticksLeft = 0;
    int repeats = 0;
  };
  std::vector<Repeat> m_repeats;
  bool m_sent = false;
  std::uint8_t m_staleTicks = 0;
  FrameHandler m_frameHandler;
  std::function<void(std::span<const std::uint8_t>)> m_frameSeen;
  TraceSink m_trace;
};

}  // namespace qx::link
