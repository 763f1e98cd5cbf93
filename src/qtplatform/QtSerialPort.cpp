#include "qtplatform/QtSerialPort.h"

#include <QByteArray>

namespace qx::qt {

QtSerialPort::QtSerialPort() {
  QObject::connect(&m_port, &QSerialPort::readyRead, [this] {
    const QByteArray bytes = m_port.readAll();
    if (m_receive && !bytes.isEmpty()) {
      m_receive(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                              static_cast<std::size_t>(bytes.size())));
    }
  });
  QObject::connect(&m_port, &QSerialPort::errorOccurred, [this](QSerialPort::SerialPortError error) {
    if (error == QSerialPort::ResourceError && m_port.isOpen()) {
      const std::string reason = m_port.errorString().toStdString();
      m_port.close();
      if (m_error) {
        m_error(reason);
      }
    }
  });
}

QtSerialPort::~QtSerialPort() {
  m_port.close();
}

platform::OpenResult QtSerialPort::open(const std::string& name, const platform::SerialSettings& settings) {
  if (m_port.isOpen()) {
    m_port.close();
  }
  m_port.setPortName(QString::fromStdString(name));
  m_port.setBaudRate(settings.baudRate);
  m_port.setDataBits(static_cast<QSerialPort::DataBits>(settings.dataBits));
  m_port.setStopBits(settings.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
  m_port.setParity(settings.parity ? QSerialPort::EvenParity : QSerialPort::NoParity);
  m_port.setFlowControl(settings.hardwareFlowControl ? QSerialPort::HardwareControl : QSerialPort::NoFlowControl);
  platform::OpenResult result;
  if (!m_port.open(QIODevice::ReadWrite)) {
    switch (m_port.error()) {
      case QSerialPort::DeviceNotFoundError:
        result.error = platform::OpenError::NotFound;
        break;
      case QSerialPort::PermissionError:
        result.error = platform::OpenError::PermissionDenied;
        break;
      case QSerialPort::OpenError:
        result.error = platform::OpenError::Busy;
        break;
      default:
        result.error = platform::OpenError::Other;
        break;
    }
    result.detail = m_port.errorString().toStdString();
    m_port.close();
    return result;
  }
  // DTR and RTS held low, as the modem expects.
  m_port.setDataTerminalReady(false);
  m_port.setRequestToSend(false);
  // Bytes the device queued before this opening belong to an earlier connection.
  m_port.clear(QSerialPort::Input);
  return result;
}

void QtSerialPort::close() {
  if (m_port.isOpen()) {
    m_port.close();
  }
}

bool QtSerialPort::isOpen() const {
  return m_port.isOpen();
}

int QtSerialPort::write(std::span<const std::uint8_t> bytes) {
  if (!m_port.isOpen()) {
    return 0;
  }
  const qint64 written = m_port.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  if (written < 0) {
    return -1;
  }
  // The write completes in the event loop; wait as long as the link allows for slow ports.
  const int timeoutMs = 100 * static_cast<int>(bytes.size()) + 1000;
  while (m_port.bytesToWrite() > 0) {
    if (!m_port.waitForBytesWritten(timeoutMs)) {
      return m_port.isOpen() && m_port.error() == QSerialPort::TimeoutError ? static_cast<int>(written) : -1;
    }
  }
  return static_cast<int>(written);
}

}  // namespace qx::qt
