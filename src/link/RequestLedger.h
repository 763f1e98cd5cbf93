#pragma once

#include <cstdint>
#include <map>
#include <span>

#include "link/Frame.h"

namespace qx::link {

// The requests sent on one link that still wait for their reply. A reply is taken only
// when it answers one of them: the same code and, for a configuration block read or
// write, the same block index. Anything else is a leftover of an earlier exchange (a
// reply queued for a process that has gone, a late answer to a request given up) and
// must not be acted on as if it answered the request now outstanding.
class RequestLedger {
 public:
  // A request: its code, and its block index for 32/33 (otherwise 0).
  using Key = std::pair<std::uint8_t, std::uint8_t>;
  static Key keyOf(std::uint8_t code, std::uint8_t index);

  void sent(std::uint8_t code, std::span<const std::uint8_t> data);
  // True when the reply answers a request that waits; that request is then answered (and
  // named in answered, when given).
  bool take(const FrameView& reply, Key* answered = nullptr);
  void clear() { m_waiting.clear(); }

  // Whether a reply of this code is matched to a request at all. Codes no request of
  // ours carries (the modem's error reply, codes it never should send) are let through
  // for the dispatcher to judge.
  static bool isAnswer(std::uint8_t code);

 private:
  // Requests whose replies were lost are remembered up to this many per key, so that a
  // modem that never answers one kind of request cannot make the ledger grow.
  static constexpr int kMaxPerKey = 8;
  std::map<Key, int> m_waiting;
};

}  // namespace qx::link
