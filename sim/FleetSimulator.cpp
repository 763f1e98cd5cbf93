/*
 * Runs many simulated modems on one thread, each as a TCP client with its own modem state, reply
 * queue and output buffer. The run loop wakes a unit on a socket event or when its next time is
 * due, steps it, then works out again what to watch and when to wake it. Received frames go to the
 * modem, whose replies wait out their latency before they move to the output buffer and the
 * socket. Every lost, refused or dropped connection ends in one hang-up path that clears the
 * connection's state and sets the time of the next dial.
 */
#include "sim/FleetSimulator.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <queue>
#include <random>

#include "base/FileRead.h"
#include "base/FileWrite.h"
#include "config/FcgFile.h"
#include "link/Frame.h"
#include "link/FrameReassembler.h"
#include "sim/Modem.h"
#include "sim/StoredImage.h"

namespace qx::sim {
namespace {

using Clock = std::chrono::steady_clock;

// The Luhn check digit: every second digit is doubled, less 9 when that exceeds 9, and the result
// brings the sum to a multiple of 10. For 35693803000000 the sum is 35, so the digit is 5. The
// outer % 10 turns a 10 into 0 when the sum is already a multiple.
char checkDigit(const std::string& first14) {
  int sum = 0;
  for (std::size_t i = 0; i < first14.size(); ++i) {
    int digit = first14[i] - '0';
    if (i % 2 == 1) {
      digit = digit * 2 > 9 ? digit * 2 - 9 : digit * 2;
    }
    sum += digit;
  }
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

constexpr std::size_t kReadChunk = 4096;
// A connection on which the server has said nothing for this long is hung up and dialled
// again, as a modem gives up a server that does not answer (the server's accept queue may
// have dropped it while it counted as connected here).
constexpr std::chrono::seconds kSilentServer{10};

}  // namespace

// One modem with its connection. Units are held by pointer, so their addresses stay the same while
// the list grows; the callback set in the constructor depends on that.
struct FleetSimulator::Unit {
  Unit(ModemSettings settings, const config::ConfigImage& image, std::uint32_t seed, TimePoint now)
      : modem(std::move(settings), image, seed, now) {}
  Modem modem;
  std::string imei;
  std::size_t server = 0;  // which address it dials now
  // -1 while there is no connection; step then looks after restarting and dialling instead of
  // traffic.
  int fd = -1;
  bool connecting = false;
  bool heard = false;       // the server sent something on this connection
  bool registered = false;  // its socket is in the poller's set (closing it takes it out)
  TimePoint dialAt{};
  // Start of the wait for the server's first bytes; the time spent connecting counts too.
  TimePoint dialledAt{};
  link::FrameReassembler reassembler{link::kCommandMarker};
  // Replies join the queue with the same latency added to the current time, so the front one is
  // due first.
  struct Reply {
    TimePoint due;
    Bytes bytes;
  };
  std::deque<Reply> replies;  // waiting for their latency
  // Bytes whose latency is over but which the socket has not taken yet.
  Bytes outbox;
  // Hanging up does not reset this, so the count runs on across connections.
  int blocks = 0;  // firmware blocks received, for the drop at a block
  bool droppedAtBlock = false;
  // Hung up because of a restart: no dialling until the modem has left its Restarting mode.
  bool restarting = false;
  Bytes keptFirmware;  // the last firmware file it took whole
  std::mt19937 random;
};

// Fits index into the digits left between the base and the check digit. With the 8-digit default
// base there is room for 6: index 12 becomes 000012, and 1234567 keeps its last six digits,
// 234567. Such an index repeats the IMEI of a smaller one.
std::string FleetSimulator::imeiOf(const std::string& base, int index) {
  std::string digits = base.substr(0, 14);
  const std::string number = std::to_string(index);
  const std::size_t room = 14 - digits.size();
  digits += std::string(room > number.size() ? room - number.size() : 0, '0') +
            number.substr(number.size() > room ? number.size() - room : 0);
  return digits + checkDigit(digits);
}

FleetSimulator::FleetSimulator(FleetOptions options) : m_options(std::move(options)) {
  const TimePoint now = Clock::now();
  for (int i = 0; i < m_options.count; ++i) {
    ModemSettings settings;
    settings.imei = imeiOf(m_options.imeiBase, i);
    settings.diagnosticsPerMinute = 0;
    settings.restartTime = m_options.restartTime;
    // The default configuration stays in force when there is no store or the stored file cannot be
    // read.
    config::ConfigImage image = defaultImage();
    if (!m_options.storeDir.empty()) {
      const auto base = std::filesystem::path(m_options.storeDir) / settings.imei;
      const auto fcg = base::readFileBytes(base.string() + ".fcg", config::kMaxFcgRead);
      if (fcg.ok()) {
        config::loadFcg(std::span(reinterpret_cast<const std::uint8_t*>(fcg.bytes.data()), fcg.bytes.size()), image);
      }
      const auto bin = base::readFileBytes(base.string() + ".bin", 16U * 1024U * 1024U);
      if (bin.ok()) {
        const auto header =
            parseFirmwareHeader(std::span(reinterpret_cast<const std::uint8_t*>(bin.bytes.data()), bin.bytes.size()));
        // Only the version numbers are taken from the stored file, so the modem reports the
        // firmware it took in an earlier run.
        if (header) {
          settings.firmwareVersion = header->runningVersion();
        }
      }
    }
    auto unit = std::make_unique<Unit>(settings, image, m_options.seed + static_cast<std::uint32_t>(i), now);
    unit->imei = settings.imei;
    // Drives the random drops. Each unit has its own generator, so one modem's draws do not shift
    // another's.
    unit->random.seed(m_options.seed * 7919U + static_cast<std::uint32_t>(i));
    unit->server = m_options.servers.empty() ? 0 : static_cast<std::size_t>(i) % m_options.servers.size();
    // The modems come up spread over a tenth of a second each hundred, not all in one instant.
    unit->dialAt = now + std::chrono::milliseconds(i / 10);
    Unit* raw = unit.get();
    // Called when the modem's configuration is written: the new one replaces the stored file,
    // which the constructor loads at the next run.
    unit->modem.onConfigurationWritten([this, raw](const config::ConfigImage& written) {
      ++m_counts.writes;
      if (!m_options.storeDir.empty()) {
        const auto bytes = config::encodeFcg(written);
        base::writeFileAtomically(std::filesystem::path(m_options.storeDir) / (raw->imei + ".fcg"),
                                  std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      }
    });
    m_units.push_back(std::move(unit));
  }
}

// Defined here because destroying the units needs the complete Unit type. run() must have returned
// by then, as it works on the same units and sockets.
FleetSimulator::~FleetSimulator() {
  for (auto& u : m_units) {
    if (u->fd >= 0) {
      ::close(u->fd);
    }
  }
}

FleetSimulator::Counts FleetSimulator::counts() const {
  return m_counts;
}

// Starts a connection without waiting for it to complete. On success u.fd is set; on failure it
// stays -1 and dialAt says when to try again.
void FleetSimulator::dial(Unit& u, TimePoint now) {
  if (m_options.servers.empty()) {
    return;
  }
  const auto& [host, port] = m_options.servers[u.server];
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
    u.dialAt = now + m_options.redialDelay;
    return;
  }
  const int s = ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, found->ai_protocol);
  if (s >= 0) {
    const int on = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const int r = ::connect(s, found->ai_addr, found->ai_addrlen);
    // EINPROGRESS is the usual answer of a non-blocking connect. The outcome comes later as an
    // event in run(), which also counts the connection then.
    if (r == 0 || errno == EINPROGRESS) {
      u.fd = s;
      u.connecting = r != 0;
      u.heard = false;
      u.dialledAt = now;
      if (r == 0) {
        ++m_counts.connections;
      }
    } else {
      ::close(s);
    }
  }
  ::freeaddrinfo(found);
  // No socket, or connect failed at once: go on to the next address after the delay.
  if (u.fd < 0) {
    u.server = (u.server + 1) % m_options.servers.size();
    u.dialAt = now + m_options.redialDelay;
  }
}

// Ends a connection from this side, whatever the cause. Half-received frames and unsent replies
// are discarded, as they must not leak into the next connection. onPurpose only decides whether it
// counts as a drop.
void FleetSimulator::hangUp(Unit& u, TimePoint now, bool onPurpose) {
  if (u.fd >= 0) {
    ::close(u.fd);
  }
  u.fd = -1;
  // Closing the socket took it out of the poller, so the next one has to be added rather than
  // modified.
  u.registered = false;
  u.connecting = false;
  u.reassembler.clear();
  u.replies.clear();
  u.outbox.clear();
  u.modem.endSession();
  if (onPurpose) {
    ++m_counts.drops;
  }
  // The next call goes to the next address, as a load balancer would send it anywhere.
  if (!m_options.servers.empty()) {
    u.server = (u.server + 1) % m_options.servers.size();
  }
  u.dialAt = now + m_options.redialDelay;
}

// Reads until the socket is empty, passing each complete frame to the modem and queueing its
// replies. May hang up, so u.fd can be -1 afterwards.
void FleetSimulator::receive(Unit& u, TimePoint now) {
  std::uint8_t buffer[kReadChunk];
  // A drop is only noted while frames are being scanned: hanging up there would clear the
  // reassembler in the middle of its own scan.
  bool drop = false;
  for (;;) {
    const ssize_t n = ::read(u.fd, buffer, sizeof buffer);
    // Zero means that the server closed the connection. An empty socket or an interrupted read
    // just ends the loop; the poller reports again whatever is left.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      hangUp(u, now, false);
      return;
    }
    if (n < 0) {
      break;
    }
    u.heard = true;
    const std::span<const std::uint8_t> bytes(buffer, static_cast<std::size_t>(n));
    u.reassembler.ScanFrames(bytes, [&](const link::FrameView& view) {
      std::vector<Bytes> out;
      u.modem.onCommand(view.code, view.data, now, out);
      for (auto& reply : out) {
        u.replies.push_back({now + m_options.latency, std::move(reply)});
      }
      if (view.code == 209) {
        ++u.blocks;
        if (m_options.dropAtBlock > 0 && u.blocks == m_options.dropAtBlock && !u.droppedAtBlock) {
          u.droppedAtBlock = true;
          drop = true;
        }
      }
      // One draw per command. The draw lies in [0, 1), so a rate of 1 drops at the first command,
      // and a rate of 0 draws nothing.
      if (m_options.dropRate > 0 && std::uniform_real_distribution<double>(0, 1)(u.random) < m_options.dropRate) {
        drop = true;
      }
    });
    u.modem.onBytes(bytes, now);
  }
  // Replies to the commands just read are lost with the connection.
  if (drop) {
    hangUp(u, now, true);
  }
}

