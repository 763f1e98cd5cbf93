#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace qx::sim {

struct ServicesOptions {
  std::string host = "127.0.0.1";
  // 0: the system chooses (the chosen port is reported); -1: not served.
  int updatePort = 10500;
  int cloudPort = 10890;
  std::filesystem::path filesDir;  // firmware and configurator files offered and sent
  std::filesystem::path storeDir;  // the cloud's configuration files, one per IMEI
  bool silent = false;             // take connections and requests, never answer
  long bytesPerSecond = 0;         // pace the bytes of files sent; 0 unpaced
};

// What a firmware file name tells: "...fw" V "_" B1 "_" B2 "_" H "...", the builds in four
// digits and the last part in two.
struct FirmwareName {
  int version = 0;
  int build1 = 0;
  int build2 = 0;
  int last = 0;
};
std::optional<FirmwareName> parseFirmwareName(std::string_view name);
// The newest firmware file in `dir` for a modem type (the low four bits of the type in the
// file's header); empty when there is none.
std::string newestFirmware(const std::filesystem::path& dir, int type);
// The newest configurator in `dir`: a name with "KV", "_v" VERSION and an extension that
// begins with ".e", versions compared by their numbers; empty when there is none.
std::string newestConfigurator(const std::filesystem::path& dir);

// The reference update, file download and configuration cloud services, on loopback TCP:
// one thread accepts, one thread per connection speaks its dialogue.
class ServicesServer {
 public:
  explicit ServicesServer(ServicesOptions options);
  ~ServicesServer();
  ServicesServer(const ServicesServer&) = delete;
  ServicesServer& operator=(const ServicesServer&) = delete;

  // Binds the ports and starts serving; false with the reason.
  bool start(std::string& error);
  void stop();
  [[nodiscard]] int updatePort() const { return m_updatePortBound; }
  [[nodiscard]] int cloudPort() const { return m_cloudPortBound; }

  // One line per dialogue step; called from the server's threads.
  std::function<void(const std::string&)> log;

 private:
  void acceptLoop();
  void serveUpdate(int fd);
  void serveCloud(int fd);
  void say(const std::string& line);

  ServicesOptions m_options;
  int m_updateFd = -1;
  int m_cloudFd = -1;
  int m_updatePortBound = 0;
  int m_cloudPortBound = 0;
  int m_wake[2] = {-1, -1};
  std::atomic<bool> m_stopping{false};
  std::thread m_acceptor;
  // Each connection runs on a thread of its own, which ends with it; stop() waits for them.
  std::mutex m_mutex;
  std::condition_variable m_ended;
  int m_active = 0;
};

}  // namespace qx::sim
