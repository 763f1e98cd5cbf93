/*
 * Lays out wire frames through one shared writer, which does no bounds check of its own: the
 * builder and the reply encoder each test the room first and report a misfit as an empty span or
 * 0. BytesToHex stands apart and renders bytes as text.
 */
#include "link/Frame.h"

#include <algorithm>

#include "base/Crc16.h"

namespace qx::link {
namespace {

// Writes magic, length, marker, code, data and CRC; returns the count of bytes written.
std::size_t writeFrame(std::uint8_t marker, std::uint8_t code, std::span<const std::uint8_t> data,
                       std::span<std::uint8_t> out) {
  const std::size_t n = data.size();
  const std::size_t length = n + 2;
  std::copy(kMagic.begin(), kMagic.end(), out.begin());
  out[4] = static_cast<std::uint8_t>(length & 0xFFU);
  out[5] = static_cast<std::uint8_t>(length >> 8);
  out[6] = marker;
  out[7] = code;
  std::copy(data.begin(), data.end(), out.begin() + 8);
  // Marker, code and data must already be in place, as the CRC is taken over them. With one data
  // byte, length is 3: bytes 6 to 8 are summed and the CRC lands in 9 and 10.
  const std::uint16_t crc = base::Crc16(out.subspan(6, length));
  out[8 + n] = static_cast<std::uint8_t>(crc & 0xFFU);
  out[9 + n] = static_cast<std::uint8_t>(crc >> 8);
  return n + 10;
}

}  // namespace

std::span<const std::uint8_t> CommandFrameBuilder::build(std::uint8_t code, std::span<const std::uint8_t> data) {
  // Room for the frame and its possible filler byte.
  if (data.size() + 11 > m_tx.size()) {
    return {};
  }
  std::size_t total = writeFrame(m_marker, code, data, m_tx);
  // Six data bytes make 16, so 17 are sent; the length field still says 8, which leaves the filler
  // outside the frame.
  if (total % 8 == 0) {
    total += 1;
  }
  return std::span<const std::uint8_t>(m_tx.data(), total);
}

std::size_t encodeReplyFrame(std::uint8_t code, std::span<const std::uint8_t> data, std::span<std::uint8_t> out,
                             std::uint8_t marker) {
  if (data.size() + 10 > out.size() || data.size() + 2 > 0xFFFF) {
    return 0;
  }
  return writeFrame(marker, code, data, out);
}

std::string BytesToHex(std::span<const std::uint8_t> data) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(data.size() * 2);
  for (std::uint8_t b : data) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0FU]);
  }
  return out;
}

}  // namespace qx::link
