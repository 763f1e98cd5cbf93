#pragma once

#include <filesystem>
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

 private:
  std::filesystem::path m_dir;
  const platform::Clock& m_clock;
};

}  // namespace qx::monitor
