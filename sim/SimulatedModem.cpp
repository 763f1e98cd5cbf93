#include "sim/SimulatedModem.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <random>

#include "sim/PtyTransport.h"
#include "sim/TcpClientTransport.h"

namespace qx::sim {
namespace {

// A partly received command whose rest has not come for this long is given up.
constexpr std::chrono::milliseconds kStaleInput{200};
// How often an armed unplug looks whether the last replies were taken.
constexpr std::chrono::milliseconds kUnplugCheck{5};
// Replies nobody reads are kept up to this much, then dropped, as a USB device would.
constexpr std::size_t kOutboxLimit = 64 * 1024;
// The system wakes a sleeping thread some tens of microseconds after the time it asked for.
// The last stretch before a modelled time (a block written, a paced byte through) is
// waited by looking at the descriptors without sleeping, so that those times hold.
constexpr std::chrono::microseconds kWakeLead{80};

std::uint32_t seedOf(const SimulatorOptions& options) {
  return options.seed ? *options.seed : std::random_device{}();
}

ModemSettings withClock(ModemSettings settings) {
  if (!settings.networkTimeAtStart) {
    settings.networkTimeAtStart =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  }
  return settings;
}

}  // namespace

SimulatedModem::SimulatedModem(SimulatorOptions options, std::unique_ptr<Transport> transport)
    : m_options(std::move(options)),
      m_transport(std::move(transport)),
      m_modem(withClock(m_options.modem), m_options.image, seedOf(m_options), SimClock::now()),
      m_shaper(m_options.faults, seedOf(m_options) ^ 0x5EEDU),
      m_arrival(WireFaults{.baud = m_options.receiveBaud}, 0) {
  // With no seed given, seedOf draws twice: drift and faults then differ, which is fine.
  m_modem.onConfigurationWritten([this](const config::ConfigImage& image) {
    Notice n;
    n.kind = Notice::Kind::Written;
    n.image = image;
    m_notices.push_back(std::move(n));
  });
}

SimulatedModem::~SimulatedModem() {
  stop();
}

std::unique_ptr<SimulatedModem> SimulatedModem::overTcp(SimulatorOptions options, std::string host, std::string port) {
  return std::make_unique<SimulatedModem>(std::move(options),
                                          std::make_unique<TcpClientTransport>(std::move(host), std::move(port)));
}

std::unique_ptr<SimulatedModem> SimulatedModem::onPty(SimulatorOptions options, std::string linkPath) {
  return std::make_unique<SimulatedModem>(std::move(options), std::make_unique<PtyTransport>(std::move(linkPath)));
}

bool SimulatedModem::start(std::string& error) {
  if (m_thread.joinable()) {
    return true;
  }
  std::string absent;
  const bool opened = m_transport->open(absent);
  if (!opened && !m_transport->retriesWhenAbsent()) {
    error = absent;
    return false;
  }
  std::array<int, 2> pipe{};
  if (::pipe2(pipe.data(), O_NONBLOCK | O_CLOEXEC) != 0) {
    m_transport->close();
    error = "cannot create the wake-up pipe";
    return false;
  }
  m_wakeRead = pipe[0];
  m_wakeWrite = pipe[1];
  {
    std::lock_guard lock(m_mutex);
    m_plugged = opened;
    m_where = opened ? m_transport->where() : std::string();
    m_stopping = false;
    if (!opened) {
      // Not there yet: the thread tries again after the re-plug delay.
      m_replugAt = SimClock::now() + m_options.replugDelay;
      Notice n;
      n.kind = Notice::Kind::Plug;
      n.text = absent;
      m_notices.push_back(std::move(n));
    }
  }
  m_thread = std::thread([this] { run(); });
  return true;
}

void SimulatedModem::stop() {
  if (!m_thread.joinable()) {
    return;
  }
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  wake();
  m_thread.join();
  m_transport->close();
  ::close(m_wakeRead);
  ::close(m_wakeWrite);
  m_wakeRead = m_wakeWrite = -1;
  std::lock_guard lock(m_mutex);
  m_plugged = false;
  m_where.clear();
}

void SimulatedModem::wake() const {
  if (m_wakeWrite >= 0) {
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(m_wakeWrite, &c, 1);
  }
}

void SimulatedModem::run() {
  std::array<std::uint8_t, 4096> buffer{};
#ifdef __linux__
  // The modem's own times (a block's write, a reply's pacing) are modelled to the microsecond;
  // the system's default slack of 50 us on every wait would add to each of them.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
  std::unique_lock lock(m_mutex);
  while (!m_stopping) {
    step(SimClock::now());
    const auto waitFrom = SimClock::now();
    const auto timeout = pollTimeout(waitFrom);
    // Only the link's own times are kept to the microsecond; the modem's slow changes
    // (signal, operating time) may come a little late.
    const bool timed = m_plugged && (m_modem.holdsReplies() || !m_shaper.idle() || !m_arrival.idle());
    const int fd = m_plugged ? m_transport->fd() : -1;
    std::vector<Notice> notices;
    notices.swap(m_notices);
    lock.unlock();

    for (const auto& n : notices) {
      if (n.kind == Notice::Kind::Plug && m_plugHandler) {
        m_plugHandler(n.plugged, n.text);
      } else if (n.kind == Notice::Kind::Frame && m_frameHandler) {
        m_frameHandler(n.frame);
      } else if (n.kind == Notice::Kind::Written && m_writtenHandler) {
        m_writtenHandler(n.image);
      }
    }
    if (fd >= 0) {
      writeOutbox();
    }
    std::array<pollfd, 2> fds{};
    fds[0] = {m_wakeRead, POLLIN, 0};
    fds[1] = {fd, static_cast<short>(POLLIN | (m_outbox.empty() ? 0 : POLLOUT)), 0};
    const auto wait = notices.empty() ? timeout : std::chrono::nanoseconds(0);
    const bool precise = timed && wait > std::chrono::nanoseconds(0) && wait < std::chrono::seconds(1);
    const auto sleep = precise ? wait - std::min<std::chrono::nanoseconds>(wait, kWakeLead) : wait;
    const timespec waitFor{static_cast<time_t>(sleep.count() / 1'000'000'000),
                           static_cast<long>(sleep.count() % 1'000'000'000)};
    const nfds_t watched = fd >= 0 ? 2 : 1;
    int ready = ::ppoll(fds.data(), watched, &waitFor, nullptr);
    if (precise) {
      const timespec now{0, 0};
      while (ready == 0 && SimClock::now() < waitFrom + wait) {
        ready = ::ppoll(fds.data(), watched, &now, nullptr);
      }
    }
    if ((fds[0].revents & POLLIN) != 0) {
      char drain[64];
      while (::read(m_wakeRead, drain, sizeof drain) > 0) {
      }
    }
    bool lost = false;
    Bytes received;
    if (fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n > 0) {
        received.assign(buffer.begin(), buffer.begin() + n);
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        lost = true;
      }
    }
    lock.lock();
    if (m_options.receiveBaud > 0 && !received.empty()) {
      // On the line from now, byte after byte; the modem has them as their stop bits pass.
      m_arrival.send(received, SimClock::now());
    } else {
      m_inbox.insert(m_inbox.end(), received.begin(), received.end());
      if (!received.empty()) {
        m_lastReceived = SimClock::now();
      }
    }
    if (lost) {
      m_unplugRequested = true;  // the peer went away: as if the cable were pulled
    }
  }
}

void SimulatedModem::writeOutbox() {
  while (!m_outbox.empty()) {
    const ssize_t n = ::write(m_transport->fd(), m_outbox.data(), m_outbox.size());
    if (n <= 0) {
      break;
    }
    m_outbox.erase(m_outbox.begin(), m_outbox.begin() + n);
  }
}

void SimulatedModem::step(TimePoint now) {
  // An unplug due after a frame waits until the configurator has that frame's replies, unless
  // nobody reads them. Replies the modem still holds (a block being written) are not out yet:
  // the wait for a reader starts when they are.
  if (m_unplugArmedAt && m_modem.holdsReplies()) {
    m_unplugArmedAt = now;
  }
  const bool delivered =
      !m_modem.holdsReplies() && m_shaper.idle() && m_outbox.empty() && m_transport->unreadByPeer() == 0;
  if (m_unplugArmedAt && (delivered || now - *m_unplugArmedAt > kStaleInput)) {
    m_unplugArmedAt.reset();
    m_unplugRequested = true;
  }
  if (m_plugged && m_unplugRequested) {
    plugOut(now);
  }
  m_unplugRequested = false;
  if (!m_plugged) {
    if (now >= m_replugAt) {
      plugIn(now);
    }
    return;
  }
  receive(now);
  m_modem.advance(now);
  std::vector<Bytes> released;
  m_modem.releaseReplies(now, released);
  for (const auto& reply : released) {
    m_shaper.send(reply, now);
  }
  const Bytes due = m_shaper.takeDue(now);
  m_outbox.insert(m_outbox.end(), due.begin(), due.end());
  if (m_outbox.size() > kOutboxLimit) {
    m_outbox.erase(m_outbox.begin(), m_outbox.end() - static_cast<std::ptrdiff_t>(kOutboxLimit));
  }
}

void SimulatedModem::receive(TimePoint now) {
  const auto handler = [this, now](const link::FrameView& view) {
    ReceivedFrame frame{view.code, Bytes(view.data.begin(), view.data.end()),
                        Bytes(view.bytes.begin(), view.bytes.end())};
    std::vector<Bytes> replies;
    m_modem.onCommand(frame.code, frame.data, now, replies);
    for (const auto& reply : replies) {
      m_shaper.send(reply, now);
    }
    if (m_frameHandler) {
      Notice n;
      n.kind = Notice::Kind::Frame;
      n.frame = frame;
      m_notices.push_back(std::move(n));
    }
    m_frames.push_back(std::move(frame));
    ++m_frameCount;
    if (m_options.unplugAfterFrames != 0 && m_frameCount == m_options.unplugAfterFrames) {
      m_unplugArmedAt = now;  // once this frame's replies are out
    }
  };
  if (const Bytes arrived = m_arrival.takeDue(now); !arrived.empty()) {
    m_inbox.insert(m_inbox.end(), arrived.begin(), arrived.end());
    m_lastReceived = now;
  }
  if (!m_inbox.empty()) {
    Bytes bytes;
    bytes.swap(m_inbox);
    m_reassembler.ScanFrames(bytes, handler);
    m_modem.onBytes(bytes, now);
    m_framesArrived.notify_all();
  }
  // A false start must not hold back the commands behind it for ever.
  while (m_reassembler.pendingBytes() > 0 && now - m_lastReceived >= kStaleInput) {
    const std::size_t before = m_reassembler.pendingBytes();
    m_reassembler.giveUpPending(handler);
    m_framesArrived.notify_all();
    if (m_reassembler.pendingBytes() >= before) {
      break;
    }
  }
}

void SimulatedModem::plugOut(TimePoint now) {
  m_transport->close();
  m_plugged = false;
  m_where.clear();
  m_reassembler.clear();
  m_shaper.clear();
  m_arrival.clear();
  m_outbox.clear();
  m_inbox.clear();
  m_modem.endSession();
  m_replugAt = now + m_options.replugDelay;
  Notice n;
  n.kind = Notice::Kind::Plug;
  m_notices.push_back(std::move(n));
}

void SimulatedModem::plugIn(TimePoint now) {
  std::string error;
  Notice n;
  n.kind = Notice::Kind::Plug;
  if (m_transport->open(error)) {
    m_plugged = true;
    m_where = m_transport->where();
    n.plugged = true;
    n.text = m_where;
  } else {
    m_replugAt = now + m_options.replugDelay;
    n.text = error;
  }
  m_notices.push_back(std::move(n));
}

std::chrono::nanoseconds SimulatedModem::pollTimeout(TimePoint now) const {
  std::optional<TimePoint> next;
  const auto consider = [&next](std::optional<TimePoint> t) {
    if (t && (!next || *t < *next)) {
      next = t;
    }
  };
  if (!m_plugged) {
    consider(m_replugAt);
  } else {
    consider(m_shaper.nextDue());
    consider(m_arrival.nextDue());
    consider(m_modem.nextChange());
    if (m_unplugArmedAt) {
      consider(std::min(now + kUnplugCheck, *m_unplugArmedAt + kStaleInput));
    }
    if (m_reassembler.pendingBytes() > 0) {
      consider(m_lastReceived + kStaleInput);
    }
  }
  constexpr std::chrono::nanoseconds kLongest = std::chrono::seconds(1);
  if (!next) {
    return kLongest;
  }
  if (*next <= now) {
    return std::chrono::nanoseconds(0);
  }
  return std::min<std::chrono::nanoseconds>(*next - now, kLongest);
}

std::string SimulatedModem::devicePath() const {
  std::lock_guard lock(m_mutex);
  return m_where;
}

bool SimulatedModem::plugged() const {
  std::lock_guard lock(m_mutex);
  return m_plugged;
}

std::vector<ReceivedFrame> SimulatedModem::receivedFrames() const {
  std::lock_guard lock(m_mutex);
  return m_frames;
}

bool SimulatedModem::waitForFrames(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  return m_framesArrived.wait_for(lock, timeout, [&] { return m_frames.size() >= count; });
}

void SimulatedModem::clearReceivedFrames() {
  std::lock_guard lock(m_mutex);
  m_frames.clear();
}

void SimulatedModem::setSignal(std::optional<int> quality) {
  std::lock_guard lock(m_mutex);
  m_modem.setSignal(quality);
}

void SimulatedModem::setInputs(std::optional<std::array<std::uint16_t, 2>> values) {
  std::lock_guard lock(m_mutex);
  m_modem.setInputs(values);
}

void SimulatedModem::queueDiagnostic(std::uint8_t code) {
  std::lock_guard lock(m_mutex);
  m_modem.queueDiagnostic(code);
}

void SimulatedModem::setConfigStatus(std::optional<std::uint8_t> status) {
  std::lock_guard lock(m_mutex);
  m_modem.setConfigStatus(status);
}

void SimulatedModem::setReadPassword(std::uint16_t password, bool required) {
  std::lock_guard lock(m_mutex);
  m_modem.setReadPassword(password, required);
}

void SimulatedModem::setFaults(const WireFaults& faults) {
  std::lock_guard lock(m_mutex);
  m_shaper.setFaults(faults);
}

config::ConfigImage SimulatedModem::configuration() const {
  std::lock_guard lock(m_mutex);
  return m_modem.image();
}

void SimulatedModem::setConfiguration(const config::ConfigImage& image) {
  std::lock_guard lock(m_mutex);
  m_modem.setImage(image);
}

void SimulatedModem::restart(bool intoBootloader) {
  {
    std::lock_guard lock(m_mutex);
    m_modem.restart(intoBootloader, SimClock::now());
  }
  wake();
}

Bytes SimulatedModem::flashedFirmware() const {
  std::lock_guard lock(m_mutex);
  return m_modem.flashedFirmware();
}

ModemMode SimulatedModem::mode() const {
  std::lock_guard lock(m_mutex);
  return m_modem.mode();
}

void SimulatedModem::unplug() {
  {
    std::lock_guard lock(m_mutex);
    m_unplugRequested = true;
  }
  wake();
}

}  // namespace qx::sim
