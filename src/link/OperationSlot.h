#pragma once

#include <optional>

#include "form/Signal.h"
#include "link/Results.h"

namespace qx::link {

// One device operation at a time per modem: a read, a write with its read-back, a flash, a
// transparent-mode request. A start while another holds the slot ends at once as Busy and
// leaves the running one alone. The status poll is not an operation and never takes it.
class OperationSlot {
 public:
  // Takes the slot for this operation; false when another holds it. ticks > 0 gives the
  // hold a deadline in 200 ms ticks, for an operation whose end may never be reported (a
  // request the modem does not answer).
  bool acquire(DeviceOperation operation, int ticks = 0);
  // Gives the slot back, when this operation holds it.
  void release(DeviceOperation operation);
  [[nodiscard]] bool busy() const { return m_holder.has_value(); }
  [[nodiscard]] std::optional<DeviceOperation> holder() const { return m_holder; }
  // Whether a hold's deadline is counting down.
  [[nodiscard]] bool counting() const { return m_holder.has_value() && m_ticksLeft > 0; }
  // The 200 ms tick: a hold whose deadline passes is given back.
  void tick200ms();

  // The slot was taken (true) or given back (false).
  form::Signal<bool> changed;

 private:
  std::optional<DeviceOperation> m_holder;
  int m_ticksLeft = 0;
};

}  // namespace qx::link
