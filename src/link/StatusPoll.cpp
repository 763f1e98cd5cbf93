#include "link/StatusPoll.h"

#include "link/Commands.h"

namespace qx::link {

bool StatusPoll::paused() const {
  return m_exchange.transferring() || m_exchange.remote_operation_pending() || (flashing && flashing());
}

void StatusPoll::pollTick(bool deviceConnected) {
  if (!deviceConnected) {
    return;
  }
  if (m_pollCountdown != 0) {
    --m_pollCountdown;
  }
  if (m_pollCountdown != 0) {
    return;
  }
  // A configuration transfer or a flash has the link to itself: a status reply (525 bytes,
  // over a quarter of a second at 19200 baud) between its blocks would only delay it. The
  // poll waits with its countdown at 0 and goes out on the first tick after.
  if (paused()) {
    return;
  }
  m_link.SendCommand(kCmdLog, {1});
  m_link.SendCommand(kCmdStatus, {0});
  m_pollCountdown = m_link.remoteMode() ? kRemotePollTicks : kPollTicks;
}

}  // namespace qx::link
