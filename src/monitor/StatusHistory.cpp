/*
 * Keeps the latest samples in a ring of fixed size: m_first marks the oldest, m_count how many are
 * valid. Readers index from the oldest, and changed fires once the ring is consistent again.
 */
#include "monitor/StatusHistory.h"

#include <stdexcept>

namespace qx::monitor {

// At least one slot, since the index arithmetic divides by the size.
StatusHistory::StatusHistory(std::size_t capacity) : m_samples(capacity == 0 ? 1 : capacity) {}

void StatusHistory::add(const StatusSample& sample) {
  if (m_count < m_samples.size()) {
    m_samples[(m_first + m_count) % m_samples.size()] = sample;
    ++m_count;
  } else {
    // When full, the oldest slot takes the new sample and the next one becomes the oldest.
    m_samples[m_first] = sample;
    m_first = (m_first + 1) % m_samples.size();
  }
  changed.fire();
}

void StatusHistory::clear() {
  m_first = 0;
  m_count = 0;
  changed.fire();
}

const StatusSample& StatusHistory::at(std::size_t index) const {
  if (index >= m_count) {
    throw std::out_of_range("status history index");
  }
  return m_samples[(m_first + index) % m_samples.size()];
}

std::vector<StatusSample> StatusHistory::samples() const {
  std::vector<StatusSample> out;
  out.reserve(m_count);
  for (std::size_t i = 0; i < m_count; ++i) {
    out.push_back(at(i));
  }
  return out;
}

}  // namespace qx::monitor
