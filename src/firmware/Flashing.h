#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "i18n/Language.h"
#include "link/PortSearch.h"
#include "link/ReplyRouter.h"
#include "shell/MessagePanel.h"

namespace qx::firmware {

// The firmware procedure's state and replies: whether a flash runs, how far it got, its
// watchdog, the bootloader's answers to 16, 18, 19, 20 and 21, and the modem's answers to
// a remote image block (209). The procedure's steps plug in here; unset steps do nothing.
class Flashing {
 public:
  Flashing(const i18n::Language& language, shell::MessagePanel& messages, link::PortSearch& search);

  // A successful reply to 16, 18, 19 or 20: the next command of the local procedure.
  std::function<void(std::uint8_t code)> localStep;
  // The image end was acknowledged: the firmware file is closed.
  std::function<void()> closeFirmwareFile;
  // A successful reply to 209 while flashing is requested: the next remote block.
  std::function<void()> remoteStep;

  void registerReplies(link::ReplyRouter& router);

  // A flash starts: the watchdog gives the modem this many seconds per step.
  void begin(std::uint8_t watchdogSeconds);
  // The once-a-second watchdog: a flash whose step went unanswered is abandoned (message 10).
  void watchdogTick();
  // A supported modem answered in its application: a flash that ran is over.
  void modemReturned();

  [[nodiscard]] bool flash_requested() const { return m_flashRequested; }
  [[nodiscard]] std::uint8_t flash_watchdog() const { return m_flashWatchdog; }
  // Bytes of the image transferred.
  [[nodiscard]] int flash_offset() const { return m_flashOffset; }

  // Called when a flash ends by the modem's return (the firmware page resets).
  std::function<void()> flashingEnded;

 private:
  void localReply(std::uint8_t code, std::span<const std::uint8_t> d);
  void remoteReply(std::span<const std::uint8_t> d);

  const i18n::Language& m_language;
  shell::MessagePanel& m_messages;
  link::PortSearch& m_search;
  bool m_flashRequested = false;
  std::uint8_t m_flashWatchdog = 0;
  int m_flashOffset = 0;
};

}  // namespace qx::firmware
