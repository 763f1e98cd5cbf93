#pragma once

#include <string>

#include "sim/Transport.h"

namespace qx::sim {

// The GPRS modem's wire: a TCP connection to the configurator's remote configuration
// server. Like the modem, it connects again after the connection is lost or refused.
class TcpClientTransport : public Transport {
 public:
  TcpClientTransport(std::string host, std::string port) : m_host(std::move(host)), m_port(std::move(port)) {}
  ~TcpClientTransport() override { close(); }
  TcpClientTransport(const TcpClientTransport&) = delete;
  TcpClientTransport& operator=(const TcpClientTransport&) = delete;

  bool open(std::string& error) override;
  void close() override;
  [[nodiscard]] int fd() const override { return m_socket; }
  [[nodiscard]] std::size_t unreadByPeer() const override;
  [[nodiscard]] std::string where() const override { return m_host + ":" + m_port; }
  [[nodiscard]] bool retriesWhenAbsent() const override { return true; }

 private:
  std::string m_host;
  std::string m_port;
  int m_socket = -1;
};

}  // namespace qx::sim
