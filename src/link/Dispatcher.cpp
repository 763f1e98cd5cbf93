/*
 * Checks a reply frame against the command table and hands its data to the handlers registered for
 * its code. route() must have registered a handler first; a reply with none is dropped quietly.
 * The table decides whether a code is known, ignored, too short, or a modem error that Read_Data()
 * announces itself.
 */
#include "link/Dispatcher.h"

#include <stdexcept>
#include <string>

namespace qx::link {
namespace {

constexpr std::uint8_t kStatusQuiet = 254;

}  // namespace

Dispatcher::Dispatcher(const CommandTable& commands) : m_commands(commands) {}

void Dispatcher::route(std::uint8_t code, Handler handler) {
  const CommandInfo* command = m_commands.find(code);
  const std::string what = "reply " + std::to_string(code) + ": ";
  if (command == nullptr) {
    throw std::logic_error(what + "a handler for a code the command table does not declare");
  }
  if (command->use != ReplyUse::Handler && command->use != ReplyUse::Listeners) {
    throw std::logic_error(what + "the command table gives it to no handler");
  }
  auto& handlers = m_handlers[code];
  if (command->use == ReplyUse::Handler && !handlers.empty()) {
    throw std::logic_error(what + "a second handler for a code that takes one");
  }
  handlers.push_back(std::move(handler));
}

void Dispatcher::Read_Data(const FrameView& frame) {
  const std::uint8_t code = frame.code;
  const auto d = frame.data;
  const CommandInfo* command = m_commands.find(code);
  if (command == nullptr) {
    unknownReply.fire(code);
    return;
  }
  // A minReply of at least 1 is what lets the code below and the handlers read d[0] without a
  // check of their own.
  if (command->use == ReplyUse::Ignored || d.size() < command->minReply) {
    return;
  }
  if (command->use == ReplyUse::Dispatcher) {
    if (d[0] != kStatusQuiet) {
      modemError.fire(d[0]);
    }
    return;
  }
  const auto handlers = m_handlers.find(code);
  if (handlers == m_handlers.end()) {
    return;
  }
  for (const auto& handler : handlers->second) {
    if (handler) {
      handler(d);
    }
  }
}

}  // namespace qx::link
