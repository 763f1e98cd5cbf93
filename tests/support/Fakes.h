/*
 * Stands in for the serial port, clock, dialogs and network of the platform layer, so that core
 * code runs without devices or waiting. The core calls the overridden methods, which record their
 * arguments in public fields and answer from values the test has set. In the other direction the
 * test calls methods such as receive, accept or advance, which run the core's handlers or
 * scheduled work before they return. A handler must therefore be set before the event, or the
 * event is lost. For connections the core owns a thin handle, while the test shares the state
 * behind it.
 */
#pragma once

// Fakes of the platform interfaces for core tests: deterministic, driven by hand.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "platform/Network.h"
#include "platform/SerialPort.h"

namespace qx::test {

class FakeSerialPort : public platform::SerialPort {
 public:
  platform::OpenResult open(const std::string& name, const platform::SerialSettings& settings) override {
    // Recorded before the failure check, so refused attempts are listed too.
    openedNames.push_back(name);
    lastSettings = settings;
    // The failure belongs to the port name and stays until the test removes it, so each further
    // try at that name is refused as well.
    auto it = openFailures.find(name);
    if (it != openFailures.end()) {
      m_open = false;
      return {it->second, "refused"};
    }
    m_open = true;
    m_name = name;
    return {};
  }
  void close() override {
    // Only closing an open port counts; a second close, or one after unplug, leaves closeCount as
    // it was.
    if (m_open) {
      ++closeCount;
    }
    m_open = false;
  }
  [[nodiscard]] bool isOpen() const override { return m_open; }
  int write(std::span<const std::uint8_t> bytes) override {
    // A failed write is not recorded, so writes holds only what was accepted.
    if (failWrites) {
      return -1;
    }
    writes.emplace_back(bytes.begin(), bytes.end());
    return static_cast<int>(bytes.size());
  }
  void setReceiveHandler(ReceiveHandler handler) override { m_receive = std::move(handler); }
  void setErrorHandler(ErrorHandler handler) override { m_error = std::move(handler); }

  // Test side: bytes arrive from the device; the device vanishes.
  void receive(const std::vector<std::uint8_t>& bytes) {
    if (m_receive)
      m_receive(bytes);
  }
  void unplug() {
    // Cleared before the handler runs, so the core already sees a closed port when it asks from
    // inside the handler.
    m_open = false;
    if (m_error)
      m_error("device removed");
  }
  // The last name opened with success; it stays after a close or a refused open.
  [[nodiscard]] const std::string& name() const { return m_name; }

  std::vector<std::vector<std::uint8_t>> writes;
  std::vector<std::string> openedNames;
  std::map<std::string, platform::OpenError> openFailures;
  platform::SerialSettings lastSettings;
  bool failWrites = false;
  int closeCount = 0;

