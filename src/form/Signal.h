#pragma once

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace qx::form {

// A list of listeners. Listeners may connect or disconnect others while being notified;
// a listener connected during a notification is first called at the next one.
template <class... Args>
class Signal {
 public:
  using Slot = std::function<void(Args...)>;

  int connect(Slot slot) {
    m_slots.push_back({++m_lastId, std::move(slot)});
    return m_lastId;
  }

  void disconnect(int id) {
    auto it = std::find_if(m_slots.begin(), m_slots.end(), [id](const Entry& e) { return e.id == id; });
    if (it != m_slots.end()) {
      it->slot = nullptr;
    }
  }

  void fire(Args... args) const {
    const std::size_t count = m_slots.size();
    for (std::size_t i = 0; i < count; ++i) {
      if (m_slots[i].slot) {
        m_slots[i].slot(args...);
      }
    }
  }

 private:
  struct Entry {
    int id;
    Slot slot;
  };
  std::vector<Entry> m_slots;
  int m_lastId = 0;
};

}  // namespace qx::form