// Does whatever is due for a unit at this time. Calling it early or more often than needed does no
// harm, which run() relies on after socket events and superseded wake-ups.
void FleetSimulator::step(Unit& u, TimePoint now) {
  if (u.fd < 0) {
    if (u.restarting) {
      // With no connection, this is what moves the modem's restart forward; nextDue brings the
      // unit back here every 50 ms.
      u.modem.advance(now);
      if (u.modem.mode() == ModemMode::Restarting) {
        return;
      }
      u.restarting = false;
      // A firmware file taken whole is kept once, however often the modem restarts after it.
      const auto& file = u.modem.flashedFirmware();
      if (!file.empty() && file != u.keptFirmware) {
        u.keptFirmware = file;
        ++m_counts.flashes;
        if (!m_options.storeDir.empty()) {
          base::writeFileAtomically(std::filesystem::path(m_options.storeDir) / (u.imei + ".bin"),
                                    std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
        }
      }
    }
    // Also reached right after a restart ends, but the redial delay counted from the hang-up still
    // has to be over.
    if (now >= u.dialAt) {
      dial(u, now);
    }
    return;
  }
  if (!u.heard && now - u.dialledAt >= kSilentServer) {
    hangUp(u, now, false);
    return;
  }
  u.modem.advance(now);
  // Replies the modem held back itself; they get the same latency as direct ones.
  std::vector<Bytes> released;
  u.modem.releaseReplies(now, released);
  for (auto& reply : released) {
    u.replies.push_back({now + m_options.latency, std::move(reply)});
  }
  while (!u.replies.empty() && u.replies.front().due <= now) {
    auto& bytes = u.replies.front().bytes;
    u.outbox.insert(u.outbox.end(), bytes.begin(), bytes.end());
    u.replies.pop_front();
  }
  // The socket may take only part of the buffer. The rest stays, and run() then watches for the
  // socket to become writable. MSG_NOSIGNAL turns a write to a closed connection into an error
  // instead of a SIGPIPE, which would by default end the process.
  while (!u.outbox.empty() && !u.connecting) {
    const ssize_t n = ::send(u.fd, u.outbox.data(), u.outbox.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      break;
    }
    u.outbox.erase(u.outbox.begin(), u.outbox.begin() + n);
  }
  // A restart ends the connection; the modem dials again once it runs.
  if (u.modem.mode() == ModemMode::Restarting && u.replies.empty() && u.outbox.empty()) {
    hangUp(u, now, false);
    u.restarting = true;
  }
}

// When the unit next has something to do by time alone: a reply due, the modem's own
// change (a restart ending), a server silent too long, a dial.
std::optional<TimePoint> FleetSimulator::nextDue(const Unit& u) const {
  std::optional<TimePoint> next;
  const auto consider = [&next](TimePoint t) {
    if (!next || t < *next) {
      next = t;
    }
  };
  if (u.fd < 0) {
    // The 50 ms is a polling step, since the end of the restart is found by advancing the modem.
    consider(u.restarting ? Clock::now() + std::chrono::milliseconds(50) : u.dialAt);
    return next;
  }
  if (!u.replies.empty()) {
    consider(u.replies.front().due);
  }
  if (const auto change = u.modem.nextChange()) {
    consider(*change);
  }
  if (!u.heard) {
    consider(u.dialledAt + kSilentServer);
  }
  return next;
}

// Events on the sockets and a queue of times: only the units with something to do are
// stepped, so that a thousand modems cost what their traffic costs.
void FleetSimulator::run() {
  const int poller = ::epoll_create1(EPOLL_CLOEXEC);
  if (poller < 0) {
    return;
  }
  struct Due {
    TimePoint at;
    std::size_t unit;
    bool operator>(const Due& other) const { return at > other.at; }
  };
  // std::greater puts the earliest time on top.
  std::priority_queue<Due, std::vector<Due>, std::greater<>> queue;
  // The one valid queue entry per unit; entries in the queue with another time are stale and
  // skipped.
  std::vector<std::optional<TimePoint>> queued(m_units.size());
  std::vector<std::uint32_t> watching(m_units.size(), 0);  // and its events
  // Must follow every step or hang-up of a unit, or its socket events and next wake-up no longer
  // match its state.
  const auto settle = [&](std::size_t i) {
    Unit& u = *m_units[i];
    // The socket's registration follows the unit: a new connection, or output waiting.
    if (u.fd >= 0) {
      // A connected socket is writable nearly all the time, so watching for EPOLLOUT with nothing
      // to send would keep waking the loop.
      const std::uint32_t events = EPOLLIN | ((u.connecting || !u.outbox.empty()) ? EPOLLOUT : 0U);
      if (!u.registered || watching[i] != events) {
        epoll_event e{};
        e.events = events;
        e.data.u64 = i;
        if (::epoll_ctl(poller, u.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, u.fd, &e) == 0) {
          u.registered = true;
          watching[i] = events;
        }
      }
    }
    // A later time is not queued: the earlier entry still fires, finds little to do, and the next
    // settle queues the right time.
    if (const auto due = nextDue(u); due && (!queued[i] || *due < *queued[i])) {
      queued[i] = due;
      queue.push({*due, i});
    }
  };
  // Queues each unit's first dial.
  for (std::size_t i = 0; i < m_units.size(); ++i) {
    settle(i);
  }
  std::vector<epoll_event> events(512);
  while (!m_stop) {
    TimePoint now = Clock::now();
    while (!queue.empty() && queue.top().at <= now) {
      // A copy, because pop destroys the entry that top refers to.
      const Due due = queue.top();
      queue.pop();
      if (!queued[due.unit] || *queued[due.unit] != due.at) {
        continue;  // replaced by an earlier time
      }
      // Cleared before settling; otherwise the old, earlier time would keep the next one out of
      // the queue and the unit would sleep on.
      queued[due.unit].reset();
      step(*m_units[due.unit], now);
      settle(due.unit);
    }
    // The one-second limit also bounds how long a stop() goes unnoticed while nothing happens.
    int timeout = 1000;
    if (!queue.empty()) {
      // Rounded up: 0.4 ms becomes 1 ms. Rounded down it would be 0, and the loop would spin until
      // the time came.
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(queue.top().at - now).count();
      timeout = static_cast<int>(std::clamp<long long>(wait, 0, 1000));
    }
    const int n = ::epoll_wait(poller, events.data(), static_cast<int>(events.size()), timeout);
    // An interrupted wait gives n = -1, so no events are handled and the loop checks for stop
    // again.
    if (n < 0 && errno != EINTR) {
      break;
    }
    now = Clock::now();
    for (int k = 0; k < n; ++k) {
      const std::size_t i = events[static_cast<std::size_t>(k)].data.u64;
      const std::uint32_t what = events[static_cast<std::size_t>(k)].events;
      Unit& u = *m_units[i];
      if (u.fd < 0) {
        continue;
      }
      // The first event after a non-blocking connect tells its outcome, and SO_ERROR holds the
      // reason if it failed.
      if (u.connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(u.fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0 || (what & (EPOLLERR | EPOLLHUP)) != 0) {
          hangUp(u, now, false);
          settle(i);
          continue;
        }
        if ((what & EPOLLOUT) != 0) {
          u.connecting = false;
          ++m_counts.connections;
        }
      }
      // Errors and hang-ups are read as well, since it is the read that reports the end and leads
      // to hangUp.
      if ((what & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) {
        receive(u, now);
      }
      // With zero latency, replies just queued are due at this same time and go out at once.
      step(u, now);
      settle(i);
    }
  }
  ::close(poller);
}

}  // namespace qx::sim
