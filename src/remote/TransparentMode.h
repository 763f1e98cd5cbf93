#pragma once

#include <cstdint>
#include <functional>

#include "form/Signal.h"
#include "link/Link.h"
#include "link/ReplyRouter.h"
#include "shell/Ui.h"

namespace qx::remote {

// Transparent mode: one command that opens one of the modem's ports (GSM, RS232, RS485,
// RF1, RF2) to other software at a baud rate, over whichever link is active. The
// configurator keeps no state of it; the modem's answer is the only feedback.
class TransparentMode {
 public:
  TransparentMode(const shell::Ui& ui, link::Link& link);

  // Sends command 52 with the port of TransPort and the rate of TransBaud, the rate kept
  // within kMinBaud..kMaxBaud and written back as it was sent. A rate that is not a number
  // is said and nothing is sent.
  void OpenTransPortClick();
  // The modem's answer to command 52: message 32 when it switched, 27 when it refused.
  void registerReplies(link::ReplyRouter& router);

  // Takes the operation slot for the request; false when another operation runs (then
  // nothing is sent). None: always.
  std::function<bool()> mayStart;
  // The modem's answer: its status byte (0: the port is open to other software).
  form::Signal<std::uint8_t> answered;
  // The request could not leave (no port, no remote client, a failed write): the request
  // ends at once, as with the link lost, rather than by its time.
  form::Signal<> notSent;

  static constexpr std::uint32_t kMinBaud = 9600;
  static constexpr std::uint32_t kMaxBaud = 115200;

 private:
  const shell::Ui& m_ui;
  link::Link& m_link;
};

}  // namespace qx::remote
