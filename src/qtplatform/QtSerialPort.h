#pragma once

#include <QSerialPort>
#include <QTimer>

#include "platform/SerialPort.h"

namespace qx::qt {

// The serial port behind the core's interface. Received bytes are handed over as soon as
// Qt reports them. A write only queues its bytes: the event loop hands them to the system
// while it goes on running, so a slow line never freezes the program. A port that
// disappears (USB unplugged; found by the next write, or within a second while idle), a
// write the system refuses and a queue that stops draining (nothing taken for twice the
// time the line needs, plus two seconds) all close the port and report once through the
// error handler.
class QtSerialPort : public platform::SerialPort {
 public:
  QtSerialPort();
  ~QtSerialPort() override;
  platform::OpenResult open(const std::string& name, const platform::SerialSettings& settings) override;
  // Hands the system, without waiting, what it takes of the bytes still queued, then
  // closes: a command written just before (a restart) still goes out; what the system
  // cannot take at once is dropped.
  void close() override;
  [[nodiscard]] bool isOpen() const override;
  int write(std::span<const std::uint8_t> bytes) override;
  void setReceiveHandler(ReceiveHandler handler) override { m_receive = std::move(handler); }
  void setErrorHandler(ErrorHandler handler) override { m_error = std::move(handler); }

 private:
  // How long the queue may go without the system taking a byte, for that many bytes.
  [[nodiscard]] int drainAllowanceMs(qint64 bytes) const;
  void onBytesWritten();
  // A device that is gone leaves its port hung up: readable with nothing to read, which Qt
  // passes over in silence (and its event loop spins) until something is written.
  void checkHangUp();
  // Closes the port, dropping what is still queued, and reports the reason once.
  void fail(const std::string& reason);

  QSerialPort m_port;
  QTimer m_drainWatchdog;
  QTimer m_hangUpCheck;
  int m_baudRate = 19200;
  ReceiveHandler m_receive;
  ErrorHandler m_error;
};

}  // namespace qx::qt
