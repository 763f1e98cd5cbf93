#include "qtplatform/QtTcpServer.h"

#include <QHostAddress>

namespace qx::qt {
namespace {

// An IPv4 peer as dotted text, also when the system reports it IPv4-mapped.
std::string peerText(const QHostAddress& address) {
  bool isIpv4 = false;
  const quint32 ipv4 = address.toIPv4Address(&isIpv4);
  return (isIpv4 ? QHostAddress(ipv4) : address).toString().toStdString();
}

}  // namespace

QtTcpConnection::QtTcpConnection(QTcpSocket* socket) : m_socket(socket), m_peer(peerText(socket->peerAddress())) {
  m_socket->setParent(nullptr);
  QObject::connect(m_socket, &QTcpSocket::readyRead, m_socket, [this] {
    const QByteArray bytes = m_socket->readAll();
    if (!bytes.isEmpty() && m_data) {
      m_data(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                           static_cast<std::size_t>(bytes.size())));
    }
  });
  QObject::connect(m_socket, &QTcpSocket::disconnected, m_socket, [this] { reportClosed(0, "closed"); });
  QObject::connect(m_socket, &QTcpSocket::errorOccurred, m_socket, [this](QAbstractSocket::SocketError error) {
    // The peer closing (or resetting, which Qt does not tell apart) ends in disconnected.
    if (error == QAbstractSocket::RemoteHostClosedError) {
      return;
    }
    reportClosed(kSocketErrorBase + static_cast<int>(error), m_socket->errorString().toStdString());
    m_socket->abort();
  });
}

QtTcpConnection::~QtTcpConnection() {
  QObject::disconnect(m_socket, nullptr, nullptr, nullptr);
  m_socket->abort();
  m_socket->deleteLater();
}

void QtTcpConnection::reportClosed(int errorCode, const std::string& reason) {
  if (m_reported) {
    return;
  }
  m_reported = true;
  if (m_closed) {
    m_closed(errorCode, reason);
  }
}

int QtTcpConnection::write(std::span<const std::uint8_t> bytes) {
  if (m_socket->state() != QAbstractSocket::ConnectedState) {
    return -1;
  }
  return static_cast<int>(
      m_socket->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())));
}

void QtTcpConnection::close() {
  m_reported = true;
  QObject::disconnect(m_socket, nullptr, nullptr, nullptr);
  m_socket->abort();
}

QtTcpServer::QtTcpServer() {
  QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
      auto connection = std::make_unique<QtTcpConnection>(socket);
      if (m_handler) {
        m_handler(std::move(connection));
      }
    }
  });
}

bool QtTcpServer::listen(std::uint16_t port) {
  if (m_server.isListening()) {
    m_server.close();
  }
  // Hundreds of modems may dial at once (the fleet server after a network outage): a short
  // accept queue would leave some of them connected on their side only, waiting for ever.
  m_server.setListenBacklogSize(kListenBacklog);
  return m_server.listen(
      m_host.empty() ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(QString::fromStdString(m_host)), port);
}

}  // namespace qx::qt