 private:
  bool m_open = false;
  std::string m_name;
  ReceiveHandler m_receive;
  ErrorHandler m_error;
};

class FakePortEnumerator : public platform::PortEnumerator {
 public:
  [[nodiscard]] std::vector<platform::PortInfo> ports() override { return list; }
  [[nodiscard]] bool portExists(const std::string& name) override {
    // The names in extraPorts are checked first; for the others the base class decides.
    return extraPorts.count(name) != 0 || platform::PortEnumerator::portExists(name);
  }
  std::vector<platform::PortInfo> list;
  std::set<std::string> extraPorts;  // present but not listed, as a pseudo-terminal
};

// A clock that stands still until told to move; scheduled work runs when its time comes.
class FakeClock : public platform::Clock, public platform::Scheduler {
 public:
  [[nodiscard]] std::int64_t monotonicMs() const override { return m_now; }
  // Whole seconds only: after advance(1500) this is epoch + 1.
  [[nodiscard]] std::int64_t epochSeconds() const override { return epoch + m_now / 1000; }
  // Does not follow advance; a test that needs another local time sets the field itself.
  [[nodiscard]] platform::LocalTime localNow() const override { return local; }
  // Only queues the work, even for 0 milliseconds: it runs in a later step of advance, never
  // inside this call.
  void singleShot(int milliseconds, std::function<void()> work) override {
    m_pending.push_back({m_now + milliseconds, m_seq++, std::move(work)});
  }
  // Moves time forward in steps, from one due piece of work to the next, so each piece sees its
  // own due time as now. Work that is scheduled meanwhile also runs if it falls within the span.
  // With advance(100), work due at 30 that schedules more 50 ms later gets that run at 80, and the
  // clock then ends at 100.
  void advance(std::int64_t milliseconds) {
    const std::int64_t until = m_now + milliseconds;
    for (;;) {
      // The list is not sorted, so the earliest entry is searched anew each time. Entries due at
      // the same moment run in the order they were scheduled, by seq.
      auto it = std::min_element(m_pending.begin(), m_pending.end(), [](const Pending& a, const Pending& b) {
        return a.due != b.due ? a.due < b.due : a.seq < b.seq;
      });
      if (it == m_pending.end() || it->due > until)
        break;
      m_now = it->due;
      // Taken out of the list before it runs: the work may call singleShot, which can move the
      // vector's storage and leave the iterator invalid.
      auto work = std::move(it->work);
      m_pending.erase(it);
      work();
    }
    m_now = until;
  }
  // Counts the work not yet run, so a test can check that nothing was left scheduled or that a
  // timer was set.
  [[nodiscard]] std::size_t pendingCount() const { return m_pending.size(); }

  std::int64_t epoch = 1700000000;
  platform::LocalTime local{2026, 12, 15, 10, 20, 30, 400};

 private:
  struct Pending {
    std::int64_t due;
    std::uint64_t seq;
    std::function<void()> work;
  };
  std::int64_t m_now = 0;
  std::uint64_t m_seq = 0;
  std::vector<Pending> m_pending;
};

// Returns the path set by the test and notes what the dialog was asked to show. The answers are
// not used up, so repeated calls give the same one until the test changes it; by default there is
// no path.
class FakeFileDialogs : public platform::FileDialogs {
 public:
  std::optional<std::string> openFile(const std::string& title, const std::string& filter) override {
    lastTitle = title;
    lastFilter = filter;
    return nextOpen;
  }
  std::optional<std::string> saveFile(const std::string& title, const std::string& filter,
                                      const std::string& proposedName) override {
    lastTitle = title;
    lastFilter = filter;
    lastProposedName = proposedName;
    return nextSave;
  }
  std::optional<std::string> nextOpen;
  std::optional<std::string> nextSave;
  std::string lastTitle, lastFilter, lastProposedName;
};

class FakeQuestion : public platform::Question {
 public:
  bool askYesNo(const std::string& title, const std::string& text) override {
    asked.emplace_back(title, text);
    return answer;
  }
  platform::ChoiceAnswer choose(const platform::Choice& choice) override {
    choices.push_back(choice);
    // Answers are taken from the front, one per call. Once they run out, the choice's own cancel
    // button comes back with its check mark unchanged, so an unexpected question does not stop the
    // test.
    if (!choiceAnswers.empty()) {
      const platform::ChoiceAnswer next = choiceAnswers.front();
      choiceAnswers.erase(choiceAnswers.begin());
      return next;
    }
    return {choice.cancelButton, choice.checked};
  }
  void showError(const std::string& text) override { errors.push_back(text); }
  bool answer = true;
  // Answers to the next choices in turn; with none left a choice is cancelled.
  std::vector<platform::ChoiceAnswer> choiceAnswers;
  std::vector<platform::Choice> choices;
  std::vector<std::pair<std::string, std::string>> asked;
  std::vector<std::string> errors;
};

class FakeClipboard : public platform::Clipboard {
 public:
  void setText(const std::string& value) override { text = value; }
  std::string text;
};

// Records each path, also when result is set to false to play a failed opening.
class FakeShellOpen : public platform::ShellOpen {
 public:
  bool open(const std::string& path) override {
    opened.push_back(path);
    return result;
  }
  std::vector<std::string> opened;
  bool result = true;
};

// One accepted connection; the test is the peer: it sends bytes, closes or resets.
class FakeTcpConnection : public platform::TcpConnection {
 public:
  explicit FakeTcpConnection(std::string peer) : m_peer(std::move(peer)) {}
  // Fails once either side has closed, and then records nothing.
  int write(std::span<const std::uint8_t> bytes) override {
    if (!open)
      return -1;
    writes.emplace_back(bytes.begin(), bytes.end());
    return static_cast<int>(bytes.size());
  }
  // Closing from the core's side does not call the closed handler; only peerCloses does.
  void close() override { open = false; }
  [[nodiscard]] std::string peerAddress() const override { return m_peer; }
  void setDataHandler(DataHandler handler) override { m_data = std::move(handler); }
  void setClosedHandler(ClosedHandler handler) override { m_closed = std::move(handler); }

