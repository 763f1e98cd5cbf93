#pragma once

#include <QTcpSocket>

#include <memory>
#include <optional>
#include <string>

#include "platform/Network.h"

namespace qx::qt {

// A TCP client of the network services on QTcpSocket. Errors are reported once with
// kSocketErrorBase plus Qt's socket error number; the peer closing is the disconnected
// handler's; close() drops the connection silently.
class QtTcpClient : public platform::TcpClient {
 public:
  static constexpr int kSocketErrorBase = 1000;

  QtTcpClient();
  ~QtTcpClient() override;
  QtTcpClient(const QtTcpClient&) = delete;
  QtTcpClient& operator=(const QtTcpClient&) = delete;

  void connectTo(const std::string& host, std::uint16_t port) override;
  int write(std::span<const std::uint8_t> bytes) override;
  void close() override;
  [[nodiscard]] bool isConnected() const override;
  void setConnectedHandler(ConnectedHandler handler) override { m_connected = std::move(handler); }
  void setDataHandler(DataHandler handler) override { m_data = std::move(handler); }
  void setDisconnectedHandler(DisconnectedHandler handler) override { m_disconnected = std::move(handler); }
  void setErrorHandler(ErrorHandler handler) override { m_error = std::move(handler); }

 private:
  void wire();

  // Released with deleteLater: the client may be dropped inside one of its signals.
  QTcpSocket* m_socket = nullptr;
  bool m_ended = false;
  ConnectedHandler m_connected;
  DataHandler m_data;
  DisconnectedHandler m_disconnected;
  ErrorHandler m_error;
};

// New clients, and whether the machine is online: Qt's network information where a backend
// reports reachability, otherwise online.
class QtNetworkAccess : public platform::NetworkAccess {
 public:
  // askReachability false: always online (a command the user gave asks in any case).
  explicit QtNetworkAccess(bool askReachability = true);
  [[nodiscard]] std::unique_ptr<platform::TcpClient> newClient() override { return std::make_unique<QtTcpClient>(); }
  [[nodiscard]] bool online() const override;

 private:
  bool m_askReachability;
  // Whether a backend reports reachability; unknown until the first question.
  mutable std::optional<bool> m_reachability;
};

}  // namespace qx::qt
