#include "sim/FleetSimulator.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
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

}  // namespace

struct FleetSimulator::Unit {
  Unit(ModemSettings settings, const config::ConfigImage& image, std::uint32_t seed, TimePoint now)
      : modem(std::move(settings), image, seed, now) {}
  Modem modem;
  std::string imei;
  std::size_t server = 0;  // which address it dials now
  int fd = -1;
  bool connecting = false;
  TimePoint dialAt{};
  link::FrameReassembler reassembler{link::kCommandMarker};
  struct Reply {
    TimePoint due;
    Bytes bytes;
  };
  std::deque<Reply> replies;  // waiting for their latency
  Bytes outbox;
  int blocks = 0;  // firmware blocks received, for the drop at a block
  bool droppedAtBlock = false;
  bool restarting = false;
  Bytes keptFirmware;  // the last firmware file it took whole
  std::mt19937 random;
};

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
        if (header) {
          settings.firmwareVersion = header->runningVersion();
        }
      }
    }
    auto unit = std::make_unique<Unit>(settings, image, m_options.seed + static_cast<std::uint32_t>(i), now);
    unit->imei = settings.imei;
    unit->random.seed(m_options.seed * 7919U + static_cast<std::uint32_t>(i));
    unit->server = m_options.servers.empty() ? 0 : static_cast<std::size_t>(i) % m_options.servers.size();
    // The modems come up spread over a tenth of a second each hundred, not all in one instant.
    unit->dialAt = now + std::chrono::milliseconds(i / 10);
    Unit* raw = unit.get();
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
    if (r == 0 || errno == EINPROGRESS) {
      u.fd = s;
      u.connecting = r != 0;
      if (r == 0) {
        ++m_counts.connections;
      }
    } else {
      ::close(s);
    }
  }
  ::freeaddrinfo(found);
  if (u.fd < 0) {
    u.server = (u.server + 1) % m_options.servers.size();
    u.dialAt = now + m_options.redialDelay;
  }
}

void FleetSimulator::hangUp(Unit& u, TimePoint now, bool onPurpose) {
  if (u.fd >= 0) {
    ::close(u.fd);
  }
  u.fd = -1;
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

void FleetSimulator::receive(Unit& u, TimePoint now) {
  std::uint8_t buffer[kReadChunk];
  bool drop = false;
  for (;;) {
    const ssize_t n = ::read(u.fd, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      hangUp(u, now, false);
      return;
    }
    if (n < 0) {
      break;
    }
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
      if (m_options.dropRate > 0 && std::uniform_real_distribution<double>(0, 1)(u.random) < m_options.dropRate) {
        drop = true;
      }
    });
    u.modem.onBytes(bytes, now);
  }
  if (drop) {
    hangUp(u, now, true);
  }
}

void FleetSimulator::step(Unit& u, TimePoint now) {
  if (u.fd < 0) {
    if (u.restarting) {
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
    if (now >= u.dialAt) {
      dial(u, now);
    }
    return;
  }
  u.modem.advance(now);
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

void FleetSimulator::run() {
  std::vector<pollfd> fds;
  std::vector<Unit*> owners;
  while (!m_stop) {
    TimePoint now = Clock::now();
    std::optional<TimePoint> next;
    const auto consider = [&next](TimePoint t) {
      if (!next || t < *next) {
        next = t;
      }
    };
    fds.clear();
    owners.clear();
    for (auto& unit : m_units) {
      Unit& u = *unit;
      step(u, now);
      if (u.fd >= 0) {
        short events = POLLIN;
        if (u.connecting || !u.outbox.empty()) {
          events |= POLLOUT;
        }
        fds.push_back({u.fd, events, 0});
        owners.push_back(&u);
        if (!u.replies.empty()) {
          consider(u.replies.front().due);
        }
        if (const auto change = u.modem.nextChange()) {
          consider(*change);
        }
      } else {
        consider(u.restarting ? now + std::chrono::milliseconds(50) : u.dialAt);
      }
    }
    int timeout = 200;
    if (next) {
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
      timeout = static_cast<int>(std::clamp<long long>(wait, 0, 200));
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
      break;
    }
    now = Clock::now();
    for (std::size_t i = 0; i < fds.size(); ++i) {
      Unit& u = *owners[i];
      if (fds[i].revents == 0 || u.fd != fds[i].fd) {
        continue;
      }
      if (u.connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(u.fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0 || (fds[i].revents & (POLLERR | POLLHUP)) != 0) {
          hangUp(u, now, false);
          continue;
        }
        if ((fds[i].revents & POLLOUT) != 0) {
          u.connecting = false;
          ++m_counts.connections;
        }
      }
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        receive(u, now);
      }
    }
  }
}

}  // namespace qx::sim
