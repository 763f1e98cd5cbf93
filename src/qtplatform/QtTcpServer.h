#pragma once

#include <QTcpServer>

#include <QTcpSocket>
#include <string>

#include "platform/Network.h"

namespace qx::qt {

// One accepted connection. Received bytes are handed over as Qt reports them; a write
// queues its bytes and returns. The peer closing, or an error that ends the connection,
// is reported once through the closed handler (0 for an orderly close, otherwise
// kSocketErrorBase plus Qt's socket error number).
class QtTcpConnection : public platform::TcpConnection {
 public:
  static constexpr int kSocketErrorBase = 1000;

  // Takes the socket over; it is released when the connection is.
  explicit QtTcpConnection(QTcpSocket* socket);
  ~QtTcpConnection() override;
  QtTcpConnection(const QtTcpConnection&) = delete;
  QtTcpConnection& operator=(const QtTcpConnection&) = delete;

  int write(std::span<const std::uint8_t> bytes) override;
  // Drops the connection without a word to the closed handler.
  void close() override;
  [[nodiscard]] std::string peerAddress() const override { return m_peer; }
  void setDataHandler(DataHandler handler) override { m_data = std::move(handler); }
  void setClosedHandler(ClosedHandler handler) override { m_closed = std::move(handler); }

 private:
  void reportClosed(int errorCode, const std::string& reason);

  QTcpSocket* m_socket;
  std::string m_peer;
  bool m_reported = false;
  DataHandler m_data;
  ClosedHandler m_closed;
};

// The listening socket of the remote configuration server: IPv4 on every interface, as a
// modem dials an IPv4 address.
class QtTcpServer : public platform::TcpServer {
 public:
  QtTcpServer();
  bool listen(std::uint16_t port) override;
  void close() override { m_server.close(); }
  [[nodiscard]] bool isListening() const override { return m_server.isListening(); }
  void setConnectionHandler(ConnectionHandler handler) override { m_handler = std::move(handler); }
  // The address listened on: an IPv4 address of this machine, or empty for all of them.
  void setListenAddress(std::string host) override { m_host = std::move(host); }
  // The port listened on (the one the system chose for port 0).
  [[nodiscard]] std::uint16_t serverPort() const { return m_server.serverPort(); }
  // Connections the system queues for acceptance (it may cap them lower).
  static constexpr int kListenBacklog = 1024;

 private:
  QTcpServer m_server;
  ConnectionHandler m_handler;
  std::string m_host;
};

}  // namespace qx::qt
