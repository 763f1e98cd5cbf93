#pragma once

#include <cstdint>
#include <map>

#include "i18n/Language.h"
#include "link/Commands.h"
#include "link/Frame.h"
#include "link/ReplyRouter.h"
#include "platform/Desktop.h"
#include "shell/MessagePanel.h"

namespace qx::link {

// The one entry of every checked reply, from the serial port or the remote link. It keeps
// the rules that hold for every reply (which codes are ignored, which are unknown, how
// long a reply must be, the modem's error reply) and hands each reply to the handler its
// subsystem registered for the code: identification and restart (the port search),
// configuration and password (the configuration exchange), status and log (the monitor),
// flashing (the firmware procedure), transparent mode.
class Dispatcher : public ReplyRouter {
 public:
  Dispatcher(const i18n::Language& language, shell::MessagePanel& messages, platform::Question& dialogs);
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  void route(std::uint8_t code, Handler handler) override;
  void Read_Data(const FrameView& frame);

 private:
  void unknownReply(std::uint8_t code);

  const i18n::Language& m_language;
  shell::MessagePanel& m_messages;
  platform::Question& m_dialogs;
  std::map<std::uint8_t, Handler> m_handlers;
};

}  // namespace qx::link
