#include "link/StatusPoll.h"

#include "link/Commands.h"

namespace qx::link {

void StatusPoll::pollTick() {
  if (!m_session.device_connected) {
    return;
  }
  if (m_session.poll_countdown != 0) {
    --m_session.poll_countdown;
  }
  if (m_session.poll_countdown != 0) {
    return;
  }
  if (m_session.remote_mode && (m_session.remote_operation_pending || m_session.flash_requested)) {
    return;
  }
  m_link.SendCommand(kCmdLog, {1});
  m_link.SendCommand(kCmdStatus, {0});
  m_session.poll_countdown = m_session.remote_mode ? kRemotePollTicks : kPollTicks;
}

}  // namespace qx::link
