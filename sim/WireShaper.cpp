/*
 * Turns replies into timed pieces of bytes and releases them as the caller's clock reaches their
 * due times. send() applies loss, damage and cutting, then schedule() queues each piece behind
 * those already on the wire. nextDue() tells the caller when to come back with takeDue(). Nothing
 * here sleeps or reads a clock.
 */
#include "sim/WireShaper.h"

#include <algorithm>

namespace qx::sim {
namespace {

// Paced output is handed over in pieces of about this much wire time, so a reader sees
// the bytes trickle in rather than all at once.
constexpr std::chrono::microseconds kPacedSlice{5000};

}  // namespace

bool WireShaper::send(std::span<const std::uint8_t> reply, TimePoint now) {
  // Rates above 1 are capped because the distribution accepts only 0 to 1.
  if (m_faults.dropRate > 0 && std::bernoulli_distribution(std::min(m_faults.dropRate, 1.0))(m_random)) {
    return false;
  }
  Bytes bytes(reply.begin(), reply.end());
  if (m_faults.corruptRate > 0) {
    std::bernoulli_distribution damaged(std::min(m_faults.corruptRate, 1.0));
    std::uniform_int_distribution<int> bit(0, 7);
    for (auto& b : bytes) {
      if (damaged(m_random)) {
        b = static_cast<std::uint8_t>(b ^ (1U << bit(m_random)));
      }
    }
  }
  TimePoint ready = now + m_faults.latency;
  if (!m_faults.chunk) {
    schedule(std::move(bytes), ready);
    return true;
  }
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t left = bytes.size() - at;
    const std::size_t size = std::uniform_int_distribution<std::size_t>(1, std::max<std::size_t>(1, left))(m_random);
    schedule(
        Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + size)),
        ready);
    at += size;
    const auto gap = std::uniform_int_distribution<long>(0, std::max<long>(0, m_faults.chunkGap.count()))(m_random);
    // The pause runs from the moment the previous piece is through, so at a slow baud rate it adds
    // to the sending time.
    ready = std::max(ready, m_wireFree) + std::chrono::milliseconds(gap);
  }
  return true;
}

// Starting no earlier than m_wireFree keeps the due times in queue order, which nextDue() and
// takeDue() rely on when they look only at the front.
void WireShaper::schedule(Bytes bytes, TimePoint ready) {
  TimePoint start = std::max(ready, m_wireFree);
  if (m_faults.baud <= 0) {
    m_wireFree = start;
    m_pieces.push_back({start, std::move(bytes)});
    return;
  }
  // At 9600 baud a byte takes about 1.04 ms, so a slice is 4 bytes; at 300 baud it would round to
  // 0, hence the minimum of 1.
  const std::chrono::nanoseconds byteTime(10'000'000'000LL / m_faults.baud);
  const std::size_t slice = std::max<std::size_t>(1, static_cast<std::size_t>(kPacedSlice / byteTime));
  for (std::size_t at = 0; at < bytes.size(); at += slice) {
    const std::size_t n = std::min(slice, bytes.size() - at);
    start += byteTime * static_cast<long>(n);
    m_pieces.push_back({start, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(at + n))});
  }
  m_wireFree = start;
}

std::optional<TimePoint> WireShaper::nextDue() const {
  if (m_pieces.empty()) {
    return std::nullopt;
  }
  return m_pieces.front().due;
}

Bytes WireShaper::takeDue(TimePoint now) {
  Bytes out;
  while (!m_pieces.empty() && m_pieces.front().due <= now) {
    out.insert(out.end(), m_pieces.front().bytes.begin(), m_pieces.front().bytes.end());
    m_pieces.pop_front();
  }
  return out;
}

// Resetting m_wireFree keeps the next reply from waiting for bytes that were thrown away.
void WireShaper::clear() {
  m_pieces.clear();
  m_wireFree = {};
}

}  // namespace qx::sim
