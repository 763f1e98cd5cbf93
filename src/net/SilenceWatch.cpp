/*
 * Timers that can be cancelled, over a scheduler that has no cancel call: each callback holds a
 * weak token and does nothing once the shared one is gone.
 */
#include "net/SilenceWatch.h"

namespace qx::net {

void SilenceWatch::arm(std::function<void()> onSilent) {
  m_onSilent = std::move(onSilent);
  m_token = std::make_shared<int>(0);
  heard();
  schedule(m_limitMs);
}

void SilenceWatch::stop() {
  m_onSilent = nullptr;
  m_token.reset();
}

void SilenceWatch::schedule(std::int64_t inMs) {
  std::weak_ptr<int> token = m_token;
  m_scheduler.singleShot(static_cast<int>(inMs), [this, token] {
    if (token.expired()) {
      return;
    }
    // Heard since this timer was set: wait out the rest of the limit from then.
    const std::int64_t quiet = m_clock.monotonicMs() - m_lastHeard;
    // With a 30000 ms limit and a read at 20000, quiet is 10000 here, so 20000 more are waited.
    if (quiet < m_limitMs) {
      schedule(m_limitMs - quiet);
      return;
    }
    auto onSilent = std::move(m_onSilent);
    // Comes first, so that the callback may arm the watch again.
    stop();
    if (onSilent) {
      onSilent();
    }
  });
}

void Later::run(int ms, std::function<void()> work) {
  m_token = std::make_shared<int>(0);
  std::weak_ptr<int> token = m_token;
  m_scheduler.singleShot(ms, [token, work = std::move(work)] {
    if (!token.expired()) {
      work();
    }
  });
}

}  // namespace qx::net
