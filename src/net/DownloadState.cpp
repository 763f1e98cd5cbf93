/*
 * Collects one download from the reads of a connection. feed takes a header first and from then on
 * hands the bytes to append, until the announced size is reached or overrun and the state is empty
 * again. acquire and release decide which kind of download may use it.
 */
#include "net/DownloadState.h"

namespace qx::net {

bool DownloadState::acquire(Owner owner) {
  if (m_owner != Owner::None && m_owner != owner) {
    return false;
  }
  m_owner = owner;
  reset();
  return true;
}

void DownloadState::release(Owner owner) {
  if (m_owner == owner) {
    m_owner = Owner::None;
    reset();
  }
}

void DownloadState::reset() {
  m_downloadMode = 0;
  m_announcedSize = 0;
  m_downloadBuffer = {};
}

int DownloadState::percent() const {
  if (m_announcedSize <= 0) {
    return 0;
  }
  // Multiplied in 64 bits, since 64 MiB times 100 does not fit in 32. It rounds down: 3 of 8 bytes
  // give 37.
  return static_cast<int>(static_cast<std::int64_t>(m_downloadBuffer.size()) * 100 / m_announcedSize);
}

DownloadState::Step DownloadState::append(std::span<const std::uint8_t> bytes, Step step) {
  // What would overrun the announced size is never appended.
  if (bytes.size() > static_cast<std::size_t>(m_announcedSize) - m_downloadBuffer.size()) {
    reset();
    step.kind = Step::Kind::TooMany;
    return step;
  }
  m_downloadBuffer.insert(m_downloadBuffer.end(), bytes.begin(), bytes.end());
  step.percent = percent();
  if (m_downloadBuffer.size() == static_cast<std::size_t>(m_announcedSize)) {
    step.kind = Step::Kind::Complete;
    step.file = std::move(m_downloadBuffer);
    // Also brings the moved-from buffer back to a known empty state.
    reset();
  }
  return step;
}

DownloadState::Step DownloadState::feed(std::span<const std::uint8_t> bytes) {
  Step step;
  if (m_downloadMode == 1) {
    step.kind = Step::Kind::Progress;
    return append(bytes, std::move(step));
  }
  step.header = parseFileHeader(bytes);
  switch (step.header.kind) {
    case FileHeader::Kind::NotHeader:
      step.text = textUpToNul(bytes);
      return step;
    case FileHeader::Kind::BadSize:
      step.kind = Step::Kind::BadSize;
      return step;
    case FileHeader::Kind::Header:
      break;
  }
  m_downloadMode = 1;
  m_announcedSize = static_cast<std::int32_t>(step.header.size);
  step.kind = Step::Kind::Header;
  // File bytes that came in the same read as the header are the file's first bytes.
  const auto rest = bytes.subspan(step.header.length);
  if (rest.empty()) {
    return step;
  }
  // append changes the kind only on completion or overrun, so a header with part of the file stays
  // Header and carries its percent.
  return append(rest, std::move(step));
}

}  // namespace qx::net
