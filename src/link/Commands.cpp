#include "link/Commands.h"

#include <array>
#include <utility>

#include "config/ModemModel.h"

namespace qx::link {
namespace {

// Every reply starts with its status (the log reply with its count); an identification
// names the mode, the bootloader version and the device type.
constexpr std::size_t kStatusLength = 1;
constexpr std::size_t kIdentificationLength = config::qxt402().identificationLength;

constexpr CommandInfo handled(std::uint8_t code, std::size_t minReply = kStatusLength) {
  return CommandInfo{code, ReplyUse::Handler, true, false, false, minReply};
}
constexpr CommandInfo repeatable(std::uint8_t code, ReplyUse use = ReplyUse::Handler) {
  return CommandInfo{code, use, true, false, true, kStatusLength};
}
constexpr CommandInfo block(std::uint8_t code) {
  return CommandInfo{code, ReplyUse::Handler, true, true, true, kStatusLength};
}
constexpr CommandInfo ignored(std::uint8_t code) {
  return CommandInfo{code, ReplyUse::Ignored};
}

constexpr std::array kProtocol = {
    // Identification: repeated by the search's own cycle, not by the link.
    handled(kCmdIdentify, kIdentificationLength),
    // Restart, transparent mode and the flashing steps go once: sent twice they would act twice.
    handled(kCmdRestart),
    handled(kCmdFlashBegin),
    handled(kCmdImageLength),
    handled(kCmdImageHeader),
    handled(kCmdImageBlock),
    handled(kCmdImageEnd),
    handled(kCmdTransparent),
    handled(kCmdRemoteImageBlock),
    block(kCmdReadBlock),
    block(kCmdWriteBlock),
    // The status reply reaches the monitor and those who read what it reported.
    repeatable(kCmdStatus, ReplyUse::Listeners),
    repeatable(kCmdPassword),
    repeatable(kCmdLog),
    // The modem's error reply answers no request of ours; the dispatcher shows its status.
    CommandInfo{kCmdError, ReplyUse::Dispatcher, false, false, false, kStatusLength},
    // Replies the modem sends that the configurator has no use for. The protocol as the
    // configurator knows it gives them no names: they are left alone without a word, so
    // that they are not reported as unknown commands.
    ignored(1),
    ignored(2),
    ignored(3),
    ignored(5),
    ignored(35),
    ignored(36),
    ignored(38),
    ignored(81),
    ignored(160),
    ignored(208),
};

}  // namespace

const CommandTable& CommandTable::protocol() {
  static const CommandTable table{kProtocol};
  return table;
}

const CommandInfo* CommandTable::find(std::uint8_t code) const {
  for (const auto& command : m_commands) {
    if (command.code == code) {
      return &command;
    }
  }
  return nullptr;
}

bool CommandTable::answered(std::uint8_t code) const {
  const auto* command = find(code);
  return command != nullptr && command->answered;
}

bool CommandTable::byBlock(std::uint8_t code) const {
  const auto* command = find(code);
  return command != nullptr && command->byBlock;
}

bool CommandTable::repeatable(std::uint8_t code) const {
  const auto* command = find(code);
  return command != nullptr && command->repeatable;
}

CommandTable::Key CommandTable::keyOf(std::uint8_t code, std::uint8_t index) const {
  return {code, byBlock(code) ? index : std::uint8_t{0}};
}

}  // namespace qx::link
