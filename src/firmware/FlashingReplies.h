#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "i18n/Language.h"
#include "link/PortSearch.h"
#include "link/ReplyRouter.h"
#include "shell/MessagePanel.h"
#include "shell/SessionState.h"

namespace qx::firmware {

// The flashing procedure's replies: the bootloader's answers to 16, 18, 19, 20 and 21, and
// the modem's answers to a remote image block (209). The procedure itself plugs in its
// steps; unset steps do nothing. This is where the firmware subsystem keeps what it owns
// of the link.
class FlashingReplies {
 public:
  FlashingReplies(shell::SessionState& session, const i18n::Language& language, shell::MessagePanel& messages,
                  link::PortSearch& search);

  // A successful reply to 16, 18, 19 or 20: the next command of the local procedure.
  std::function<void(std::uint8_t code)> localStep;
  // The image end was acknowledged: the firmware file is closed.
  std::function<void()> closeFirmwareFile;
  // A successful reply to 209 while flashing is requested: the next remote block.
  std::function<void()> remoteStep;

  void registerReplies(link::ReplyRouter& router);

 private:
  void localReply(std::uint8_t code, std::span<const std::uint8_t> d);
  void remoteReply(std::span<const std::uint8_t> d);

  shell::SessionState& m_session;
  const i18n::Language& m_language;
  shell::MessagePanel& m_messages;
  link::PortSearch& m_search;
};

}  // namespace qx::firmware
