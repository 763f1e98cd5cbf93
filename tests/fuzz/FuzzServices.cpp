// What the update, download and cloud servers send: replies, headers, names and file bytes
// in reads of any size. The receive state must never keep more than it announced, and every
// name it would store must be one the rules allow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "net/DownloadState.h"
#include "net/ServiceTexts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> all(data, size);
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)qx::net::CompareBuildFW(text, {3, 12, 3, 10});
  (void)qx::net::CompareConfiguratorVersion(text, "1.0.3.0");
  (void)qx::net::parseFirmwareBuild(text);
  if (const auto name = qx::net::storedFileName(text)) {
    if (name->empty() || *name == "." || *name == ".." || name->find_first_of("/\\:") != std::string::npos) {
      std::abort();
    }
  }
  // The input cut into reads whose sizes come from its first byte.
  qx::net::DownloadState state;
  const std::size_t piece = size == 0 ? 1 : (data[0] % 64) + 1;
  for (std::size_t at = 0; at < size; at += piece) {
    const auto step = state.feed(all.subspan(at, std::min(piece, size - at)));
    if (state.received() > static_cast<std::size_t>(state.announced_size()) ||
        step.file.size() > qx::net::kMaxAnnouncedSize) {
      std::abort();
    }
  }
  return 0;
}
