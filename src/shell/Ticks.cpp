/*
 * Keeps the list of timer members and delivers each tick to those of its period. The registry
 * shares ownership of the list, while each membership holds only a weak pointer and an id, so
 * either may be destroyed first. Leaving marks an entry dead at once, and the entry is erased when
 * no tick is running. The idle queries ask the live members how long their countdowns still run,
 * so that a driver can sleep through the gap.
 */
#include "shell/Ticks.h"

#include <algorithm>

namespace qx::shell {

void TickRegistry::Members::leave(std::uint64_t id) {
  for (auto& entry : entries) {
    if (entry->id == id) {
      entry->live = false;
    }
  }
  // Erasing during a tick would shift the indexes that tick() walks and could destroy the function
  // now running. The dead entry is skipped until the outermost tick sweeps it.
  if (ticking == 0) {
    sweep();
  }
}

void TickRegistry::Members::sweep() {
  std::erase_if(entries, [](const std::unique_ptr<Entry>& entry) { return !entry->live; });
}

TickRegistry::Membership::Membership(Membership&& other) noexcept
    : m_members(std::move(other.m_members)), m_id(other.m_id) {
  // Id 0 means not joined. Moving the weak pointer empties it but the number is only copied, so it
  // is cleared by hand.
  other.m_id = 0;
}

TickRegistry::Membership& TickRegistry::Membership::operator=(Membership&& other) noexcept {
  if (this != &other) {
    // The old membership is left first; once its id is overwritten, nothing could take that member
    // out.
    leave();
    m_members = std::move(other.m_members);
    m_id = other.m_id;
    other.m_id = 0;
  }
  return *this;
}

void TickRegistry::Membership::leave() {
  if (m_id == 0) {
    return;
  }
  if (const auto members = m_members.lock()) {
    members->leave(m_id);
  }
  m_members.reset();
  m_id = 0;
}

TickRegistry::Membership TickRegistry::join(TickPeriod period, std::function<void()> tick,
                                            std::function<int()> ticksUntilDue) {
  auto entry = std::make_unique<Entry>();
  entry->id = m_members->nextId++;
  entry->period = period;
  entry->tick = std::move(tick);
  entry->ticksUntilDue = std::move(ticksUntilDue);
  const std::uint64_t id = entry->id;
  m_members->entries.push_back(std::move(entry));
  return Membership(m_members, id);
}

void TickRegistry::tick(TickPeriod period) {
  // Held for the tick: a member may take the registry itself down from inside its tick.
  const std::shared_ptr<Members> members = m_members;
  const std::size_t count = members->entries.size();
  ++members->ticking;
  for (std::size_t i = 0; i < count; ++i) {
    // A member that joins inside its tick may make the vector reallocate. The entry itself stays
    // put, being held by pointer.
    Entry* entry = members->entries[i].get();
    if (entry->live && entry->period == period && entry->tick) {
      entry->tick();
    }
  }
  // Ticks may nest, so only the outermost one, bringing the count back to 0, erases.
  if (--members->ticking == 0) {
    members->sweep();
  }
}

int TickRegistry::idleTicks() const {
  const int due = dueTicks();
  // With nothing due the answer is 100 ticks; a member due in 250 also gives 100, and one due in 7
  // gives 7.
  return due == 0 ? kMaxIdleTicks : std::clamp(due, 1, kMaxIdleTicks);
}

int TickRegistry::dueTicks() const {
  int ticks = 0;
  for (const auto& entry : m_members->entries) {
    if (!entry->live || entry->period != TickPeriod::Fast) {
      continue;
    }
    if (!entry->ticksUntilDue) {
      return 1;
    }
    const int due = entry->ticksUntilDue();
    // Members answering 0 do not count: answers of 0, 30 and 12 leave ticks at 0, then 30, then
    // 12.
    if (due > 0) {
      ticks = ticks == 0 ? due : std::min(ticks, due);
    }
  }
  return ticks;
}

bool TickRegistry::counting(TickPeriod period) const {
  return std::any_of(
      m_members->entries.begin(), m_members->entries.end(), [period](const std::unique_ptr<Entry>& entry) {
        return entry->live && entry->period == period && (!entry->ticksUntilDue || entry->ticksUntilDue() != 0);
      });
}

std::size_t TickRegistry::members(TickPeriod period) const {
  return static_cast<std::size_t>(
      std::count_if(m_members->entries.begin(), m_members->entries.end(),
                    [period](const std::unique_ptr<Entry>& entry) { return entry->live && entry->period == period; }));
}

}  // namespace qx::shell
