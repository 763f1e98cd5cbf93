#include "link/StatusPoll.h"

#include "link/Commands.h"

namespace qx::link {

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
  if (m_link.remoteMode() && (m_exchange.remote_operation_pending() || (flashing && flashing()))) {
    return;
  }
  m_link.SendCommand(kCmdLog, {1});
  m_link.SendCommand(kCmdStatus, {0});
  m_pollCountdown = m_link.remoteMode() ? kRemotePollTicks : kPollTicks;
}

}  // namespace qx::link
