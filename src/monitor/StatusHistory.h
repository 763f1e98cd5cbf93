#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "form/Signal.h"
#include "platform/Clock.h"

namespace qx::monitor {

// One status reply as the trend plots of the status page draw it.
struct StatusSample {
  std::int64_t monotonicMs = 0;
  platform::LocalTime localTime;  // when it came, on this machine's clock (the export's time)
  int signalQuality = 0;          // 0..31
  double supplyVolts = 0;
  int temperature = 0;  // degrees Celsius
  double input1 = 0;    // as the input's label shows it
  double input2 = 0;
};

// The last minutes of status replies, oldest first, in a bounded ring: engineers read a
// trend faster than a number.
class StatusHistory {
 public:
  // Six minutes of replies at two a second over USB.
  static constexpr std::size_t kDefaultCapacity = 720;

  explicit StatusHistory(std::size_t capacity = kDefaultCapacity);

  void add(const StatusSample& sample);
  void clear();
  [[nodiscard]] std::size_t size() const { return m_count; }
  [[nodiscard]] std::size_t capacity() const { return m_samples.size(); }
  // Sample i, 0 the oldest kept.
  [[nodiscard]] const StatusSample& at(std::size_t index) const;
  [[nodiscard]] std::vector<StatusSample> samples() const;

  // A sample was added or the history cleared.
  form::Signal<> changed;

 private:
  std::vector<StatusSample> m_samples;
  std::size_t m_first = 0;
  std::size_t m_count = 0;
};

}  // namespace qx::monitor
