#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/SilenceWatch.h"
#include "platform/Network.h"

namespace qx::net {

// Why a server's address typed by the user cannot be taken.
enum class AddressProblem {
  None,
  HostEmpty,
  HostInvalid,  // a character no host name or IP address holds, or a label that starts or ends with '-'
  PortInvalid,  // not a whole number from 1 to 65535
};

// Checks a host and a port as typed (surrounding spaces ignored); the port is set when both
// are good.
AddressProblem checkServerAddress(const std::string& host, const std::string& portText, int& port);

// "Test connection": one TCP connection to a server, closed as soon as it stands, ending
// with one result. Nothing is sent. A new test ends the one before without its result.
class ConnectionTest {
 public:
  static constexpr int kTimeoutMs = 10'000;
  struct Result {
    enum class Outcome { Connected, Failed, TimedOut, Offline };
    Outcome outcome = Outcome::Failed;
    std::string reason;  // Failed: the platform's words
  };

  // network: null in a program that offers none (every test ends Offline).
  ConnectionTest(platform::NetworkAccess* network, platform::Scheduler& scheduler)
      : m_network(network), m_scheduler(scheduler), m_timeout(scheduler) {}

  void start(const std::string& host, std::uint16_t port, std::function<void(const Result&)> finished);
  void cancel();
  [[nodiscard]] bool running() const { return m_client != nullptr; }

 private:
  void finish(Result result);

  platform::NetworkAccess* m_network;
  platform::Scheduler& m_scheduler;
  Later m_timeout;
  std::unique_ptr<platform::TcpClient> m_client;
  std::function<void(const Result&)> m_finished;
};

}  // namespace qx::net
