/*
 * Exercises the simulated modem's dial-out side over real loopback TCP, with the test playing the
 * server and talking to the modem through PortClient. The listener must exist before the modem is
 * built, because its port is handed over at construction. One test drops an accepted connection
 * and waits for the next; the other points the modem at a port whose listener has gone.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "PortClient.h"
#include "sim/SimulatedModem.h"

using namespace qx::sim;
using namespace std::chrono_literals;
using qx::test::PortClient;

namespace {

// A loopback listening socket standing in for the remote configuration server.
class Server {
 public:
  Server() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so bind picks a free one and getsockname reads back which it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(m_fd, 4);
    socklen_t length = sizeof a;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length);
    m_port = ntohs(a.sin_port);
  }
  ~Server() { ::close(m_fd); }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  [[nodiscard]] std::string port() const { return std::to_string(m_port); }
  // The next modem that connects within the time, or -1.
  int accept(std::chrono::milliseconds timeout) {
    pollfd p{m_fd, POLLIN, 0};
    // Zero means the time ran out and a negative value that poll failed; both end as -1, so
    // accept4 runs only after poll has reported the socket.
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) {
      return -1;
    }
    return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  }

 private:
  int m_fd = -1;
  std::uint16_t m_port = 0;
};

bool identifies(PortClient& modem) {
  modem.send(0);
  const auto r = modem.replies(1, 2s);
  // The first data byte is 1 when the application answers; a bootloader answers the same command
  // with 0 there.
  return r.size() == 1 && r[0].code == 0 && r[0].data.size() == 5 && r[0].data[0] == 1;
}

}  // namespace

TEST(GprsModem, ConnectsToTheServerAndComesBackAfterTheServerDropsIt) {
  Server server;
  SimulatorOptions options;
  options.seed = 3;
  options.replugDelay = 200ms;
  auto modem = SimulatedModem::overTcp(options, "127.0.0.1", server.port());
  std::string error;
  ASSERT_TRUE(modem->start(error)) << error;

  const int first = server.accept(2s);
  ASSERT_GE(first, 0);
  {
    PortClient connection = PortClient::adopt(first);
    EXPECT_TRUE(identifies(connection));
  }  // the server drops the connection
  // Three seconds leaves ample room beyond the 200 ms replugDelay.
  const int second = server.accept(3s);
  ASSERT_GE(second, 0) << "the modem dials again";
  PortClient connection = PortClient::adopt(second);
  EXPECT_TRUE(identifies(connection));
}

TEST(GprsModem, KeepsDiallingWhileNoServerListens) {
  SimulatorOptions options;
  options.replugDelay = 100ms;
  std::string port;
  {
    Server closedAgain;  // a port nobody listens on once this is gone
    port = closedAgain.port();
  }
  auto modem = SimulatedModem::overTcp(options, "127.0.0.1", port);
  std::string error;
  EXPECT_TRUE(modem->start(error)) << "a refused connection is not an error for a GPRS modem";
  EXPECT_FALSE(modem->plugged());
}
