/*
 * Appends time-stamped lines to a file per day and holds the folder to a byte limit. A write reads
 * the clock once, for both the stamp and the file name, then makes the folder, appends, closes the
 * file and from time to time lets keepWithinLimit delete old days. The byte count that decides
 * when is changed by a const method, so concurrent calls need ordering by the caller.
 */
#include "monitor/EventLog.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

namespace qx::monitor {

EventLog::EventLog(std::filesystem::path logDir, const platform::Clock& clock)
    : m_dir(std::move(logDir)), m_clock(clock) {}

std::filesystem::path EventLog::fileFor(const platform::LocalTime& time) const {
  char name[32];
  // Zero padding gives the fixed 14-character name that keepWithinLimit looks for and sorts by.
  std::snprintf(name, sizeof name, "%.4d-%.2d-%.2d.log", time.year % 10000, time.month % 100, time.day % 100);
  return m_dir / name;
}

bool EventLog::WriteEventLog(const std::string& text) const {
  const auto now = m_clock.localNow();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "[%.2d:%.2d:%.2d.%.3d] - ", now.hour % 100, now.minute % 100, now.second % 100,
                now.millisecond % 1000);
  const std::string line = stamp + text + "\r\n";
  // The log shows the traffic with the modem and who connected: for this user only.
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(m_dir, ec);
  fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  const auto file = fileFor(now);
  // Binary mode keeps the CR LF as written on platforms that translate line ends.
  std::ofstream out(file, std::ios::binary | std::ios::app);
  if (!out) {
    return false;
  }
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  out.flush();
  // Read after the flush, so that a failure to write the buffered bytes counts too.
  const bool written = static_cast<bool>(out);
  out.close();
  // With the default limit this is one look per 1048576 bytes; the minimum of 1 keeps the step
  // above zero for limits under 100.
  if (!m_writtenSinceCheck || (*m_writtenSinceCheck += line.size()) >= std::max<std::uint64_t>(m_limit / 100, 1)) {
    m_writtenSinceCheck = 0;
    keepWithinLimit(file);
  }
  return written;
}

void EventLog::keepWithinLimit(const std::filesystem::path& current) const {
  namespace fs = std::filesystem;
  // The daily files only ("YYYY-MM-DD.log"): their names sort by date, oldest first.
  std::vector<std::pair<fs::path, std::uint64_t>> files;
  std::uint64_t total = 0;
  std::error_code ec;
  for (fs::directory_iterator it(m_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    constexpr std::size_t kNameLength = 14;  // "2026-01-31.log"
    if (name.size() != kNameLength || it->path().extension() != ".log" || !it->is_regular_file(ec)) {
      continue;
    }
    const std::uint64_t size = it->file_size(ec);
    // A file whose size cannot be read is skipped; the error is cleared because the loop stops on
    // one.
    if (ec) {
      ec.clear();
      continue;
    }
    files.emplace_back(it->path(), size);
    total += size;
  }
  std::sort(files.begin(), files.end());
  for (const auto& [path, size] : files) {
    if (total <= m_limit) {
      break;
    }
    // Today's file stays even if it alone exceeds the limit.
    if (path.filename() == current.filename()) {
      continue;
    }
    // The total falls only for a file really removed; otherwise the next oldest goes as well.
    if (fs::remove(path, ec)) {
      total -= size;
    }
  }
}

}  // namespace qx::monitor
