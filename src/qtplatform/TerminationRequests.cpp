/*
 * Carries a termination signal out of the handler into the event loop. The handler writes a byte
 * to one end of the socket pair, a notifier watches the other end, and arrived() empties it and
 * calls the callback. The pair and the earlier signal actions are file globals because a plain C
 * handler has no object to reach.
 */
#include "qtplatform/TerminationRequests.h"

#include <QSocketNotifier>

#if defined(Q_OS_UNIX)
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <csignal>
#endif

namespace qx::qt {

#if defined(Q_OS_UNIX)

namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};
// The pair the handler writes to ([0]) and the loop reads from ([1]); -1 while none.
std::array<int, 2> g_pair = {-1, -1};
std::array<struct sigaction, kSignals.size()> g_earlier{};

extern "C" void onTerminationSignal(int) {
  const char byte = 1;
  // Only what is safe in a signal handler: one write, whose result changes nothing.
  [[maybe_unused]] const auto written = ::write(g_pair[0], &byte, 1);
}

}  // namespace

TerminationRequests::TerminationRequests(std::function<void()> requested) : m_requested(std::move(requested)) {
  // While another object holds the pair, or if none can be made, m_notifier stays null and the
  // destructor then touches nothing.
  if (g_pair[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pair.data()) != 0) {
    return;
  }
  m_notifier = std::make_unique<QSocketNotifier>(g_pair[1], QSocketNotifier::Read);
  connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { arrived(); });
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // Installed last, so that the handler finds an open pair.
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    ::sigaction(kSignals[i], &action, &g_earlier[i]);
  }
}

TerminationRequests::~TerminationRequests() {
  if (!m_notifier) {
    return;
  }
  // The handlers go first: a signal after the close would write to a closed or reused descriptor.
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    ::sigaction(kSignals[i], &g_earlier[i], nullptr);
  }
  m_notifier.reset();
  ::close(g_pair[0]);
  ::close(g_pair[1]);
  g_pair = {-1, -1};
}

void TerminationRequests::arrived() {
  std::array<char, 16> bytes{};
  // The non-blocking read ends the loop once the socket is empty; signals that piled up make one
  // call.
  while (::read(g_pair[1], bytes.data(), bytes.size()) > 0) {
  }
  if (m_requested) {
    m_requested();
  }
}

#else

TerminationRequests::TerminationRequests(std::function<void()> requested) : m_requested(std::move(requested)) {}
TerminationRequests::~TerminationRequests() = default;
void TerminationRequests::arrived() {}

#endif

}  // namespace qx::qt
