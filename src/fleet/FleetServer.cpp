/*
 * Runs stored jobs on modems that dial in over TCP, driven by socket callbacks and timer ticks.
 * accepted builds a Connection and asks for its identification; the status reply that follows
 * gives the IMEI under which nextJob claims work from the store. runOperation starts the work, the
 * session's signals lead to endJob, and endJob puts the connection in m_ready so that a later tick
 * looks for the next job. Ticks are delivered lazily: settle brings a connection up to date before
 * something happens on it, and schedule files its next due tick in a heap. drop unlinks a
 * connection but keeps the object in m_retired while its handlers may still be running.
 */
#include "fleet/FleetServer.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "config/FcgFile.h"
#include "firmware/FirmwareFile.h"
#include "fleet/Imei.h"
#include "link/Commands.h"
#include "session/ModemSession.h"

namespace qx::fleet {
namespace {

// The session's serial side: a fleet connection never has a port.
class NoPort : public platform::SerialPort {
 public:
  platform::OpenResult open(const std::string&, const platform::SerialSettings&) override {
    return {platform::OpenError::NotFound, "no serial port in the fleet server"};
  }
  void close() override {}
  [[nodiscard]] bool isOpen() const override { return false; }
  // Reports failure with -1, the value the connection's own frame writer also returns once the
  // connection is closed.
  int write(std::span<const std::uint8_t>) override { return -1; }
  void setReceiveHandler(ReceiveHandler) override {}
  void setErrorHandler(ErrorHandler) override {}
};

// First byte of the answer to command 0 when the modem runs its application; identification treats
// other values there as the bootloader.
constexpr std::uint8_t kIdentifiedApplication = 1;

// These words end up in the outcome of stored results and in the log, so changing one makes new
// results differ from those already recorded.
std::string outcomeWord(link::Outcome o) {
  switch (o) {
    case link::Outcome::Completed:
      return "completed";
    case link::Outcome::Refused:
      return "refused";
    case link::Outcome::PasswordRequired:
      return "password-required";
    case link::Outcome::PasswordRefused:
      return "password-refused";
    case link::Outcome::TimedOut:
      return "timed-out";
    case link::Outcome::LinkLost:
      return "link-lost";
    case link::Outcome::EndedWithoutData:
      return "ended-without-data";
    case link::Outcome::UnknownBlock:
      return "unknown-block";
    case link::Outcome::VerifyMismatch:
      return "verify-mismatch";
    case link::Outcome::Busy:
      return "busy";
  }
  // Reached by an outcome without a case above. With no default label, a compiler can still warn
  // when a new enumerator is left out of the switch.
  return "failed";
}

// Gives the outcome word of a flash job. Where a flash ends like another operation the word is the
// same as in outcomeWord, for instance "link-lost" or "refused".
std::string flashWord(firmware::FlashOutcome o) {
  switch (o) {
    case firmware::FlashOutcome::Completed:
      return "completed";
    case firmware::FlashOutcome::NoFile:
      return "no-file";
    case firmware::FlashOutcome::FileIncomplete:
      return "file-incomplete";
    case firmware::FlashOutcome::Abandoned:
      return "abandoned";
    case firmware::FlashOutcome::ModemInFirmware:
      return "modem-in-firmware";
    case firmware::FlashOutcome::Busy:
      return "busy";
    case firmware::FlashOutcome::LinkLost:
      return "link-lost";
    case firmware::FlashOutcome::NoBootloader:
      return "no-bootloader";
    case firmware::FlashOutcome::Refused:
      return "refused";
  }
  return "failed";
}

}  // namespace

// One dialled-in modem with its socket, its session, its tick bookkeeping and the job it runs. The
// server's map owns it until drop moves it to m_retired, and open turns false once and stays so.
struct FleetServer::Connection {
  Connection(const shell::Settings& settings, int connectionId, std::string address,
             std::unique_ptr<platform::TcpConnection> s)
      : id(connectionId), peer(std::move(address)), socket(std::move(s)), session(port, settings) {}

