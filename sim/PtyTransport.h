#pragma once

#include <string>

#include "sim/Transport.h"

namespace qx::sim {

// A pseudo-terminal pair: the modem serves on the master, the configurator opens the slave
// device like a USB serial port. The optional link path is kept pointing at the current
// slave, also after a re-plug that brings a new one. The modem holds the slave open too, so
// that a configurator closing and reopening the port does not hang the master up, and sets
// it raw, so that no line discipline touches the frames.
class PtyTransport : public Transport {
 public:
  explicit PtyTransport(std::string linkPath = {}) : m_linkPath(std::move(linkPath)) {}
  ~PtyTransport() override { close(); }
  PtyTransport(const PtyTransport&) = delete;
  PtyTransport& operator=(const PtyTransport&) = delete;

  bool open(std::string& error) override;
  void close() override;
  [[nodiscard]] int fd() const override { return m_master; }
  [[nodiscard]] std::size_t unreadByPeer() const override;
  // The link path when one was asked for, otherwise the slave device.
  [[nodiscard]] std::string where() const override { return m_linkPath.empty() ? m_slavePath : m_linkPath; }
  [[nodiscard]] const std::string& slavePath() const { return m_slavePath; }

 private:
  bool pointLink(std::string& error);

  std::string m_linkPath;
  std::string m_slavePath;
  int m_master = -1;
  int m_slave = -1;
};

}  // namespace qx::sim
