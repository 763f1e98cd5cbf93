#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fleet/JobStore.h"
#include "form/Signal.h"
#include "platform/Clock.h"
#include "platform/Network.h"
#include "remote/AllowList.h"
#include "shell/Settings.h"
#include "shell/Ticks.h"

namespace qx::fleet {

struct ServerOptions {
  std::string owner;  // this server's name in the store (host, process): whose leases are whose
  std::size_t maxConnections = 1000;
  // Connections from one address at once. Modems of one carrier often share an address
  // behind its NAT, so this is generous.
  std::size_t maxPerAddress = 1000;
  std::string allow;         // the allow list's text (IPv4 addresses and ranges); empty: anyone
  int identifySeconds = 30;  // a connection not identified by then is closed
  int leaseSeconds = 60;     // a claim holds this long unless renewed
  int workCheckSeconds = 1;  // how often idle modems look for jobs added meanwhile
  int jobSeconds = 120;      // a read, write, status or restart not ended by then has timed out
};

// The fleet server: modems in the field dial in over GPRS, each connection gets a modem
// session of its own, and every modem that identifies itself (command 0, then its status
// record for the IMEI) has its queued jobs run in the order they were added, one at a time,
// while the modems run in parallel on one thread. Every attempt ends with one result in the
// store. A job whose connection drops goes back to the queue (a flash resumes where the
// modem's offer says at the next connection); a job that fails stays failed unless it has
// attempts left, which are taken at the modem's next connections.
class FleetServer : public shell::TickTarget {
 public:
  enum class OpenFailure { None, AllowInvalid, ListenRefused };

  FleetServer(platform::TcpServer& tcp, JobStore& store, const platform::Clock& clock, const shell::Settings& settings,
              ServerOptions options);
  ~FleetServer() override;
  FleetServer(const FleetServer&) = delete;
  FleetServer& operator=(const FleetServer&) = delete;

  // Listens on port of host (empty: every address); the reason when it cannot.
  OpenFailure listen(const std::string& host, std::uint16_t port);
  [[nodiscard]] const std::string& badAllowEntry() const { return m_badAllowEntry; }
  // Closes every connection (their jobs go back to the queue) and the listening socket.
  void stop();

  // One line per event (connections, identification, jobs); never a password.
  std::function<void(const std::string&)> log;
  // Every recorded result.
  form::Signal<const JobResult&> jobFinished;

  [[nodiscard]] std::size_t connectionCount() const { return m_connections.size(); }
  [[nodiscard]] std::size_t identifiedCount() const;
  [[nodiscard]] const ServerOptions& options() const { return m_options; }

  // The ticks of every session, from the platform's driver.
  void Timer1Timer() override;
  void Find_deviceTimer() override;
  void TimerProgressTimer() override;
  // Until the nearest tick at which a connection (or the server) has something to do: the
  // connections' due ticks are kept in order, so this asks no session.
  [[nodiscard]] int idleTicks() const override;
  void setWakeHandler(std::function<void()> wake) override { m_wake = std::move(wake); }
  [[nodiscard]] bool progressTicksNeeded() const override {
    return !m_active.empty() || m_ticks.counting(shell::TickPeriod::Progress);
  }
  // Connections whose sessions are ticked now: identifying, running a job, or with bytes or
  // requests under way. An idle identified modem is not ticked at all, and an active one gets
  // its 10 ms ticks only when it is due or something happens on it (see settle).
  [[nodiscard]] std::size_t activeCount() const { return m_active.size(); }
  void setRescheduleHandler(std::function<void()> reschedule) override { m_reschedule = std::move(reschedule); }

  // A session that sent an identification waits this long for the answer before asking again.
  static constexpr int kIdentifyRepeatSeconds = 3;

 private:
  struct Connection;

  void accepted(std::unique_ptr<platform::TcpConnection> socket);
  void closed(int id, int errorCode, const std::string& reason);
  void drop(Connection& c, const std::string& why);
  void identification(Connection& c, std::span<const std::uint8_t> d);
  void statusArrived(Connection& c);
  void nextJob(Connection& c);
  void startJob(Connection& c);
  void runOperation(Connection& c);
  // Records the job's end; a read that completed passes the configuration it read, kept in
  // the same transaction (its detail then names the stored configuration).
  void endJob(Connection& c, JobState state, const std::string& outcome, int status, const std::string& detail,
              std::uint64_t progress = 0, const Bytes* configuration = nullptr);
  void secondTick();
  void markActive(Connection& c);
  // Delivers the 10 ms ticks the connection is owed up to tick number `to`, one by one and
  // in order, before anything else happens on it; ticks that fall while nothing of it counts
  // down are passed over.
  void settle(Connection& c, std::uint64_t to);
  void settle(Connection& c) { settle(c, m_settled); }
  // Files the tick number at which the connection next has something to do.
  void schedule(Connection& c);
  // An identified modem with no job and nothing under way on its link rests: it gets no
  // ticks until bytes or a job come.
  bool restIfIdle(Connection& c);
  // Ticks the active connections' sessions at 200 ms or 1 s, each settled first.
  void tickActive(shell::TickPeriod period);
  void dropResting();
  void refused(const std::string& reason, const std::string& peer);
  [[nodiscard]] std::int64_t now() const { return m_clock.epochSeconds(); }
  void say(const std::string& line) const;
  Connection* find(int id);

  platform::TcpServer& m_tcp;
  JobStore& m_store;
  const platform::Clock& m_clock;
  const shell::Settings& m_settings;
  ServerOptions m_options;
  remote::AllowList m_allow;
  std::string m_badAllowEntry;
  shell::TickRegistry m_ticks;
  std::function<void()> m_wake;
  std::function<void()> m_reschedule;
  std::map<int, std::unique_ptr<Connection>> m_connections;
  // The active connections, ticked at 200 ms and 1 s in this order (dropped ones leave at
  // once, resting ones at the end of the tick that let them rest).
  std::vector<Connection*> m_active;
  bool m_restingListed = false;
  // 10 ms ticks counted since the start; every active connection has had the ticks up to
  // m_settled (or is owed them), m_tick - 1 while the server's own tick and the due
  // connections' run, m_tick after.
  std::uint64_t m_tick = 0;
  std::uint64_t m_settled = 0;
  // The due tick numbers of the active connections, a min-heap of (tick, connection id);
  // an entry whose connection has since been filed for another tick is passed over.
  std::vector<std::pair<std::uint64_t, int>> m_due;
  // The identified connections by IMEI.
  std::map<std::string, int> m_byImei;
  std::map<std::string, std::size_t> m_perAddress;
  // Connections that ended inside their own handlers, released at the next tick.
  std::vector<std::unique_ptr<Connection>> m_retired;
  // Connections whose next job is looked for at the next 10 ms tick, outside the handler
  // that ended the last one.
  std::vector<int> m_ready;
  std::vector<shell::TickRegistry::Membership> m_memberships;
  // Refusals at accept, logged once a minute per reason and address, with their count.
  std::map<std::pair<std::string, std::string>, std::pair<std::int64_t, int>> m_refusals;
  int m_nextId = 1;
  int m_seconds = 0;
  bool m_listening = false;
};

}  // namespace qx::fleet
