#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "link/Frame.h"

namespace qx::link {

// Finds frames in a byte stream that arrives in pieces of any size. Bytes are kept in one
// bounded buffer until they are either part of a dispatched frame or known not to start
// one, so a frame split across reads is joined and nothing received is thrown away unread.
// A complete frame that passes the check (marker, CRC) is dispatched at once and consumed
// whole; a candidate that fails the check is skipped by one byte and scanning goes on.
class FrameReassembler {
 public:
  using FrameHandler = std::function<void(const FrameView&)>;

  // Bytes kept at most: a whole frame of the largest length plus a new read behind it.
  static constexpr std::size_t kCapacity = 2 * kFrameBufferSize;

  explicit FrameReassembler(std::uint8_t marker) : m_marker(marker) { m_buffer.reserve(kCapacity); }

  // Adds received bytes and dispatches every frame they complete, in order. Safe to call
  // again from inside the handler: the new bytes are scanned after the current frame.
  void ScanFrames(std::span<const std::uint8_t> bytes, const FrameHandler& handler);

  // Gives up a partly received frame that will not be completed (the stream went quiet):
  // its first byte is skipped and the bytes behind it are scanned again.
  void giveUpPending(const FrameHandler& handler);

  // Bytes held while waiting for the rest of a frame.
  [[nodiscard]] std::size_t pendingBytes() const { return m_buffer.size() - m_start; }
  // Those bytes; valid until the next call that adds or gives up bytes.
  [[nodiscard]] std::span<const std::uint8_t> pending() const {
    return std::span<const std::uint8_t>(m_buffer).subspan(m_start);
  }
  void clear();

  // Checks a frame whose magic starts bytes[0]; true when it is complete and valid.
  [[nodiscard]] static bool checkFrame(std::span<const std::uint8_t> bytes, std::uint8_t marker,
                                       std::size_t* frameSize = nullptr);

 private:
  enum class Step { Dispatched, Skip, Wait };
  void feed(std::span<const std::uint8_t> bytes, const FrameHandler& handler);
  void scan(const FrameHandler& handler);
  Step examine(const FrameHandler& handler);
  void compact();

  std::uint8_t m_marker;
  std::vector<std::uint8_t> m_buffer;
  std::size_t m_start = 0;  // first byte not yet known to be outside every frame
  bool m_scanning = false;
  std::vector<std::uint8_t> m_incoming;                  // bytes that arrived while a handler ran
  std::array<std::uint8_t, kFrameBufferSize> m_frame{};  // the frame being dispatched
};

}  // namespace qx::link
