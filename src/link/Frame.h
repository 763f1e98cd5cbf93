#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qx::link {

// Frames on the wire: "ZKV7", a 16-bit little-endian length N (marker + code + data), the
// marker, the code, the data, and the CRC-16 of the N bytes from the marker on, low byte
// first. Commands carry marker 0xAA, replies 0x55.
inline constexpr std::array<std::uint8_t, 4> kMagic = {'Z', 'K', 'V', '7'};
inline constexpr std::uint8_t kCommandMarker = 0xAA;
inline constexpr std::uint8_t kReplyMarker = 0x55;
inline constexpr std::size_t kHeaderSize = 6;  // magic and length
inline constexpr std::size_t kFrameBufferSize = 4096;
// The longest length field any peer of ours sends fits the 4096-byte frame buffer.
inline constexpr std::size_t kMaxLengthField = kFrameBufferSize - kHeaderSize - 2;

// A checked frame: its code and data, valid while the callback that receives it runs.
struct FrameView {
  std::uint8_t marker = 0;
  std::uint8_t code = 0;
  std::span<const std::uint8_t> data;
  std::span<const std::uint8_t> bytes;  // the whole frame from the magic to the CRC
};

// Builds command frames in one fixed buffer, as every command leaves the program. The
// buffer is not cleared between frames: the filler byte (sent when n + 10 is a multiple
// of 8) is whatever a longer earlier frame left there, 0 at first.
class CommandFrameBuilder {
 public:
  explicit CommandFrameBuilder(std::uint8_t marker = kCommandMarker) : m_marker(marker) {}
  // Returns the frame's bytes inside the buffer; empty when the data does not fit.
  std::span<const std::uint8_t> build(std::uint8_t code, std::span<const std::uint8_t> data);

 private:
  std::uint8_t m_marker;
  std::array<std::uint8_t, kFrameBufferSize> m_tx{};
};

// Frames as the modem sends them (no filler byte). For the simulator and tests.
std::size_t encodeReplyFrame(std::uint8_t code, std::span<const std::uint8_t> data, std::span<std::uint8_t> out,
                             std::uint8_t marker = kReplyMarker);

// Each byte as two upper-case hexadecimal digits, without separators.
std::string BytesToHex(std::span<const std::uint8_t> data);

}  // namespace qx::link
