#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Clock.h"

namespace qx::monitor {

// The configurator's own event log: one file per day, "YYYY-MM-DD.log" in the log folder,
// one line per remote-session event, "[hh:mm:ss.mmm] - text" with CR LF. Texts are kept
// as UTF-8 on this platform.
class EventLog {
 public:
  EventLog(std::filesystem::path logDir, const platform::Clock& clock);

  [[nodiscard]] std::filesystem::path fileFor(const platform::LocalTime& time) const;
  // Appends one line with a single write; a folder or file that cannot be made loses the
  // line silently. Returns whether it was written.
  bool WriteEventLog(const std::string& text) const;

  // The most the folder's daily files may hold together: past it, the oldest are removed
  // (never the one being written). Looked at with the first line and after each hundredth
  // of the limit written.
  void setFolderLimit(std::uint64_t bytes) { m_limit = bytes; }
  [[nodiscard]] std::uint64_t folderLimit() const { return m_limit; }
  static constexpr std::uint64_t kDefaultFolderLimit = 100ULL * 1024 * 1024;

 private:
  void keepWithinLimit(const std::filesystem::path& current) const;

  std::filesystem::path m_dir;
  const platform::Clock& m_clock;
  std::uint64_t m_limit = kDefaultFolderLimit;
  // Bytes written since the folder was last looked at; none looked at yet while unset.
  mutable std::optional<std::uint64_t> m_writtenSinceCheck;
};

}  // namespace qx::monitor