  // Test side.
  void receive(const std::vector<std::uint8_t>& bytes) {
    if (m_data)
      m_data(bytes);
  }
  void peerCloses(int errorCode = 0) {
    // Cleared before the handler runs, so a write from inside it already returns -1.
    open = false;
    if (m_closed)
      m_closed(errorCode, errorCode == 0 ? "closed" : "error");
  }

  bool open = true;
  std::vector<std::vector<std::uint8_t>> writes;

 private:
  std::string m_peer;
  DataHandler m_data;
  ClosedHandler m_closed;
};

// A listening socket; connect() hands a new connection to the core and returns a view of
// it that stays valid while the test runs (the fake keeps its state apart from the object
// the core owns).
class FakeTcpServer : public platform::TcpServer {
 public:
  bool listen(std::uint16_t port) override {
    // The port is noted even when refuseListen makes the call fail, so a test can count the
    // attempts.
    listenedPorts.push_back(port);
    m_listening = !refuseListen;
    return m_listening;
  }
  void close() override { m_listening = false; }
  [[nodiscard]] bool isListening() const override { return m_listening; }
  void setConnectionHandler(ConnectionHandler handler) override { m_handler = std::move(handler); }

  // A peer connects; the returned connection is the test's side of it.
  std::shared_ptr<FakeTcpConnection> connect(const std::string& peer) {
    // Both sides share this object: the core gets a Handle to it, the test the pointer itself.
    // Without a connection handler the test still gets its side, but no core code is attached to
    // it.
    auto shared = std::make_shared<FakeTcpConnection>(peer);
    if (m_handler)
      m_handler(std::make_unique<Handle>(shared));
    return shared;
  }

  bool refuseListen = false;
  std::vector<std::uint16_t> listenedPorts;

 private:
  // What the core owns: forwards to the shared connection the test keeps.
  class Handle : public platform::TcpConnection {
   public:
    // Destroying the handle does not close the connection, so open turns false only through an
    // explicit close or through peerCloses.
    explicit Handle(std::shared_ptr<FakeTcpConnection> c) : m_c(std::move(c)) {}
    int write(std::span<const std::uint8_t> bytes) override { return m_c->write(bytes); }
    void close() override { m_c->close(); }
    [[nodiscard]] std::string peerAddress() const override { return m_c->peerAddress(); }
    void setDataHandler(DataHandler handler) override { m_c->setDataHandler(std::move(handler)); }
    void setClosedHandler(ClosedHandler handler) override { m_c->setClosedHandler(std::move(handler)); }