  // Key in m_connections. Ids count up from 1, and handlers capture the id and look the connection
  // up again instead of holding a pointer.
  int id;
  std::string peer;
  std::unique_ptr<platform::TcpConnection> socket;
  NoPort port;
  // The session's own ticks, delivered only while the connection is active.
  shell::TickRegistry ticks;
  // Apart from listed, because a connection that comes to rest stays in m_active until dropResting
  // runs: for that while active is false and listed is true.
  bool active = false;
  bool listed = false;  // in the server's list of active connections
  // The server's tick number up to which its session has had its 10 ms ticks, and the one
  // at which it next has something to do (0: nothing counts down).
  std::uint64_t tickedTo = 0;
  std::uint64_t dueAt = 0;
  bool settling = false;  // its owed ticks are being delivered
  // Declared after port and ticks on purpose: its constructor takes port, and since members are
  // destroyed in reverse order the session is gone before the port and the tick registry it
  // joined.
  session::ModemSession session;
  bool open = true;
  // Identification: the seconds since the connection came, and until command 0 goes again.
  int seconds = 0;
  int identifyCountdown = 0;
  bool answered = false;  // a supported modem answered command 0; its status is awaited
  std::string imei;       // set once identified
  // Bytes of the whole connection in each direction. A job's share is the difference between their
  // sum at its end and jobBytesAtStart.
  std::uint64_t bytesIn = 0;
  std::uint64_t bytesOut = 0;
  // The job it runs.
  std::optional<Job> job;
  // Monotonic milliseconds, so that setting the wall clock during a job does not distort its
  // duration; the time of the result comes from the epoch clock instead.
  std::int64_t jobStartMs = 0;
  std::uint64_t jobBytesAtStart = 0;
  int jobSeconds = 0;
  // Reset for a new job in startJob but not when the operation is repeated after the password,
  // which limits a job to one password attempt.
  bool passwordTried = false;
  bool statusWanted = false;   // a status job waits for the status reply
  bool restartWanted = false;  // a restart job waits for its acknowledgement
  std::uint64_t flashDone = 0;
  // Jobs that failed on this connection: their next attempt waits for the next connection.
  std::vector<std::int64_t> failedHere;
};

// tcp, store, clock and settings are kept as references, so they must outlive the server. The
// options are its own copy.
FleetServer::FleetServer(platform::TcpServer& tcp, JobStore& store, const platform::Clock& clock,
                         const shell::Settings& settings, ServerOptions options)
    : m_tcp(tcp), m_store(store), m_clock(clock), m_settings(settings), m_options(std::move(options)) {
  // Connections whose job ended look for their next one outside the handler that ended it.
  m_memberships.push_back(m_ticks.join(
      shell::TickPeriod::Fast,
      [this] {
        // The handlers that ended these connections have returned by the time of a later tick, so
        // the objects can be destroyed.
        m_retired.clear();
        std::vector<int> ready;
        // Swapped out first: a job started in this loop may end at once and put its connection in
        // m_ready again, which then waits for the next tick instead of changing the list being
        // walked.
        ready.swap(m_ready);
        for (const int id : ready) {
          if (Connection* c = find(id); c != nullptr && c->open) {
            settle(*c);
            nextJob(*c);
            // When no job was claimed the connection comes to rest here; when one was, restIfIdle
            // returns false and schedule files its next tick.
            restIfIdle(*c);
            schedule(*c);
          }
        }
      },
      [this] { return m_ready.empty() && m_retired.empty() ? 0 : 1; }));
  m_memberships.push_back(m_ticks.join(shell::TickPeriod::Second, [this] { secondTick(); }));
}

FleetServer::~FleetServer() {
  stop();
  // The handler set in listen captures this, so it must not outlast the server.
  m_tcp.setConnectionHandler(nullptr);
}

std::size_t FleetServer::identifiedCount() const {
  return static_cast<std::size_t>(std::count_if(m_connections.begin(), m_connections.end(),
                                                [](const auto& entry) { return !entry.second->imei.empty(); }));
}

FleetServer::OpenFailure FleetServer::listen(const std::string& host, std::uint16_t port) {
  // Parsed before the listener is touched: a bad entry leaves m_allow as it was and opens nothing.
  auto allow = remote::AllowList::parse(m_options.allow, &m_badAllowEntry);
  if (!allow) {
    return OpenFailure::AllowInvalid;
  }
  m_allow = std::move(*allow);
  // Set before listen, so that a connection arriving as soon as the port is open finds its
  // handler.
  m_tcp.setConnectionHandler([this](std::unique_ptr<platform::TcpConnection> s) { accepted(std::move(s)); });
  m_tcp.setListenAddress(host);
  if (!m_tcp.listen(port)) {
    return OpenFailure::ListenRefused;
  }
  m_listening = true;
  return OpenFailure::None;
}

void FleetServer::stop() {
  if (m_listening) {
    m_tcp.close();
    m_listening = false;
  }
  // drop takes entries out of m_connections, so the ids are collected first and looked up one by
  // one.
  std::vector<int> ids;
  for (const auto& entry : m_connections) {
    ids.push_back(entry.first);
  }
  for (const int id : ids) {
    if (Connection* c = find(id)) {
      drop(*c, "the server stops");
    }
  }
  // Released at once, since no further tick may come. stop must therefore not be called from
  // inside a handler of one of these connections.
  m_retired.clear();
}

void FleetServer::say(const std::string& line) const {
  if (log) {
    log(line);
  }
}

FleetServer::Connection* FleetServer::find(int id) {
  const auto it = m_connections.find(id);
  return it == m_connections.end() ? nullptr : it->second.get();
}

void FleetServer::refused(const std::string& reason, const std::string& peer) {
  // A refused address that keeps calling is logged once a minute with its count.
  auto& [loggedAt, unlogged] = m_refusals[{reason, peer}];
  ++unlogged;
  if (unlogged == 1 || now() - loggedAt >= 60) {
    say("refused " + peer + ": " + reason + (unlogged > 1 ? " (" + std::to_string(unlogged) + " times)" : ""));
    loggedAt = now();
    unlogged = 0;
  }
}

void FleetServer::accepted(std::unique_ptr<platform::TcpConnection> socket) {
  const std::string peer = socket->peerAddress();
  if (!m_allow.allows(peer)) {
    socket->close();
    refused("not in the allow list", peer);
    return;
  }
  if (m_connections.size() >= m_options.maxConnections) {
    socket->close();
    refused("already " + std::to_string(m_options.maxConnections) + " connections", peer);
    return;
  }
  if (m_perAddress[peer] >= m_options.maxPerAddress) {
    socket->close();
    refused("already " + std::to_string(m_options.maxPerAddress) + " connections from this address", peer);
    return;
  }
  // Counted only after the three checks have passed; drop takes it back. A refused socket thus
  // uses up no place for its address.
  ++m_perAddress[peer];
  const int id = m_nextId++;
  auto owned = std::make_unique<Connection>(m_settings, id, peer, std::move(socket));
  Connection& c = *owned;
  // Entered in the map before the handlers are set, because they find the connection through its
  // id.
  m_connections.emplace(id, std::move(owned));

  // After a drop find returns null, so a late callback with this id does nothing even though the
  // object may still exist in m_retired.
  c.socket->setDataHandler([this, id](std::span<const std::uint8_t> bytes) {
    // The ticks due until now are delivered before the bytes, so that they cannot age them.
    if (m_wake) {
      m_wake();
    }
    if (Connection* conn = find(id)) {
      conn->bytesIn += bytes.size();
      // A resting connection is first made active, which starts its ticks at m_settled; settle
      // then has nothing to deliver to it. One that was already active gets the ticks it is owed
      // before the bytes are handled.
      markActive(*conn);
      settle(*conn);
      conn->session.received(bytes);
    }
    // Looked up again because handling the bytes may have dropped the connection, for example when
    // its identification was not accepted.
    if (Connection* conn = find(id)) {
      schedule(*conn);
    }
  });
  c.socket->setClosedHandler([this, id](int code, const std::string& reason) { closed(id, code, reason); });
  auto& s = c.session;
  s.modemConnected = [] { return false; };  // no status poll: the jobs ask for what they need
  s.serveConnection([this, id](std::span<const std::uint8_t> frame) {
    Connection* conn = find(id);
    if (conn == nullptr || !conn->open) {
      return -1;
    }
    const int sent = conn->socket->write(frame);
    if (sent > 0) {
      conn->bytesOut += static_cast<std::uint64_t>(sent);
    }
    return sent;
  });
  s.link.setCommandSentHandler([this, id] {
    // A request that may go again counts down to its repeat.
    if (Connection* conn = find(id)) {
      schedule(*conn);
    }
    if (m_reschedule) {
      m_reschedule();
    }
  });
  s.joinTicks(c.ticks);
  markActive(c);
  s.dispatcher.route(link::kCmdIdentify, [this, id](std::span<const std::uint8_t> d) {
    if (Connection* conn = find(id)) {
      identification(*conn, d);
    }
  });
  s.dispatcher.route(link::kCmdRestart, [this, id](std::span<const std::uint8_t> d) {
    Connection* conn = find(id);
    if (conn != nullptr && conn->restartWanted) {
      conn->restartWanted = false;
      if (d[0] == 0) {  // the modem took it
        endJob(*conn, JobState::Done, "completed", 0, "the modem restarts");
      } else {
        endJob(*conn, JobState::Failed, "refused", d[0], "the modem refused the restart");
      }
    }
  });
  s.statusReported.connect([this, id] {
    if (Connection* conn = find(id)) {
      statusArrived(*conn);
    }
  });
  s.exchange.step.connect([this, id](link::ExchangeStep step, link::DeviceOperation) {
    Connection* conn = find(id);
    // runOperation starts the same job from its beginning, without startJob, so the start time,
    // the byte count and passwordTried stay those of the attempt.
    if (conn != nullptr && step == link::ExchangeStep::PasswordAccepted && conn->job) {
      runOperation(*conn);  // the operation the password was asked for, again
    }
  });
  s.exchange.finished.connect([this, id](const link::OperationResult& r) {
    Connection* conn = find(id);
    if (conn == nullptr || !conn->job) {
      return;
    }
    Connection& cn = *conn;
    // The first request for a password is answered from the store and the job stays open; once it
    // is accepted, the step handler above runs the operation again. If the modem then asks once
    // more, passwordTried is true and the job fails further down with the outcome
    // "password-required".
    if (r.outcome == link::Outcome::PasswordRequired && !cn.passwordTried) {
      if (const auto stored = m_store.password(cn.imei)) {
        cn.passwordTried = true;
        // The low 16 bits are sent, so a stored value from 0 to 65535 goes out unchanged.
        cn.session.exchange.sendPassword(static_cast<std::uint16_t>(static_cast<unsigned>(*stored) & 0xFFFFU));
        return;
      }
      endJob(cn, JobState::Failed, "password-required", r.status,
             "the modem asks for its configuration password and none is stored for it");
      return;
    }
    if (r.operation == link::DeviceOperation::Password && r.outcome == link::Outcome::PasswordRefused) {
      endJob(cn, JobState::Failed, "password-refused", r.status, "the modem refused the stored password");
      return;
    }
    // Pending, not Failed: the job goes back to the queue and is not entered in failedHere.
    if (r.outcome == link::Outcome::LinkLost) {
      endJob(cn, JobState::Pending, "link-lost", 0, "the connection was lost");
      return;
    }
    // The configuration read is in the session's image. The detail is left empty because
    // finishRead is given a function that makes it from the id of the stored configuration.
    if (r.operation == link::DeviceOperation::Read && r.outcome == link::Outcome::Completed) {
      const auto fcg = config::encodeFcg(cn.session.image);
      const Bytes configuration(fcg.begin(), fcg.end());
      endJob(cn, JobState::Done, "completed", 0, {}, 0, &configuration);
      return;
    }
    if (r.operation == link::DeviceOperation::Write && r.outcome == link::Outcome::Completed) {
      // A write whose read-back failed still counts as Done and is told apart by the word
      // "unverified". A read-back that differs from what was written arrives as VerifyMismatch and
      // fails below.
      endJob(cn, JobState::Done, r.verified ? "completed" : "unverified", 0,
             r.verified ? "written and verified" : "written; the read-back failed, so it is not verified");
      return;
    }
    std::string detail = "the modem's answer: " + outcomeWord(r.outcome);
    if (r.outcome == link::Outcome::VerifyMismatch) {
      detail = "what the modem reads back differs from what was written";
    } else if (r.outcome == link::Outcome::Refused) {
      detail = "the modem refused it with status " + std::to_string(r.status);
    } else if (r.outcome == link::Outcome::TimedOut) {
      detail = "the modem did not answer in time";
    }
    if (r.partial || r.block1Unconfirmed) {
      detail += "; the modem may hold the new block 1 with its old block 2";
    }
    endJob(cn, JobState::Failed, outcomeWord(r.outcome), r.status, detail);
  });
  s.flash.step.connect([this, id](const firmware::FlashStep& step) {
    if (Connection* conn = find(id)) {
      conn->flashDone = step.done;
    }
  });
  s.flash.finished.connect([this, id](const firmware::FlashResult& r) {
    Connection* conn = find(id);
    // A flash result counts only for a flash job; with no job, or one of another kind, it is
    // ignored.
    if (conn == nullptr || !conn->job || conn->job->kind != JobKind::Flash) {
      return;
    }
    const std::string word = flashWord(r.outcome);
    if (r.outcome == firmware::FlashOutcome::Completed) {
      endJob(*conn, JobState::Done, word, 0, "firmware " + r.version + " flashed", r.bytesSent);
    } else if (r.outcome == firmware::FlashOutcome::LinkLost) {
      endJob(
          *conn, JobState::Pending, word, 0,
          "the connection was lost after " + std::to_string(r.bytesSent) + " of " + std::to_string(r.total) + " bytes",
          r.bytesSent);
    } else {
      endJob(*conn, JobState::Failed, word, r.status,
             r.outcome == firmware::FlashOutcome::Refused
                 ? "the modem refused command " + std::to_string(r.code) + " with status " + std::to_string(r.status)
                 : "the flash ended: " + word,
             r.bytesSent);
    }
  });
  say("connection from " + peer);
  // Asked at once: a modem that dialled in is ready to answer.
  c.identifyCountdown = kIdentifyRepeatSeconds;
  // Sent last, when the routes and signal handlers are in place, so that neither the answer nor a
  // failure of the link can come before there is something to take it.
  s.link.SendCommand(link::kCmdIdentify);
}

void FleetServer::closed(int id, int errorCode, const std::string& reason) {
  Connection* c = find(id);
  if (c == nullptr) {
    return;
  }
  drop(*c, errorCode == 0 ? "the modem closed the connection" : "the connection failed: " + reason);
}

// The one way a connection ends, whether the modem closes it, the server refuses it or stop runs.
// open is cleared first, so a closed callback caused by closing the socket returns at the top, and
// endJob does not queue the connection for another job.
void FleetServer::drop(Connection& c, const std::string& why) {
  if (!c.open) {
    return;
  }
  c.open = false;
  const int id = c.id;
  c.socket->close();
  // What runs ends as the link lost, and its job goes back to the queue.
  c.session.connectionLost();
  // A status or restart job is just a flag on the connection, with no exchange or flash behind it
  // to report the lost link, so it is ended here. Where connectionLost has already led to endJob,
  // job is empty and this is skipped; a flash has then recorded its byte count.
  if (c.job) {
    endJob(c, JobState::Pending, "link-lost", 0, "the connection was lost");
  }
  c.session.leaveTicks();
  c.active = false;
  c.dueAt = 0;
  // m_active holds plain pointers, so the entry has to go before the object is released.
  if (c.listed) {
    c.listed = false;
    std::erase(m_active, &c);
  }
  // The id is compared because the IMEI may by now belong to a newer connection, whose entry must
  // stay.
  if (auto it = m_byImei.find(c.imei); it != m_byImei.end() && it->second == id) {
    m_byImei.erase(it);
  }
  if (!c.imei.empty()) {
    // A store failure is logged and the rest of the cleanup still runs; otherwise the connection
    // would stay in the maps.
    try {
      m_store.modemGone(c.imei, m_options.owner, now());
    } catch (const StoreError& e) {
      say(c.imei + ": the store failed: " + e.what());
    }
  }
  say((c.imei.empty() ? c.peer : c.imei + " (" + c.peer + ")") + ": " + why);
  // The entry is erased when its count reaches 0, so the map does not grow with addresses that
  // have no connection left.
  if (auto it = m_perAddress.find(c.peer); it != m_perAddress.end() && --it->second == 0) {
    m_perAddress.erase(it);
  }
  // Extracted rather than erased: the caller may be a handler belonging to this very object, which
  // must survive until that handler returns.
  auto node = m_connections.extract(id);
  if (!node.empty()) {
    m_retired.push_back(std::move(node.mapped()));
  }
}

// Takes the first valid answer to command 0 and asks for the status record. A repeated answer is
// ignored, and one shorter than 5 bytes is too, since byte 4 is read for the device type; command
// 0 then goes again from secondTick.
void FleetServer::identification(Connection& c, std::span<const std::uint8_t> d) {
  if (c.answered || !c.imei.empty()) {
    return;
  }
  if (d.size() < 5) {
    return;
  }
  if (d[0] != kIdentifiedApplication) {
    drop(c, "answers from its bootloader; it needs a local flash");
    return;
  }
  if (d[4] != c.session.model.deviceType) {
    drop(c, "is a device of type " + std::to_string(d[4]) + ", not a supported modem");
    return;
  }
  c.answered = true;
  // Its status record names its IMEI.
  c.session.link.SendCommand(link::kCmdStatus);
}

// Serves three purposes in turn: the first status after an accepted answer identifies the modem,
// each later one refreshes its record in the store, and one that a status job waits for ends that
// job. A status that comes before the answer to command 0 is ignored.
void FleetServer::statusArrived(Connection& c) {
  const auto& st = c.session.status();
  if (c.imei.empty()) {
    if (!c.answered) {
      return;
    }
    const std::string imei = st.imei();
    if (const std::string problem = imeiProblem(imei); !problem.empty()) {
      drop(c, "reports an IMEI the fleet cannot take ('" + imei.substr(0, 20) + "': " + problem + ")");
      return;
    }
    // The same modem on an older connection of this server: that one is stale.
    if (auto it = m_byImei.find(imei); it != m_byImei.end() && it->second != c.id) {
      // The old connection goes first: its drop removes the IMEI's entry, puts its running job
      // back in the queue and reports the modem gone. The new entry and modemSeen follow, so the
      // store ends with the modem present, and nextJob below may claim the job again.
      if (Connection* other = find(it->second)) {
        drop(*other, "dialled in again");
      }
    }
    c.imei = imei;
    m_byImei[imei] = c.id;
    say(imei + " (" + c.peer + "): identified, firmware " + st.firmwareVersion());
  }
  ModemRecord m;
  m.imei = c.imei;
  m.lastSeen = now();
  m.peer = c.peer;
  m.firmware = st.firmwareVersion();
  m.signal = st.u8(monitor::status::kSignal);
  try {
    m_store.modemSeen(m, m_options.owner, now() + m_options.leaseSeconds);
  } catch (const StoreError& e) {
    say(c.imei + ": the store failed: " + e.what());
  }
  if (c.statusWanted && c.job) {
    c.statusWanted = false;
    // snprintf cuts a longer text to 159 characters and its terminator.
    char detail[160];
    std::snprintf(detail, sizeof detail, "firmware %s, signal %d, supply %.1f V, temperature %d C",
                  st.firmwareVersion().c_str(), st.u8(monitor::status::kSignal), st.supplyVolts(), st.temperature());
    endJob(c, JobState::Done, "completed", 0, detail);
    return;
  }
  if (!c.job) {
    nextJob(c);
  }
}

// Claims one job for an identified, open connection that has none, and starts it. Calling it too
// often does no harm, as the first check returns. If the store throws, job stays empty and the
// periodic check in secondTick tries again.
void FleetServer::nextJob(Connection& c) {
  if (!c.open || c.job || c.imei.empty()) {
    return;
  }
  try {
    c.job = m_store.claim(c.imei, m_options.owner, now(), m_options.leaseSeconds, c.failedHere);
  } catch (const StoreError& e) {
    say(c.imei + ": the store failed: " + e.what());
    return;
  }
  if (c.job) {
    startJob(c);
  }
}

// Owed ticks are delivered before the job sends anything. With tickedTo at 100 and m_settled at
// 150, a countdown begun by the job would otherwise lose 50 ticks, half a second, that passed
// before it existed.
void FleetServer::startJob(Connection& c) {
  markActive(c);
  settle(c);
  Job& job = *c.job;
  c.jobStartMs = m_clock.monotonicMs();
  // Both directions together: 5000 bytes here and 5800 at the end give the job 800.
  c.jobBytesAtStart = c.bytesIn + c.bytesOut;
  c.jobSeconds = 0;
  c.passwordTried = false;
  c.flashDone = 0;
  say(c.imei + ": job " + std::to_string(job.id) + " (" + std::string(kindName(job.kind)) + ") starts, attempt " +
      std::to_string(job.attempts));
  runOperation(c);
}

// Called by startJob and again after an accepted password, so whatever is set up once per attempt
// belongs in startJob. endJob empties c.job, so the job reference must not be used after it.
void FleetServer::runOperation(Connection& c) {
  Job& job = *c.job;
  auto& s = c.session;
  switch (job.kind) {
    case JobKind::Read:
      s.exchange.ReadFromDevice();
      break;
    case JobKind::Write: {
      // Checked before the file is loaded, so a damaged one fails the job with nothing sent to the
      // modem.
      if (const std::string fault = config::fcgDamage(job.payload); !fault.empty()) {
        endJob(c, JobState::Failed, "bad-file", 0, "the stored file " + fault);
        return;
      }
      config::ConfigImage image;
      config::loadFcg(job.payload, image);
      s.exchange.verifyWrites = true;
      s.exchange.writeBlocks(image);
      break;
    }
    case JobKind::Status:
      // Set before sending, so that the reply finds it. If the failed send has already dropped the
      // connection, the job is gone and the endJob below returns without a second result.
      c.statusWanted = true;
      if (!link::Link::sent(s.link.SendCommand(link::kCmdStatus))) {
        endJob(c, JobState::Pending, "link-lost", 0, "the connection was lost");
      }
      break;
    case JobKind::Restart:
      c.restartWanted = true;
      if (!link::Link::sent(s.link.SendCommand(link::kCmdRestart, {0}))) {
        endJob(c, JobState::Pending, "link-lost", 0, "the connection was lost");
      }
      break;
    case JobKind::Flash: {
      auto checked = firmware::checkFirmware(job.fileName, job.payload, s.model.deviceType, false);
      if (!checked.file) {
        endJob(c, JobState::Failed, "bad-file", 0, "the stored firmware file cannot be flashed");
        return;
      }
      // The modem's offer is taken only for this job's own file: an earlier attempt of it
      // was cut off. Anything else starts at the first byte.
      const std::uint64_t size = checked.file->bytes.size();
      const bool resumable = job.progress > 0;
      // Captures values, since the handler outlives this function's job reference. The stored
      // progress only decides whether a resume is allowed; the position is the modem's. For a file
      // of 1000 bytes offsets 1 to 999 are taken: 0 continues nothing, and 1000 leaves nothing to
      // send.
      s.flash.acceptResume = [resumable, size](const firmware::ResumeOffer& offer) {
        return resumable && offer.offered && offer.offset > 0 && offer.offset < size;
      };
      s.flash.start(std::move(checked.file));
      break;
    }
  }
}

// Every way a job can end comes through here: the result is built, handed to the store and
// announced, and the connection is queued for its next job. The state decides what follows:
// Pending returns the job to the queue, while Failed also bars it from this connection.
void FleetServer::endJob(Connection& c, JobState state, const std::string& outcome, int status,
                         const std::string& detail, std::uint64_t progress, const Bytes* configuration) {
  if (!c.job) {
    return;
  }
  settle(c);
  const Job job = std::move(*c.job);
  // Emptied before the store and the listeners are called: a second report of the same end finds
  // no job and returns, which keeps it to one result per attempt.
  c.job.reset();
  c.statusWanted = false;
  c.restartWanted = false;
  JobResult r;
  r.jobId = job.id;
  r.time = now();
  r.imei = c.imei;
  r.peer = c.peer;
  r.kind = job.kind;
  r.outcome = outcome;
  r.state = state;
  r.status = status;
  r.durationMs = m_clock.monotonicMs() - c.jobStartMs;
  r.bytes = c.bytesIn + c.bytesOut - c.jobBytesAtStart;
  r.detail = detail;
  r.server = m_options.owner;
  // A flash cut off keeps what the modem took, for the resume at its next connection.
  const std::uint64_t kept =
      job.kind == JobKind::Flash && state != JobState::Done ? std::max(progress, job.progress) : 0;
  bool recorded = false;
  try {
    if (configuration != nullptr) {
      recorded = m_store
                     .finishRead(r, *configuration,
                                 [](std::int64_t id) { return "configuration " + std::to_string(id) + " stored"; })
                     .has_value();
    } else {
      // kept is the larger of the old and the new count. A flash that came with 8000 bytes and was
      // cut off at 3000 keeps 8000, and one that ends without a count keeps its old one; a
      // completed flash and other kinds of job pass 0.
      recorded = m_store.finish(r, kept);
    }
  } catch (const StoreError& e) {
    say(c.imei + ": job " + std::to_string(job.id) + ": the store failed: " + e.what());
  }
  if (!recorded) {
    say(c.imei + ": job " + std::to_string(job.id) + " was taken over meanwhile; its result is not recorded");
  } else {
    say(c.imei + ": job " + std::to_string(job.id) + " (" + std::string(kindName(job.kind)) + ") " + outcome + ": " +
        r.detail);
    jobFinished.fire(r);
  }
  if (state == JobState::Failed) {
    c.failedHere.push_back(job.id);
  }
  // nextJob is not called here, because this often runs inside a signal of the exchange or flash
  // that has just finished, and a new operation would start before the old one has returned.
  if (c.open) {
    m_ready.push_back(c.id);
    // An entry in m_ready makes the server's own tick due at once, which a driver already sleeping
    // for longer has to be told.
    if (m_reschedule) {
      m_reschedule();
    }
  }
}

void FleetServer::markActive(Connection& c) {
  if (!c.open) {
    return;
  }
  if (!c.active) {
    // A resting connection was owed nothing: its ticks start from here.
    c.active = true;
    c.tickedTo = m_settled;
    c.dueAt = 0;
  }
  // A connection that rested and woke before dropResting ran is still in m_active. Adding it again
  // would give it its 200 ms and 1 s ticks twice.
  if (!c.listed) {
    c.listed = true;
    m_active.push_back(&c);
  }
}

// Works in stretches up to the next due tick. With tickedTo at 100, to at 130 and 20 ticks until
// due, it delivers 20 and asks again at 120; if nothing counts down by then, tickedTo jumps to
// 130, otherwise it goes on. A drop during a tick ends both loops.
void FleetServer::settle(Connection& c, std::uint64_t to) {
  // A tick delivered here may bring bytes' handlers and jobs' ends back to this connection:
  // its remaining ticks come after them, as they would have.
  if (c.settling) {
    return;
  }
  c.settling = true;
  while (c.open && c.active && c.tickedTo < to) {
    const int due = c.ticks.dueTicks();
    if (due == 0) {
      // Nothing counts down: the ticks owed would change nothing.
      c.tickedTo = to;
      break;
    }
    // Up to the due one the ticks only count down, yet each is delivered: a countdown keeps
    // its meaning only tick by tick.
    for (std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(due), to - c.tickedTo); n > 0 && c.open;
         --n) {
      ++c.tickedTo;
      c.ticks.tick(shell::TickPeriod::Fast);
    }
  }
  c.settling = false;
}

