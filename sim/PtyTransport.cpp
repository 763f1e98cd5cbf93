/*
 * Creates and tears down a non-blocking pseudo-terminal pair with an optional symbolic link to its
 * slave end. Opening first closes any earlier pair, records the new one and then points the link;
 * a failed link undoes the whole opening. The stored slave path ties the steps together: it is the
 * link's target when the link is made and the proof of ownership when it is removed.
 */
#include "sim/PtyTransport.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace qx::sim {

bool PtyTransport::open(std::string& error) {
  close();
  int master = -1;
  int slave = -1;
  std::array<char, 256> name{};
  if (::openpty(&master, &slave, name.data(), nullptr, nullptr) != 0) {
    error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::cfsetispeed(&raw, B19200);
  ::cfsetospeed(&raw, B19200);
  ::tcsetattr(slave, TCSANOW, &raw);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  ::chmod(name.data(), 0660);
  m_master = master;
  m_slave = slave;
  m_slavePath = name.data();
  // The members are set before this call because the link takes its target from m_slavePath and
  // close() needs the descriptors to undo a failure.
  if (!m_linkPath.empty() && !pointLink(error)) {
    close();
    return false;
  }
  return true;
}

bool PtyTransport::pointLink(std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path link(m_linkPath);
  const auto status = fs::symlink_status(link, ec);
  if (!ec && fs::exists(status) && !fs::is_symlink(status)) {
    error = m_linkPath + " exists and is not a symbolic link; not replacing it";
    return false;
  }
  // A new link beside the old one, renamed over it, so the path never dangles half-made.
  const fs::path temporary = link.parent_path() / (link.filename().string() + ".qxsim-new");
  // A leftover temporary link would make create_symlink fail. The next call overwrites ec, so a
  // failed removal does not count by itself.
  fs::remove(temporary, ec);
  fs::create_symlink(m_slavePath, temporary, ec);
  if (!ec) {
    fs::rename(temporary, link, ec);
  }
  if (ec) {
    fs::remove(temporary, ec);
    error = "cannot make " + m_linkPath + " point to " + m_slavePath + ": " + ec.message();
    return false;
  }
  return true;
}

std::size_t PtyTransport::unreadByPeer() const {
  int queued = 0;
  // What the master wrote waits in the slave's input queue until somebody reads it, so the slave
  // is the end to ask.
  if (m_slave < 0 || ::ioctl(m_slave, TIOCINQ, &queued) != 0 || queued < 0) {
    return 0;
  }
  return static_cast<std::size_t>(queued);
}

void PtyTransport::close() {
  if (!m_linkPath.empty() && !m_slavePath.empty()) {
    // Remove the link only while it still names this modem's device.
    std::error_code ec;
    if (std::filesystem::read_symlink(m_linkPath, ec) == m_slavePath) {
      std::filesystem::remove(m_linkPath, ec);
    }
  }
  if (m_slave >= 0) {
    ::close(m_slave);
  }
  if (m_master >= 0) {
    ::close(m_master);
  }
  m_master = -1;
  m_slave = -1;
  m_slavePath.clear();
}

}  // namespace qx::sim
