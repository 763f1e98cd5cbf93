#pragma once

#include <cstddef>
#include <string>

namespace qx::sim {

// The simulated modem's side of the wire to the configurator: a pseudo-terminal standing in
// for the USB serial port, or (as a GPRS modem) a TCP connection to the remote configuration
// server. Unplugging closes it, plugging in opens it again.
class Transport {
 public:
  virtual ~Transport() = default;
  // Makes the wire appear; false with a reason when it cannot.
  virtual bool open(std::string& error) = 0;
  // Makes it disappear; the peer sees the device removed or the connection closed.
  virtual void close() = 0;
  // A non-blocking descriptor to poll, read and write while open, -1 otherwise.
  [[nodiscard]] virtual int fd() const = 0;
  // Bytes written that the peer has not taken yet, where the transport can tell.
  [[nodiscard]] virtual std::size_t unreadByPeer() const { return 0; }
  // True when a failed open is tried again later (a modem dialling its server) rather than
  // being an error (a device that cannot be made).
  [[nodiscard]] virtual bool retriesWhenAbsent() const { return false; }
  // Where the configurator finds it: the device path, or the server's address.
  [[nodiscard]] virtual std::string where() const = 0;
};

}  // namespace qx::sim