// With tickedTo at 100 and 20 ticks until due, it files 120. An earlier entry is not searched for
// in the heap: changing dueAt is enough, since Timer1Timer skips an entry whose tick no longer
// matches.
void FleetServer::schedule(Connection& c) {
  std::uint64_t at = 0;
  if (c.open && c.active) {
    const int due = c.ticks.dueTicks();
    at = due == 0 ? 0 : c.tickedTo + static_cast<std::uint64_t>(due);
  }
  // An entry for this tick is already in the heap, or there is none and none is needed.
  if (at == c.dueAt) {
    return;
  }
  c.dueAt = at;
  if (at == 0) {
    return;
  }
  // Compared before the push, which may change the front of the heap.
  const bool sooner = m_due.empty() || at < m_due.front().first;
  m_due.emplace_back(at, c.id);
  std::push_heap(m_due.begin(), m_due.end(), std::greater<>{});
  // The driver may sleep past it otherwise (bytes that left a frame half received).
  if (sooner && m_reschedule) {
    m_reschedule();
  }
}

// A connection not yet identified does not rest, nor does one with a job or a running countdown.
// The entry in m_active is left for dropResting, and markActive undoes the rest when bytes or a
// job come.
bool FleetServer::restIfIdle(Connection& c) {
  if (!c.open || !c.active || c.imei.empty() || c.job || c.ticks.dueTicks() != 0) {
    return false;
  }
  c.active = false;
  c.dueAt = 0;
  m_restingListed = true;
  return true;
}

