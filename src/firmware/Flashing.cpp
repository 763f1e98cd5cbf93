#include "firmware/Flashing.h"

#include "link/Commands.h"
#include "link/StatusText.h"
#include "shell/MessageNumbers.h"

namespace qx::firmware {
namespace {

constexpr std::uint8_t kStatusOk = 0;

// The prefix of a flashing step's error text: the step's command code.
const char* stepPrefix(std::uint8_t code) {
  switch (code) {
    case link::kCmdFlashBegin:
      return "0x10 ";
    case link::kCmdImageLength:
      return "0x12 ";
    case link::kCmdImageHeader:
      return "0x13 ";
    case link::kCmdImageBlock:
      return "0x14 ";
    default:
      return "0x15 ";
  }
}

}  // namespace

Flashing::Flashing(const i18n::Language& language, shell::MessagePanel& messages, link::PortSearch& search)
    : m_language(language), m_messages(messages), m_search(search) {}

void Flashing::registerReplies(link::ReplyRouter& router) {
  for (const std::uint8_t code :
       {link::kCmdFlashBegin, link::kCmdImageLength, link::kCmdImageHeader, link::kCmdImageBlock, link::kCmdImageEnd}) {
    router.route(code, [this, code](std::span<const std::uint8_t> d) { localReply(code, d); });
  }
  router.route(link::kCmdRemoteImageBlock, [this](std::span<const std::uint8_t> d) { remoteReply(d); });
}

void Flashing::begin(std::uint8_t watchdogSeconds) {
  m_flashRequested = true;
  m_flashWatchdog = watchdogSeconds;
  m_flashOffset = 0;
}

void Flashing::watchdogTick() {
  if (m_flashWatchdog != 0 && m_flashRequested && --m_flashWatchdog == 0) {
    m_messages.MessageShow(m_language.GetMessage(shell::kMessageFlashingNotAcknowledged));
    m_flashRequested = false;
  }
}

void Flashing::modemReturned() {
  if (!m_flashRequested) {
    return;
  }
  m_flashRequested = false;
  m_flashWatchdog = 0;
  if (flashingEnded) {
    flashingEnded();
  }
}

void Flashing::localReply(std::uint8_t code, std::span<const std::uint8_t> d) {
  const std::uint8_t status = d[0];
  if (status != kStatusOk) {
    m_messages.MessageShow(stepPrefix(code) + link::StatusText(m_language, status));
    return;
  }
  if (code == link::kCmdImageEnd) {
    if (closeFirmwareFile) {
      closeFirmwareFile();
    }
    m_flashRequested = false;
    m_flashWatchdog = 0;
    m_messages.MessageShow(m_language.GetMessage(shell::kMessageFlashingDone));
    m_search.ResetDevice(0);
    return;
  }
  if (localStep) {
    localStep(code);
  }
}

void Flashing::remoteReply(std::span<const std::uint8_t> d) {
  if (d[0] != kStatusOk) {
    m_messages.MessageShow(link::StatusText(m_language, d[0]));
  } else if (m_flashRequested && remoteStep) {
    remoteStep();
  }
}

}  // namespace qx::firmware
