// Received bytes in pieces of any size: the reassembler must never read outside what it
// was given, and every frame it dispatches must pass the frame check.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "link/FrameReassembler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qx::link;
  FrameReassembler reassembler(kReplyMarker);
  const auto handler = [](const FrameView& frame) {
    if (!FrameReassembler::checkFrame(frame.bytes, kReplyMarker) || frame.data.size() + 10 != frame.bytes.size()) {
      std::abort();
    }
  };
  // The first byte chooses the piece size, so splits at every boundary are explored.
  const std::size_t piece = size > 0 ? 1U + data[0] % 64U : 1U;
  std::size_t pos = size > 0 ? 1 : 0;
  while (pos < size) {
    const std::size_t n = piece < size - pos ? piece : size - pos;
    reassembler.ScanFrames(std::span<const std::uint8_t>(data + pos, n), handler);
    pos += n;
  }
  while (reassembler.pendingBytes() > 0) {
    reassembler.giveUpPending(handler);
  }
  return 0;
}