void FleetServer::dropResting() {
  if (!m_restingListed) {
    return;
  }
  m_restingListed = false;
  // Goes by active at this moment, so a connection that woke again since it rested keeps its
  // place.
  std::erase_if(m_active, [](Connection* c) {
    if (c->active) {
      return false;
    }
    c->listed = false;
    return true;
  });
}

// Walks a copy, because a tick can drop connections or wake others and so change m_active; those
// dropped or put to rest meanwhile are skipped.
void FleetServer::tickActive(shell::TickPeriod period) {
  // A connection dropped during the pass stays alive (retired) until the next 10 ms tick.
  const std::vector<Connection*> pass = m_active;
  for (Connection* c : pass) {
    if (!c->open || !c->active) {
      continue;
    }
    // The 10 ms ticks owed come first, so that the slower tick meets countdowns as they stand now.
    settle(*c);
    if (restIfIdle(*c)) {
      continue;
    }
    c->ticks.tick(period);
    schedule(*c);
  }
  dropResting();
}

// With m_tick at 100 and the front of the heap at 120 the answer is at most 20; a front at or
// before 100 gives 1. An outdated entry at the front can only shorten the wait, and the tick it
// causes discards it.
int FleetServer::idleTicks() const {
  int ticks = m_ticks.idleTicks();
  if (!m_due.empty()) {
    const std::uint64_t next = m_due.front().first;
    const std::uint64_t wait = next > m_tick ? next - m_tick : 1;
    ticks = std::min(ticks, static_cast<int>(std::min<std::uint64_t>(wait, shell::TickRegistry::kMaxIdleTicks)));
  }
  return ticks;
}

