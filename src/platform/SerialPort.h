#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace qx::platform {

// Line settings applied every time the modem's port is opened.
struct SerialSettings {
  int baudRate = 19200;
  int dataBits = 8;
  int stopBits = 1;
  bool parity = false;
  bool hardwareFlowControl = false;
};

enum class OpenError { None, NotFound, PermissionDenied, Busy, Other };

struct OpenResult {
  OpenError error = OpenError::None;
  std::string detail;  // the system's own words, for a message
  [[nodiscard]] bool ok() const { return error == OpenError::None; }
};

// One serial port. Received bytes are pushed into the core through the receive handler,
// on the thread that runs the core; a port that vanishes (USB unplugged) reports through
// the error handler after it has closed itself.
class SerialPort {
 public:
  using ReceiveHandler = std::function<void(std::span<const std::uint8_t>)>;
  using ErrorHandler = std::function<void(const std::string&)>;

  virtual ~SerialPort() = default;
  virtual OpenResult open(const std::string& name, const SerialSettings& settings) = 0;
  virtual void close() = 0;
  [[nodiscard]] virtual bool isOpen() const = 0;
  // Queues the bytes and returns at once: the number queued, 0 while the port is closed,
  // or -1 when the port refuses them. A write that fails later closes the port and reports
  // through the error handler.
  virtual int write(std::span<const std::uint8_t> bytes) = 0;
  virtual void setReceiveHandler(ReceiveHandler handler) = 0;
  virtual void setErrorHandler(ErrorHandler handler) = 0;
};

// What the system knows about one serial port.
struct PortInfo {
  std::string name;         // what the user and config.ini call it: "/dev/ttyACM0", "COM7"
  std::string description;  // the friendly name, as far as the system has one
  std::string manufacturer;
  std::uint16_t vendorId = 0;  // 0 when unknown
  std::uint16_t productId = 0;
};

class PortEnumerator {
 public:
  virtual ~PortEnumerator() = default;
  [[nodiscard]] virtual std::vector<PortInfo> ports() = 0;
  // Whether a port of that name is there now: a port named on the command line (a
  // pseudo-terminal, say) may be missing from the list and still exist.
  [[nodiscard]] virtual bool portExists(const std::string& name) {
    for (const auto& port : ports()) {
      if (port.name == name) {
        return true;
      }
    }
    return false;
  }
};

}  // namespace qx::platform
