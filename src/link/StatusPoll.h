#pragma once

#include "link/Link.h"
#include "shell/SessionState.h"

namespace qx::link {

// Ticks of 10 ms between two periodic requests: over USB and over GPRS.
inline constexpr std::uint8_t kPollTicks = 50;
inline constexpr std::uint8_t kRemotePollTicks = 244;

// The periodic requests for the modem's log and state (41 then 34) while a modem is
// connected; over GPRS they wait while a transfer or a flash is under way.
class StatusPoll {
 public:
  StatusPoll(shell::SessionState& session, Link& link) : m_session(session), m_link(link) {}
  // The second half of the 10 ms tick.
  void pollTick();

 private:
  shell::SessionState& m_session;
  Link& m_link;
};

}  // namespace qx::link
