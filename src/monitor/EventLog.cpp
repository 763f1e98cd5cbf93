#include "monitor/EventLog.h"

#include <cstdio>
#include <fstream>
#include <system_error>

namespace qx::monitor {

EventLog::EventLog(std::filesystem::path logDir, const platform::Clock& clock)
    : m_dir(std::move(logDir)), m_clock(clock) {}

std::filesystem::path EventLog::fileFor(const platform::LocalTime& time) const {
  char name[32];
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
  std::ofstream out(file, std::ios::binary | std::ios::app);
  if (!out) {
    return false;
  }
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace qx::monitor
