#pragma once

#include <cstdint>
#include <functional>

#include "form/Signal.h"
#include "link/Link.h"
#include "link/ReplyRouter.h"
#include "shell/Ui.h"

namespace qx::remote {

// How a transparent-mode request ended.
enum class TransparentOutcome {
  Completed,  // the modem opened the port to other software
  Refused,    // the modem answered with an error status
  Busy,       // another operation with the modem was running; nothing was sent
  LinkLost,   // the command could not be sent, or the link went before the answer
  TimedOut,   // no answer in time
};

struct TransparentResult {
  TransparentOutcome outcome = TransparentOutcome::Completed;
  std::uint8_t status = 0;  // the modem's status byte, where it answered
  int portIndex = 0;        // the port asked for (0 GSM, 1 RS232, 2 RS485, 3 RF1, 4 RF2)
  std::uint32_t baud = 0;   // the rate sent
};

// Transparent mode: one command that opens one of the modem's ports (GSM, RS232, RS485,
// RF1, RF2) to other software at a baud rate, over whichever link is active, ended by one
// result. The configurator keeps no state of it beyond the request waiting for its answer.
// The page side (OpenTransPort, TransPort, TransBaud and the panel's messages) lives here
// too, apart from the request.
class TransparentMode {
 public:
  TransparentMode(const shell::Ui& ui, link::Link& link);

  // Sends command 52 for the port at the rate, kept within kMinBaud..kMaxBaud. Ends at once
  // as Busy when another operation holds the modem, LinkLost when nothing can be sent.
  void open(int portIndex, std::uint32_t baud);
  // The page's button: open() with the port of TransPort and the rate of TransBaud, the
  // rate written back as it is sent. A rate that is not a number is said and nothing is sent.
  void OpenTransPortClick();
  // The modem's answer to command 52.
  void registerReplies(link::ReplyRouter& router);
  // The link to the modem closed: a request waiting for its answer ends as LinkLost.
  void linkLost();
  // The 200 ms tick: a request unanswered for answerTicks ends as TimedOut.
  void tick200ms();

  [[nodiscard]] bool waiting() const { return m_waiting; }
  [[nodiscard]] static std::uint32_t keptBaud(std::int64_t baud);

  // Takes the operation slot for the request; false when another operation runs (then
  // nothing is sent). None: always.
  std::function<bool()> mayStart;
  // 200 ms ticks the modem has to answer; none or 0: no limit.
  std::function<int()> answerTicks;
  // Every end of a request.
  form::Signal<const TransparentResult&> finished;

  static constexpr std::uint32_t kMinBaud = 9600;
  static constexpr std::uint32_t kMaxBaud = 115200;

 private:
  void end(TransparentOutcome outcome, std::uint8_t status = 0);
  void showResult(const TransparentResult& result);

  const shell::Ui& m_ui;
  link::Link& m_link;
  bool m_waiting = false;
  int m_ticksLeft = 0;
  int m_portIndex = 0;
  std::uint32_t m_baud = 0;
};

}  // namespace qx::remote
