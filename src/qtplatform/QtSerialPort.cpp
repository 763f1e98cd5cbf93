#include "qtplatform/QtSerialPort.h"

#include <QByteArray>
#include <QSignalBlocker>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

namespace qx::qt {

namespace {
// Added to twice the line time before a queue that takes nothing counts as stuck: room for
// a device that is busy for a moment (flashing, a USB bus that is slow to poll it).
constexpr qint64 kDrainGraceMs = 2000;
// How often an open port is looked at for a hang-up: the pace of the device search.
constexpr int kHangUpCheckMs = 1000;
}  // namespace

QtSerialPort::QtSerialPort() {
  m_drainWatchdog.setSingleShot(true);
  m_hangUpCheck.setInterval(kHangUpCheckMs);
  QObject::connect(&m_hangUpCheck, &QTimer::timeout, &m_hangUpCheck, [this] { checkHangUp(); });
  QObject::connect(&m_port, &QSerialPort::readyRead, [this] {
    const QByteArray bytes = m_port.readAll();
    if (m_receive && !bytes.isEmpty()) {
      m_receive(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                              static_cast<std::size_t>(bytes.size())));
    }
  });
  QObject::connect(&m_port, &QSerialPort::bytesWritten, [this] { onBytesWritten(); });
  QObject::connect(&m_port, &QSerialPort::errorOccurred, [this](QSerialPort::SerialPortError error) {
    // A vanished device shows as a resource error on reading or writing; a write the system
    // refuses for another reason is a write error. Either way the port is of no more use.
    if ((error == QSerialPort::ResourceError || error == QSerialPort::WriteError) && m_port.isOpen()) {
      fail(m_port.errorString().toStdString());
    }
  });
  QObject::connect(&m_drainWatchdog, &QTimer::timeout, &m_drainWatchdog, [this] {
    if (m_port.isOpen()) {
      fail("the serial port took none of the " + std::to_string(m_port.bytesToWrite()) + " bytes waiting to be sent");
    }
  });
}

QtSerialPort::~QtSerialPort() {
  close();
}

platform::OpenResult QtSerialPort::open(const std::string& name, const platform::SerialSettings& settings) {
  close();
  m_baudRate = settings.baudRate > 0 ? settings.baudRate : 19200;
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
        // Qt says "permission" also for a port another program has locked or opened
        // exclusively; a node this process may read and write is busy, not forbidden.
        result.error = ::faccessat(AT_FDCWD, name.c_str(), R_OK | W_OK, AT_EACCESS) == 0
                           ? platform::OpenError::Busy
                           : platform::OpenError::PermissionDenied;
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
  m_hangUpCheck.start();
  return result;
}

void QtSerialPort::close() {
  m_drainWatchdog.stop();
  m_hangUpCheck.stop();
  if (!m_port.isOpen()) {
    return;
  }
  // Closing is no failure to report, whatever the system says on the way.
  const QSignalBlocker quiet(m_port);
  // Each flush hands the system one piece without blocking; stop once it takes no more.
  qint64 left = m_port.bytesToWrite();
  while (left > 0 && m_port.flush()) {
    const qint64 now = m_port.bytesToWrite();
    if (now >= left) {
      break;
    }
    left = now;
  }
  m_port.close();
}

bool QtSerialPort::isOpen() const {
  return m_port.isOpen();
}

int QtSerialPort::write(std::span<const std::uint8_t> bytes) {
  if (!m_port.isOpen() || bytes.empty()) {
    return 0;
  }
  // QSerialPort only queues here; its errors come later, from the event loop.
  const qint64 queued = m_port.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  if (queued < 0) {
    return -1;
  }
  if (!m_drainWatchdog.isActive()) {
    m_drainWatchdog.start(drainAllowanceMs(m_port.bytesToWrite()));
  } else {
    // More to send gives more time, but no fresh start: a stuck port written to every poll
    // must still be found out.
    const qint64 more = drainAllowanceMs(queued) - kDrainGraceMs;
    m_drainWatchdog.start(
        static_cast<int>(std::min<qint64>(m_drainWatchdog.remainingTime() + more, std::numeric_limits<int>::max())));
  }
  return static_cast<int>(queued);
}

void QtSerialPort::onBytesWritten() {
  const qint64 left = m_port.bytesToWrite();
  if (left == 0) {
    m_drainWatchdog.stop();
  } else {
    m_drainWatchdog.start(drainAllowanceMs(left));
  }
}

int QtSerialPort::drainAllowanceMs(qint64 bytes) const {
  constexpr qint64 kBitsPerByte = 12;  // start, 8 data, parity, 2 stop: the longest frame
  const qint64 lineMs = bytes * kBitsPerByte * 1000 / m_baudRate;
  return static_cast<int>(std::min<qint64>(2 * lineMs + kDrainGraceMs, std::numeric_limits<int>::max()));
}

void QtSerialPort::checkHangUp() {
  if (!m_port.isOpen()) {
    return;
  }
  // Hang-up and error are reported whatever events are asked for.
  pollfd device{static_cast<int>(m_port.handle()), 0, 0};
  if (::poll(&device, 1, 0) > 0 && (device.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    fail("the serial device has gone away");
  }
}

void QtSerialPort::fail(const std::string& reason) {
  m_drainWatchdog.stop();
  m_hangUpCheck.stop();
  {
    // What the system still holds for a stuck or vanished device is dropped, so that closing
    // does not wait for it to drain.
    const QSignalBlocker quiet(m_port);
    m_port.clear(QSerialPort::Output);
    m_port.close();
  }
  if (m_error) {
    m_error(reason);
  }
}

}  // namespace qx::qt
