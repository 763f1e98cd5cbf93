#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace qx::platform {

// The error code of a connection the peer reset (the Windows socket number, which the
// configurator has always reported).
inline constexpr int kConnectionResetByPeer = 10054;

// One established TCP connection (a modem that called the remote configuration server).
class TcpConnection {
 public:
  using DataHandler = std::function<void(std::span<const std::uint8_t>)>;
  using ClosedHandler = std::function<void(int errorCode, const std::string& reason)>;

  virtual ~TcpConnection() = default;
  virtual int write(std::span<const std::uint8_t> bytes) = 0;
  virtual void close() = 0;
  [[nodiscard]] virtual std::string peerAddress() const = 0;
  virtual void setDataHandler(DataHandler handler) = 0;
  // errorCode 0 for an orderly close; otherwise the platform's error, reason in words.
  virtual void setClosedHandler(ClosedHandler handler) = 0;
};

class TcpServer {
 public:
  using ConnectionHandler = std::function<void(std::unique_ptr<TcpConnection>)>;

  virtual ~TcpServer() = default;
  virtual bool listen(std::uint16_t port) = 0;
  virtual void close() = 0;
  [[nodiscard]] virtual bool isListening() const = 0;
  virtual void setConnectionHandler(ConnectionHandler handler) = 0;
  // The address the next listen() takes: an IPv4 address of this machine, or empty for all
  // of them. A server that can listen only on all of them ignores it.
  virtual void setListenAddress(std::string host) { (void)host; }
};

// A non-blocking TCP client for the update, download and cloud dialogues. A write queues
// its bytes and returns. close() drops the connection without a word to any handler; the
// peer closing is told through the disconnected handler, a failure (refused, reset, host
// not found) once through the error handler.
class TcpClient {
 public:
  using ConnectedHandler = std::function<void()>;
  using DataHandler = std::function<void(std::span<const std::uint8_t>)>;
  using DisconnectedHandler = std::function<void()>;
  using ErrorHandler = std::function<void(int errorCode, const std::string& reason)>;

  virtual ~TcpClient() = default;
  virtual void connectTo(const std::string& host, std::uint16_t port) = 0;
  virtual int write(std::span<const std::uint8_t> bytes) = 0;
  virtual void close() = 0;
  [[nodiscard]] virtual bool isConnected() const = 0;
  virtual void setConnectedHandler(ConnectedHandler handler) = 0;
  virtual void setDataHandler(DataHandler handler) = 0;
  virtual void setDisconnectedHandler(DisconnectedHandler handler) = 0;
  virtual void setErrorHandler(ErrorHandler handler) = 0;
};

// Where the network services get their connections, and whether the machine is online.
class NetworkAccess {
 public:
  virtual ~NetworkAccess() = default;
  [[nodiscard]] virtual std::unique_ptr<TcpClient> newClient() = 0;
  // True when the machine reports a network connection, and when it cannot tell.
  [[nodiscard]] virtual bool online() const = 0;
};

}  // namespace qx::platform