// The 10 ms tick. The server's own work runs first, while m_settled still names the previous tick,
// then the due connections are brought up to m_tick, and m_settled follows last. Moving it earlier
// would let settle deliver the new tick in the midst of the server's own.
void FleetServer::Timer1Timer() {
  ++m_tick;
  m_ticks.tick(shell::TickPeriod::Fast);
  // Only the connections due now: the others' ticks wait until they are due or something
  // happens on them.
  while (!m_due.empty() && m_due.front().first <= m_tick) {
    std::pop_heap(m_due.begin(), m_due.end(), std::greater<>{});
    const auto [at, id] = m_due.back();
    m_due.pop_back();
    Connection* c = find(id);
    if (c == nullptr || c->dueAt != at) {
      continue;
    }
    // The entry has left the heap, so dueAt must be cleared: schedule takes an equal value to mean
    // that the entry is still there and would file nothing.
    c->dueAt = 0;
    settle(*c, m_tick);
    restIfIdle(*c);
    schedule(*c);
  }
  m_settled = m_tick;
  dropResting();
}

// The 1 s tick: m_ticks runs secondTick first, with its identification and job limits, and the
// active sessions get their tick after it.
void FleetServer::Find_deviceTimer() {
  m_ticks.tick(shell::TickPeriod::Second);
  tickActive(shell::TickPeriod::Second);
}

