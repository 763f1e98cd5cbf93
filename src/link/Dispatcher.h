#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "config/ConfigImage.h"
#include "form/FormModel.h"
#include "i18n/Language.h"
#include "link/Commands.h"
#include "link/Frame.h"
#include "link/Link.h"
#include "link/PortSearch.h"
#include "link/WindowActions.h"
#include "monitor/DiagnosticLog.h"
#include "monitor/StatusMonitor.h"
#include "platform/Desktop.h"
#include "shell/MessagePanel.h"
#include "shell/SessionState.h"
#include "shell/Settings.h"

namespace qx::link {

// Ticks of 10 ms between two periodic requests: over USB and over GPRS.
inline constexpr std::uint8_t kPollTicks = 50;
inline constexpr std::uint8_t kRemotePollTicks = 244;

// The steps of the flashing procedure that the dispatcher starts on the modem's replies.
// Unset steps do nothing; without Bootloader_version the bootloader is still recognised.
struct FlashingSteps {
  std::function<void(std::uint8_t version, std::uint8_t type)> Bootloader_version;
  // A successful reply to 16, 18, 19 or 20: the next command of the local procedure.
  std::function<void(std::uint8_t code)> localStep;
  // The image end was acknowledged: the firmware file is closed.
  std::function<void()> closeFirmwareFile;
  // A successful reply to 209 while flashing is requested: the next remote block.
  std::function<void()> remoteStep;
};

// Decoders of the configuration blocks received from the modem.
struct BlockDecoders {
  std::function<void()> Read_config;
  std::function<void()> Read_config2;
};

// The one dispatcher of every checked reply, from the serial port or the remote link, and
// the periodic requests for the modem's log and state. It keeps no record of what it
// asked: each reply is handled by its code, status and block index alone.
class Dispatcher {
 public:
  Dispatcher(shell::SessionState& session, form::FormModel& form, const i18n::Language& language, const shell::Settings& settings,
             Link& link, shell::MessagePanel& messages, PortSearch& search, WindowActions& window,
             monitor::StatusMonitor& monitor, monitor::DiagnosticLog& log, config::ConfigImage& image,
             platform::Question& dialogs);
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  FlashingSteps flashing;
  BlockDecoders decoders;

  void Read_Data(const FrameView& frame);
  // The second half of the 10 ms tick: the log and status requests.
  void pollTick();
  // '0' the modem refused the password, '1' accepted it, '?' asks for one.
  void GetPassword(char kind);

  // Starts a configuration write of these blocks: block 1 now, block 2 when the modem
  // has taken block 1. The blocks are kept as given, so that what the modem receives is
  // what the caller encoded, whatever arrives meanwhile.
  void beginWrite(const config::ConfigImage& blocks);

  // The 515 bytes of command 33 for one block: index, length 512, the block.
  static std::vector<std::uint8_t> writeMessage(std::uint8_t index, const config::Block& block);

 private:
  void identification(std::span<const std::uint8_t> d);
  void flashingReply(std::uint8_t code, std::span<const std::uint8_t> d);
  void readReply(std::span<const std::uint8_t> d);
  void writeReply(std::span<const std::uint8_t> d);
  void statusReply(std::span<const std::uint8_t> d);
  // A configuration read or write refused with an error status.
  void endWithError(std::uint8_t status);
  void unknownReply(std::uint8_t code);
  // Copies a received block by the length rule: at most 512 bytes (message 5 beyond) and
  // no more than the frame holds.
  void copyBlock(std::span<const std::uint8_t> d, config::Block& block);
  void show(const std::string& text) { m_messages.MessageShow(text); }
  void showMessage(int number) { show(m_language.GetMessage(number)); }

  shell::SessionState& m_session;
  form::FormModel& m_form;
  const i18n::Language& m_language;
  const shell::Settings& m_settings;
  Link& m_link;
  shell::MessagePanel& m_messages;
  PortSearch& m_search;
  WindowActions& m_window;
  monitor::StatusMonitor& m_monitor;
  monitor::DiagnosticLog& m_log;
  config::ConfigImage& m_image;
  platform::Question& m_dialogs;

  // The blocks of the write in progress; empty while none is.
  std::optional<config::ConfigImage> m_writing;

  // The stored password last sent, awaiting the modem's answer; and the stored passwords
  // the modem refused, per IMEI, which are not sent again.
  bool m_storedPasswordPending = false;
  std::pair<std::string, std::uint16_t> m_storedPasswordSent;
  std::set<std::pair<std::string, std::uint16_t>> m_refusedStoredPasswords;
};

}  // namespace qx::link
