#include "link/Dispatcher.h"

#include "link/RequestLedger.h"
#include "link/StatusText.h"
#include "shell/MessageNumbers.h"

namespace qx::link {
namespace {

constexpr std::uint8_t kStatusQuiet = 254;
// An identification names the mode, the bootloader version and the device type.
constexpr std::size_t kIdentificationLength = 5;

// Replies the modem sends that the configurator has no use for.
bool ignored(std::uint8_t code) {
  switch (code) {
    case 1:
    case 2:
    case 3:
    case 5:
    case 35:
    case 36:
    case 38:
    case 81:
    case 160:
    case 208:
      return true;
    default:
      return false;
  }
}

// Replies to the configurator's own commands and the modem's error reply; any other code
// is unknown.
bool known(std::uint8_t code) {
  return RequestLedger::isAnswer(code) || code == kCmdError;
}

}  // namespace

Dispatcher::Dispatcher(const i18n::Language& language, shell::MessagePanel& messages, platform::Question& dialogs)
    : m_language(language), m_messages(messages), m_dialogs(dialogs) {}

void Dispatcher::route(std::uint8_t code, Handler handler) {
  m_handlers[code] = std::move(handler);
}

void Dispatcher::Read_Data(const FrameView& frame) {
  const std::uint8_t code = frame.code;
  const auto d = frame.data;
  if (ignored(code)) {
    return;
  }
  if (!known(code)) {
    unknownReply(code);
    return;
  }
  // Every reply starts with its status (the log reply with its count); a shorter
  // identification identifies nothing.
  if (d.empty() || (code == kCmdIdentify && d.size() < kIdentificationLength)) {
    return;
  }
  if (code == kCmdError) {
    if (d[0] != kStatusQuiet) {
      m_messages.MessageShow(StatusText(m_language, d[0]));
    }
    return;
  }
  const auto handler = m_handlers.find(code);
  if (handler != m_handlers.end() && handler->second) {
    handler->second(d);
  }
}

void Dispatcher::unknownReply(std::uint8_t code) {
  const i18n::FormatArg args[] = {static_cast<long long>(code)};
  const auto text = m_language.FormatMessage(shell::kMessageUnknownCommand, args);
  if (text.ok) {
    m_messages.MessageShow(text.text);
  } else {
    m_dialogs.showError(text.error);
  }
}

}  // namespace qx::link
