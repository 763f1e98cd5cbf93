#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qx::sim {

struct FleetOptions {
  int count = 1;
  // Where the modems dial: one address or several (as behind a load balancer); modem i
  // starts at address i modulo their number and moves to the next after each lost or
  // refused connection.
  std::vector<std::pair<std::string, std::string>> servers;
  std::string imeiBase = "35693803";     // the IMEIs' first digits; the rest count up, the last is the check digit
  std::chrono::milliseconds latency{0};  // before each reply
  double dropRate = 0;                   // the chance that a command makes the modem drop its connection
  int dropAtBlock = 0;                   // once per modem, drop at this firmware block (0: never)
  std::string storeDir;                  // each modem's configuration and firmware, kept across runs
  std::chrono::milliseconds redialDelay{1000};
  std::chrono::milliseconds restartTime{2000};
  std::uint32_t seed = 1;
};

// Many GPRS modems in one process, all on one thread with poll: each dials the fleet
// server, answers as the simulated modem does and keeps its own configuration and
// firmware (in storeDir as IMEI.fcg and IMEI.bin when given, so that they survive a run).
// It dials again after a lost or refused connection, after a restart, and after a drop.
class FleetSimulator {
 public:
  explicit FleetSimulator(FleetOptions options);
  ~FleetSimulator();
  FleetSimulator(const FleetSimulator&) = delete;
  FleetSimulator& operator=(const FleetSimulator&) = delete;

  // The IMEI of modem i.
  [[nodiscard]] static std::string imeiOf(const std::string& base, int index);

  // Runs until stop() (from another thread or a signal handler's flag).
  void run();
  void stop() { m_stop = true; }

  struct Counts {
    std::uint64_t connections = 0;  // connections made
    std::uint64_t drops = 0;        // connections the modems dropped on purpose
    std::uint64_t writes = 0;       // configuration blocks written to them
    std::uint64_t flashes = 0;      // firmware files they took whole
  };
  [[nodiscard]] Counts counts() const;

 private:
  struct Unit;
  void step(Unit& u, std::chrono::steady_clock::time_point now);
  void dial(Unit& u, std::chrono::steady_clock::time_point now);
  void hangUp(Unit& u, std::chrono::steady_clock::time_point now, bool onPurpose);
  void receive(Unit& u, std::chrono::steady_clock::time_point now);
  [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> nextDue(const Unit& u) const;

  FleetOptions m_options;
  std::vector<std::unique_ptr<Unit>> m_units;
  std::atomic<bool> m_stop{false};
  Counts m_counts;
};

}  // namespace qx::sim
