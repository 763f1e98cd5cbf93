/*
 * Keeps one holder at a time and updates it before firing changed, so listeners see the new state.
 */
#include "link/OperationSlot.h"

namespace qx::link {

bool OperationSlot::acquire(DeviceOperation operation, int ticks) {
  if (m_holder) {
    return false;
  }
  m_holder = operation;
  m_ticksLeft = ticks;
  changed.fire(true);
  return true;
}

void OperationSlot::release(DeviceOperation operation) {
  if (m_holder != operation) {
    return;
  }
  m_holder.reset();
  m_ticksLeft = 0;
  changed.fire(false);
}

void OperationSlot::tick200ms() {
  // A hold taken with 5 ends on the fifth tick; 0 sets no deadline.
  if (m_holder && m_ticksLeft > 0 && --m_ticksLeft == 0) {
    release(*m_holder);
  }
}

}  // namespace qx::link
