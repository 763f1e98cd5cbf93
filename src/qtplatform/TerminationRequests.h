#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace qx::qt {

// A request to end the program from outside (SIGTERM, SIGINT, SIGHUP: a logout, a service
// manager, Ctrl+C in the terminal) handed to the event loop: the signal handler only
// writes a byte to a socket pair, and the loop calls `requested` at its next turn, where
// the program may do what a close does. One at a time; the signals' earlier handling comes
// back when it is destroyed. On systems without these signals it does nothing.
class TerminationRequests : public QObject {
 public:
  explicit TerminationRequests(std::function<void()> requested);
  ~TerminationRequests() override;
  TerminationRequests(const TerminationRequests&) = delete;
  TerminationRequests& operator=(const TerminationRequests&) = delete;

 private:
  void arrived();

  std::function<void()> m_requested;
  std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace qx::qt
