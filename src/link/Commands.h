#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace qx::link {

// Command codes of the modem's protocol.
enum Command : std::uint8_t {
  kCmdIdentify = 0,
  kCmdRestart = 4,
  kCmdFlashBegin = 16,
  kCmdImageLength = 18,
  kCmdImageHeader = 19,
  kCmdImageBlock = 20,
  kCmdImageEnd = 21,
  kCmdReadBlock = 32,
  kCmdWriteBlock = 33,
  kCmdStatus = 34,
  kCmdPassword = 37,
  kCmdLog = 41,
  kCmdTransparent = 52,
  kCmdRemoteImageBlock = 209,
  kCmdError = 255,
};

// Who takes a reply of a code once the dispatcher has checked it.
enum class ReplyUse : std::uint8_t {
  Ignored,     // the modem sends it, the configurator has no use for it
  Dispatcher,  // the dispatcher itself (the modem's error reply)
  Handler,     // the one handler its subsystem registered
  Listeners,   // every listener registered for it, in the order they were registered
};

// Everything the link knows of one command code. The ledger, the repeats, the dispatcher
// and the router read it from here and from nowhere else.
struct CommandInfo {
  std::uint8_t code = 0;
  ReplyUse use = ReplyUse::Ignored;
  // A request of this code waits for its reply, and a reply is taken only while one waits.
  bool answered = false;
  // The reply answers the request of the same block index (its first data byte), not any
  // request of the code.
  bool byBlock = false;
  // Harmless to send twice: sent again when no reply came within the link's answer time.
  bool repeatable = false;
  // Data bytes a reply needs to be acted on; a shorter one is dropped.
  std::size_t minReply = 0;
};

// A set of command codes, looked up by code. protocol() is the modem's; a test may build
// its own.
class CommandTable {
 public:
  explicit constexpr CommandTable(std::span<const CommandInfo> commands) : m_commands(commands) {}
  // The modem's protocol.
  static const CommandTable& protocol();
  // The code's entry; null for a code the table does not declare.
  [[nodiscard]] const CommandInfo* find(std::uint8_t code) const;
  // Whether a request of this code waits for its reply.
  [[nodiscard]] bool answered(std::uint8_t code) const;
  // What identifies the request a reply answers: the code, and for a block command the block index.
  using Key = std::pair<std::uint8_t, std::uint8_t>;
  [[nodiscard]] Key keyOf(std::uint8_t code, std::uint8_t index) const;
  [[nodiscard]] bool byBlock(std::uint8_t code) const;
  [[nodiscard]] bool repeatable(std::uint8_t code) const;

 private:
  std::span<const CommandInfo> m_commands;
};

}  // namespace qx::link
