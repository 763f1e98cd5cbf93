#include "qtplatform/QtTcpClient.h"

#include <QNetworkInformation>

namespace qx::qt {

QtTcpClient::QtTcpClient() : m_socket(new QTcpSocket) {
  wire();
}

QtTcpClient::~QtTcpClient() {
  QObject::disconnect(m_socket, nullptr, nullptr, nullptr);
  // The last words (an "endtransfer#") reach the system even when the program ends now.
  if (m_socket->state() == QAbstractSocket::ConnectedState) {
    m_socket->flush();
  }
  m_socket->abort();
  m_socket->deleteLater();
}

void QtTcpClient::wire() {
  QObject::connect(m_socket, &QTcpSocket::connected, m_socket, [this] {
    if (m_connected) {
      m_connected();
    }
  });
  QObject::connect(m_socket, &QTcpSocket::readyRead, m_socket, [this] {
    const QByteArray bytes = m_socket->readAll();
    if (!bytes.isEmpty() && m_data) {
      m_data(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                           static_cast<std::size_t>(bytes.size())));
    }
  });
  QObject::connect(m_socket, &QTcpSocket::disconnected, m_socket, [this] {
    if (!m_ended) {
      m_ended = true;
      if (m_disconnected) {
        m_disconnected();
      }
    }
  });
  QObject::connect(m_socket, &QTcpSocket::errorOccurred, m_socket, [this](QAbstractSocket::SocketError error) {
    // The peer closing ends in disconnected.
    if (error == QAbstractSocket::RemoteHostClosedError || m_ended) {
      return;
    }
    m_ended = true;
    if (m_error) {
      m_error(kSocketErrorBase + static_cast<int>(error), m_socket->errorString().toStdString());
    }
  });
}

void QtTcpClient::connectTo(const std::string& host, std::uint16_t port) {
  m_ended = false;
  m_socket->abort();
  m_socket->connectToHost(QString::fromStdString(host), port);
}

int QtTcpClient::write(std::span<const std::uint8_t> bytes) {
  if (m_socket->state() != QAbstractSocket::ConnectedState) {
    return -1;
  }
  return static_cast<int>(
      m_socket->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())));
}

void QtTcpClient::close() {
  m_ended = true;
  QObject::disconnect(m_socket, nullptr, nullptr, nullptr);
  // What was written is still handed to the system before the connection ends.
  if (m_socket->state() == QAbstractSocket::ConnectedState) {
    m_socket->flush();
  }
  m_socket->disconnectFromHost();
}

bool QtTcpClient::isConnected() const {
  return m_socket->state() == QAbstractSocket::ConnectedState;
}

QtNetworkAccess::QtNetworkAccess(bool askReachability) : m_askReachability(askReachability) {}

bool QtNetworkAccess::online() const {
  // The backend is loaded at the first question, not at the program's start: loading it (a
  // plugin, and the network manager's state over D-Bus) costs the window's start 8 ms.
  if (!m_reachability) {
    m_reachability =
        m_askReachability && QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
  }
  const QNetworkInformation* info = *m_reachability ? QNetworkInformation::instance() : nullptr;
  // A local network counts, as a LAN connection always has: the service may be there.
  return info == nullptr || info->reachability() != QNetworkInformation::Reachability::Disconnected;
}

}  // namespace qx::qt
