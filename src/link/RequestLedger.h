#pragma once

#include <cstdint>
#include <map>
#include <span>

#include "link/Commands.h"
#include "link/Frame.h"

namespace qx::link {

// The requests sent on one link that still wait for their reply. A reply is taken only
// when it answers one of them: the same code and, for a code the command table matches by
// block, the same block index. Anything else is a leftover of an earlier exchange (a
// reply queued for a process that has gone, a late answer to a request given up) and
// must not be acted on as if it answered the request now outstanding.
class RequestLedger {
 public:
  using Key = CommandTable::Key;

  explicit RequestLedger(const CommandTable& commands = CommandTable::protocol()) : m_commands(&commands) {}

  void sent(std::uint8_t code, std::span<const std::uint8_t> data);
  // True when the reply answers a request that waits; that request is then answered (and
  // named in answered, when given). A reply of a code the table expects no answer for (the
  // modem's error reply, a code it declares not at all) is let through for the dispatcher
  // to judge.
  bool take(const FrameView& reply, Key* answered = nullptr);
  void clear() { m_waiting.clear(); }

 private:
  // Requests whose replies were lost are remembered up to this many per key, so that a
  // modem that never answers one kind of request cannot make the ledger grow.
  static constexpr int kMaxPerKey = 8;
  const CommandTable* m_commands;
  std::map<Key, int> m_waiting;
};

}  // namespace qx::link
