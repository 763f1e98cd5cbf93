#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "form/Signal.h"
#include "link/Commands.h"
#include "link/Frame.h"
#include "link/ReplyRouter.h"

namespace qx::link {

// The one entry of every checked reply, from the serial port or the remote link. What it
// does with a reply the command table says (ignored, too short, the modem's error reply,
// not declared at all: an unknown command); every other reply goes to the handler its
// subsystem registered for the code: identification and restart (the port search),
// configuration and password (the configuration exchange), status and log (the monitor
// and those who read the status), flashing (the firmware procedure), transparent mode.
class Dispatcher : public ReplyRouter {
 public:
  explicit Dispatcher(const CommandTable& commands = CommandTable::protocol());
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  void route(std::uint8_t code, Handler handler) override;
  void Read_Data(const FrameView& frame);

  // A reply of a code the command table does not declare: the code.
  form::Signal<std::uint8_t> unknownReply;
  // The modem's error reply, other than its quiet status: the status byte.
  form::Signal<std::uint8_t> modemError;

 private:
  const CommandTable& m_commands;
  std::map<std::uint8_t, std::vector<Handler>> m_handlers;
};

}  // namespace qx::link