void FleetServer::TimerProgressTimer() {
  m_ticks.tick(shell::TickPeriod::Progress);
  tickActive(shell::TickPeriod::Progress);
}

// Visits every connection, resting ones included, for the identification and job time limits, then
// renews the leases and looks for new work. The ids are copied because drop changes the map.
void FleetServer::secondTick() {
  ++m_seconds;
  std::vector<int> ids;
  ids.reserve(m_connections.size());
  for (const auto& entry : m_connections) {
    ids.push_back(entry.first);
  }
  std::vector<std::string> idle;
  for (const int id : ids) {
    Connection* c = find(id);
    if (c == nullptr) {
      continue;
    }
    ++c->seconds;
    if (c->imei.empty()) {
      if (c->seconds >= m_options.identifySeconds) {
        drop(*c, "gave no valid identification within " + std::to_string(m_options.identifySeconds) + " s");
        continue;
      }
      // Starts at 3 and sends on reaching 0, so with 30 seconds allowed, repeats go out at seconds
      // 3, 6 and so on up to 27, and the check above closes the connection at 30. Once command 0
      // is answered, the status request is what gets repeated.
      if (--c->identifyCountdown <= 0) {
        c->identifyCountdown = kIdentifyRepeatSeconds;
        settle(*c);
        c->session.link.SendCommand(c->answered ? link::kCmdStatus : link::kCmdIdentify);
      }
      continue;
    }
    if (c->job) {
      // A flash has its own watchdog; the other jobs are bounded here.
      if (c->job->kind != JobKind::Flash && ++c->jobSeconds > m_options.jobSeconds) {
        endJob(*c, JobState::Failed, "timed-out", 0, "the job did not end within its time");
      }
    } else {
      idle.push_back(c->imei);
    }
  }
  // A lease of 60 s is renewed every 20 s, which leaves two renewals before it would run out. The
  // lower limit of 1 keeps a lease under 3 s from making the remainder below divide by zero.
  const int renewEvery = std::max(1, m_options.leaseSeconds / 3);
  try {
    if (m_seconds % renewEvery == 0 && !m_connections.empty()) {
      m_store.renewLeases(m_options.owner, now() + m_options.leaseSeconds);
    }
    // Jobs added while their modem is connected run at once.
    if (m_seconds % std::max(1, m_options.workCheckSeconds) == 0 && !idle.empty()) {
      for (const auto& imei : m_store.withWork(idle, now())) {
        const auto it = m_byImei.find(imei);
        // Looked up afresh, since the modem may have been dropped, or have received a job, after
        // its IMEI was put in the list.
        if (Connection* c = it == m_byImei.end() ? nullptr : find(it->second); c != nullptr && !c->job) {
          nextJob(*c);
        }
      }
    }
  } catch (const StoreError& e) {
    say(std::string("the store failed: ") + e.what());
  }
}

}  // namespace qx::fleet
