/*
 * Dials the configuration server and holds the connected, non-blocking socket that fd() hands out.
 * open() first drops an earlier connection, then resolves the host and tries its addresses in
 * order until one accepts. m_socket is -1 while there is no connection, which is what the other
 * methods test.
 */
#include "sim/TcpClientTransport.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qx::sim {
namespace {

// Applies to each address, so a host with two silent ones can hold up open() for 6 seconds.
constexpr int kConnectTimeoutMs = 3000;

// Connects a non-blocking socket within the time-out; returns 0 or the error number.
int connectWithin(int s, const addrinfo& a) {
  if (::connect(s, a.ai_addr, a.ai_addrlen) == 0) {
    return 0;
  }
  if (errno != EINPROGRESS) {
    return errno;
  }
  pollfd p{s, POLLOUT, 0};
  if (::poll(&p, 1, kConnectTimeoutMs) <= 0) {
    return ETIMEDOUT;
  }
  // Writable only means that the attempt has ended; SO_ERROR tells how, with 0 for connected.
  int error = 0;
  socklen_t length = sizeof error;
  ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length);
  return error;
}

}  // namespace

bool TcpClientTransport::open(std::string& error) {
  close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int lookup = ::getaddrinfo(m_host.c_str(), m_port.c_str(), &hints, &found);
  if (lookup != 0) {
    error = "cannot find " + where() + ": " + ::gai_strerror(lookup);
    return false;
  }
  // Each attempt overwrites this, so the message gives the reason of the last address tried.
  int lastError = ECONNREFUSED;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) {
      lastError = errno;
      continue;
    }
    lastError = connectWithin(s, *a);
    if (lastError == 0) {
      const int on = 1;
      ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      m_socket = s;
      break;
    }
    ::close(s);
  }
  ::freeaddrinfo(found);
  if (m_socket < 0) {
    error = "cannot connect to " + where() + ": " + std::strerror(lastError);
    return false;
  }
  return true;
}

void TcpClientTransport::close() {
  if (m_socket >= 0) {
    ::close(m_socket);
  }
  m_socket = -1;
}

// Counts what the peer's TCP has not acknowledged yet, not what its program has read.
std::size_t TcpClientTransport::unreadByPeer() const {
  int queued = 0;
  if (m_socket < 0 || ::ioctl(m_socket, SIOCOUTQ, &queued) != 0 || queued < 0) {
    return 0;
  }
  return static_cast<std::size_t>(queued);
}

}  // namespace qx::sim
