#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "link/Frame.h"
#include "link/FrameReassembler.h"

namespace qx::test {

// A reply frame as the configurator's side received it.
struct Reply {
  std::uint8_t code = 0;
  std::vector<std::uint8_t> data;
};

// The configurator's end of a simulated modem's port, for tests: opens the device raw,
// sends command frames built by the project's codec and collects reply frames.
class PortClient {
 public:
  explicit PortClient(const std::string& path) {
    m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd >= 0) {
      termios raw{};
      ::tcgetattr(m_fd, &raw);
      ::cfmakeraw(&raw);
      ::tcsetattr(m_fd, TCSANOW, &raw);
    }
  }
  // Takes over an open descriptor, such as an accepted TCP connection.
  static PortClient adopt(int fd) { return PortClient(fd); }
  PortClient(PortClient&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  ~PortClient() {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
  }
  PortClient(const PortClient&) = delete;
  PortClient& operator=(const PortClient&) = delete;

  [[nodiscard]] bool isOpen() const { return m_fd >= 0; }

  bool send(std::uint8_t code, const std::vector<std::uint8_t>& data = {}) {
    const auto frame = m_builder.build(code, data);
    return ::write(m_fd, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size());
  }

  bool sendRaw(const std::vector<std::uint8_t>& bytes) {
    return ::write(m_fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

  // Reads until count replies have come (or the time is up); returns those received.
  std::vector<Reply> replies(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (m_replies.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !readOnce(static_cast<int>(left.count()))) {
        break;
      }
    }
    std::vector<Reply> out;
    out.swap(m_replies);
    return out;
  }

  // True when the device reports that it went away (hang-up or read error).
  bool hungUp(std::chrono::milliseconds timeout) {
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) {
      return false;
    }
    std::uint8_t b[64];
    return (p.revents & (POLLHUP | POLLERR)) != 0 || ::read(m_fd, b, sizeof b) <= 0;
  }

  // Every received byte with the time it came, for timing checks.
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::size_t>> arrivals;

 private:
  explicit PortClient(int fd) : m_fd(fd) {}

  bool readOnce(int timeoutMs) {
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) {
      return false;
    }
    std::uint8_t buffer[4096];
    const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    if (n <= 0) {
      return false;
    }
    arrivals.emplace_back(std::chrono::steady_clock::now(), static_cast<std::size_t>(n));
    m_reassembler.ScanFrames(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)),
                             [this](const link::FrameView& f) {
                               m_replies.push_back({f.code, {f.data.begin(), f.data.end()}});
                             });
    return true;
  }

  int m_fd = -1;
  link::CommandFrameBuilder m_builder;
  link::FrameReassembler m_reassembler{link::kReplyMarker};
  std::vector<Reply> m_replies;
};

}  // namespace qx::test
