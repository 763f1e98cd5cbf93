#pragma once

#include <QSerialPort>

#include "platform/SerialPort.h"

namespace qx::qt {

// The serial port behind the core's interface. Received bytes are handed over as soon as
// Qt reports them; a port that disappears (USB unplugged) closes and reports an error.
class QtSerialPort : public platform::SerialPort {
 public:
  QtSerialPort();
  ~QtSerialPort() override;
  platform::OpenResult open(const std::string& name, const platform::SerialSettings& settings) override;
  void close() override;
  [[nodiscard]] bool isOpen() const override;
  int write(std::span<const std::uint8_t> bytes) override;
  void setReceiveHandler(ReceiveHandler handler) override { m_receive = std::move(handler); }
  void setErrorHandler(ErrorHandler handler) override { m_error = std::move(handler); }

 private:
  QSerialPort m_port;
  ReceiveHandler m_receive;
  ErrorHandler m_error;
};

}  // namespace qx::qt
