#pragma once

#include <functional>

#include "link/ConfigExchange.h"
#include "link/Link.h"

namespace qx::link {

// Ticks of 10 ms between two periodic requests: over USB and over GPRS.
inline constexpr std::uint8_t kPollTicks = 50;
inline constexpr std::uint8_t kRemotePollTicks = 244;

// The periodic requests for the modem's log and state (41 then 34) while a modem is
// connected; they wait while a configuration transfer or a flash is under way.
class StatusPoll {
 public:
  StatusPoll(Link& link, const ConfigExchange& exchange) : m_link(link), m_exchange(exchange) {}
  // Whether a flash runs (the poll waits for it).
  std::function<bool()> flashing;
  // The second half of the 10 ms tick, while a modem is connected.
  void pollTick(bool deviceConnected);
  // A transfer or a flash holds the link: no request goes out, none is counted down to.
  [[nodiscard]] bool paused() const;
  // 10 ms ticks until the next periodic request.
  [[nodiscard]] std::uint8_t poll_countdown() const { return m_pollCountdown; }

 private:
  Link& m_link;
  const ConfigExchange& m_exchange;
  std::uint8_t m_pollCountdown = 0;
};

}  // namespace qx::link
