/*
 * Turns a byte stream into checked frames. ScanFrames feeds bytes into m_buffer, scan moves
 * m_start forward over it, and examine decides at each position whether to wait, skip a byte or
 * dispatch. While m_scanning is set, a nested ScanFrames only queues its bytes in m_incoming, so
 * the buffer is not changed under a running scan.
 */
#include "link/FrameReassembler.h"

#include <algorithm>

#include "base/Crc16.h"

namespace qx::link {

bool FrameReassembler::checkFrame(std::span<const std::uint8_t> bytes, std::uint8_t marker, std::size_t* frameSize) {
  // Ten bytes are the shortest frame: six of header, marker, code and CRC, with no data.
  if (bytes.size() < kHeaderSize + 4 || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) {
    return false;
  }
  const std::size_t length = bytes[4] + 256U * bytes[5];
  if (length < 2 || length > kMaxLengthField) {
    return false;
  }
  const std::size_t total = kHeaderSize + length + 2;
  if (bytes.size() < total) {
    return false;
  }
  const std::uint16_t received = static_cast<std::uint16_t>(bytes[6 + length] + 256U * bytes[7 + length]);
  if (bytes[6] != marker || base::Crc16(bytes.subspan(6, length)) != received) {
    return false;
  }
  if (frameSize != nullptr) {
    *frameSize = total;
  }
  return true;
}

void FrameReassembler::ScanFrames(std::span<const std::uint8_t> bytes, const FrameHandler& handler) {
  if (m_scanning) {
    // Called from inside a handler: the outer call scans these after the current frame.
    m_incoming.insert(m_incoming.end(), bytes.begin(), bytes.end());
    return;
  }
  m_scanning = true;
  feed(bytes, handler);
  while (!m_incoming.empty()) {
    std::vector<std::uint8_t> later;
    // Swapped out first, because a handler run by this feed may append to m_incoming while these
    // bytes are being read.
    later.swap(m_incoming);
    feed(later, handler);
  }
  m_scanning = false;
}

void FrameReassembler::feed(std::span<const std::uint8_t> bytes, const FrameHandler& handler) {
  while (!bytes.empty()) {
    // What a scan leaves waiting is shorter than one 4096-byte frame, so after compacting, more
    // than half of the 8192 bytes are free and each round takes at least one byte.
    compact();
    const std::size_t take = std::min(kCapacity - m_buffer.size(), bytes.size());
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    scan(handler);
  }
}

void FrameReassembler::giveUpPending(const FrameHandler& handler) {
  // From inside a handler this does nothing, as the running scan owns m_start.
  if (m_scanning || m_start >= m_buffer.size()) {
    return;
  }
  m_scanning = true;
  // Without this step examine would find the same unfinished candidate and wait again. Behind it,
  // a whole frame that a false length had covered can now be found.
  ++m_start;
  scan(handler);
  m_scanning = false;
}

void FrameReassembler::clear() {
  m_incoming.clear();
  m_buffer.clear();
  m_start = 0;
}

void FrameReassembler::compact() {
  if (m_start > 0) {
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start));
    m_start = 0;
  }
}

void FrameReassembler::scan(const FrameHandler& handler) {
  while (m_start < m_buffer.size()) {
    const Step step = examine(handler);
    if (step == Step::Wait) {
      break;
    }
    if (step == Step::Skip) {
      ++m_start;
    }
  }
  if (m_start == m_buffer.size()) {
    m_buffer.clear();
    m_start = 0;
  }
}

FrameReassembler::Step FrameReassembler::examine(const FrameHandler& handler) {
  // Skip straight to the next possible start of a magic.
  auto first = std::find(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start), m_buffer.end(), kMagic[0]);
  m_start = static_cast<std::size_t>(first - m_buffer.begin());
  const std::size_t available = m_buffer.size() - m_start;
  // No possible start is left: m_start is at the end, and scan empties the buffer.
  if (available == 0) {
    return Step::Wait;
  }
  const std::uint8_t* p = m_buffer.data() + m_start;
  // Compares only what has arrived: a tail of "ZK" matches and waits for more, while "ZX" is
  // skipped at once.
  const std::size_t magicSeen = std::min(available, kMagic.size());
  if (!std::equal(kMagic.begin(), kMagic.begin() + static_cast<std::ptrdiff_t>(magicSeen), p)) {
    return Step::Skip;
  }
  if (available < kHeaderSize) {
    return Step::Wait;
  }
  const std::size_t length = p[4] + 256U * p[5];
  // Rejecting an impossible length here avoids waiting for bytes that may never come. The upper
  // limit of 4088 gives a total of 4096, just what m_frame holds.
  if (length < 2 || length > kMaxLengthField) {
    return Step::Skip;
  }
  const std::size_t total = kHeaderSize + length + 2;
  if (available < total) {
    return Step::Wait;
  }
  if (!checkFrame(std::span<const std::uint8_t>(p, total), m_marker)) {
    return Step::Skip;
  }
  // Consume the frame before the handler runs, and hand it a copy, so that whatever the
  // handler sends or receives cannot disturb it.
  std::copy(p, p + total, m_frame.begin());
  m_start += total;
  FrameView view;
  view.marker = m_frame[6];
  view.code = m_frame[7];
  view.data = std::span<const std::uint8_t>(m_frame.data() + 8, length - 2);
  view.bytes = std::span<const std::uint8_t>(m_frame.data(), total);
  handler(view);
  return Step::Dispatched;
}

}  // namespace qx::link
