#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "sim/Modem.h"

namespace qx::sim {

// How replies travel back over the wire, faults included.
struct WireFaults {
  int baud = 0;                            // 0: as fast as the port takes them
  std::chrono::milliseconds latency{0};    // from a command to the first reply byte
  bool chunk = false;                      // cut replies into pieces of random size
  std::chrono::milliseconds chunkGap{40};  // longest pause between two pieces
  double corruptRate = 0;                  // chance that a reply byte is damaged
  double dropRate = 0;                     // chance that a whole reply is lost
};

// Schedules reply bytes on a simulated wire: pacing at the baud rate (10 bits a byte, each
// byte available once its stop bit is through), a fixed latency, random pieces and pauses,
// damaged bytes and lost replies. Bytes leave in the order their replies were sent.
class WireShaper {
 public:
  WireShaper(const WireFaults& faults, std::uint32_t seed) : m_faults(faults), m_random(seed) {}

  void setFaults(const WireFaults& faults) { m_faults = faults; }
  [[nodiscard]] const WireFaults& faults() const { return m_faults; }

  // Puts one reply frame on the wire at the moment now; false when the fault rate drops it.
  bool send(std::span<const std::uint8_t> reply, TimePoint now);
  // When the next bytes become due, if any are waiting.
  [[nodiscard]] std::optional<TimePoint> nextDue() const;
  // Removes and returns every byte due by now, in order.
  Bytes takeDue(TimePoint now);
  [[nodiscard]] bool idle() const { return m_pieces.empty(); }
  void clear();

 private:
  struct Piece {
    TimePoint due;
    Bytes bytes;
  };
  void schedule(Bytes bytes, TimePoint ready);

  WireFaults m_faults;
  std::mt19937 m_random;
  std::deque<Piece> m_pieces;
  TimePoint m_wireFree{};  // when the last scheduled byte is through
};

}  // namespace qx::sim