   private:
    std::shared_ptr<FakeTcpConnection> m_c;
  };
  bool m_listening = false;
  ConnectionHandler m_handler;
};

// One client connection of the network services; the test is the server: it accepts,
// sends, closes or fails the connection and reads what the core wrote.
class FakeTcpClient : public platform::TcpClient {
 public:
  // Only notes the target; the connection stays unconnected until the test calls accept or reports
  // an error with fail.
  void connectTo(const std::string& h, std::uint16_t p) override {
    host = h;
    port = p;
    ++connects;
  }
  int write(std::span<const std::uint8_t> bytes) override {
    // Refuses bytes before accept as well as after close, and leaves them out of writes.
    if (!connected || closed)
      return -1;
    writes.emplace_back(bytes.begin(), bytes.end());
    return static_cast<int>(bytes.size());
  }
  // From here on receive, peerCloses and fail no longer reach the core. The disconnected handler
  // is not called for the core's own close.
  void close() override { closed = true; }
  [[nodiscard]] bool isConnected() const override { return connected && !closed; }
  void setConnectedHandler(ConnectedHandler handler) override { m_connected = std::move(handler); }
  void setDataHandler(DataHandler handler) override { m_data = std::move(handler); }
  void setDisconnectedHandler(DisconnectedHandler handler) override { m_disconnected = std::move(handler); }
  void setErrorHandler(ErrorHandler handler) override { m_error = std::move(handler); }

  // Test side.
  void accept() {
    // Set before the handler runs, because the core may write its first request from inside it.
    connected = true;
    if (m_connected)
      m_connected();
  }
  void receive(std::span<const std::uint8_t> bytes) {
    if (m_data && !closed)
      m_data(bytes);
  }
  // Views the text as bytes without copying it and goes through the overload above, so the same
  // check for a closed connection applies.
  void receive(std::string_view text) {
    receive(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  void peerCloses() {
    if (m_disconnected && !closed)
      m_disconnected();
  }
  void fail(int code, const std::string& reason) {
    if (m_error && !closed)
      m_error(code, reason);
  }
  // Everything written, as one text.
  [[nodiscard]] std::string written() const {
    // The borders between single writes are lost here; a test that cares about them reads writes.
    std::string all;
    for (const auto& w : writes)
      all.append(w.begin(), w.end());
    return all;
  }

  std::string host;
  std::uint16_t port = 0;
  int connects = 0;
  bool connected = false;
  bool closed = false;
  std::vector<std::vector<std::uint8_t>> writes;

 private:
  ConnectedHandler m_connected;
  DataHandler m_data;
  DisconnectedHandler m_disconnected;
  ErrorHandler m_error;
};

// Hands out fake clients and keeps a view of each, newest last.
class FakeNetwork : public platform::NetworkAccess {
 public:
  [[nodiscard]] std::unique_ptr<platform::TcpClient> newClient() override {
    auto shared = std::make_shared<FakeTcpClient>();
    // Kept here as well as in the handle, so a test can still read what was written after the core
    // has destroyed its client.
    clients.push_back(shared);
    return std::make_unique<Handle>(shared);
  }
  [[nodiscard]] bool online() const override { return isOnline; }
  // Needs at least one earlier newClient call, since back() on an empty vector is undefined.
  [[nodiscard]] FakeTcpClient& last() { return *clients.back(); }

  bool isOnline = true;
  std::vector<std::shared_ptr<FakeTcpClient>> clients;

 private:
  // The part the core owns and may destroy at any time. It has no state of its own and passes each
  // call on to the shared client.
  class Handle : public platform::TcpClient {
   public:
    explicit Handle(std::shared_ptr<FakeTcpClient> c) : m_c(std::move(c)) {}
    void connectTo(const std::string& host, std::uint16_t port) override { m_c->connectTo(host, port); }
    int write(std::span<const std::uint8_t> bytes) override { return m_c->write(bytes); }
    void close() override { m_c->close(); }
    [[nodiscard]] bool isConnected() const override { return m_c->isConnected(); }
    void setConnectedHandler(ConnectedHandler h) override { m_c->setConnectedHandler(std::move(h)); }
    void setDataHandler(DataHandler h) override { m_c->setDataHandler(std::move(h)); }
    void setDisconnectedHandler(DisconnectedHandler h) override { m_c->setDisconnectedHandler(std::move(h)); }
    void setErrorHandler(ErrorHandler h) override { m_c->setErrorHandler(std::move(h)); }

   private:
    std::shared_ptr<FakeTcpClient> m_c;
  };
};

}  // namespace qx::test
