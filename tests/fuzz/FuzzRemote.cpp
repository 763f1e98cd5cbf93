// The remote configuration server's receive path: any number of peers connect, send bytes
// in any pieces, close or reset, while the server opens and closes and the timers run.
// The input is a script of those steps. Whatever the script, the server addresses at most
// one modem per opening (a caller that answered the identification), hears only that one,
// sends callers nothing but the identification, closes a caller it has not addressed within
// its time, is never stopped by a caller that was not addressed, holds no more connections
// than it says and none after it closed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Fakes.h"
#include "TestApp.h"
#include "link/Commands.h"
#include "link/Frame.h"
#include "platform/Network.h"

namespace {

using qx::test::FakeTcpConnection;

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

struct Peer {
  std::string address;
  std::shared_ptr<FakeTcpConnection> socket;
  bool accepted = false;   // held by the server after connecting
  bool addressed = false;  // the modem the server works with
  bool closedByPeer = false;
  int seconds = 0;  // one-second ticks since it was accepted
};

// Reads the script byte by byte; past its end every read gives 0.
struct Script {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  [[nodiscard]] bool more() const { return at < size; }
  std::uint8_t next() { return at < size ? data[at++] : 0; }
  std::span<const std::uint8_t> take(std::size_t n) {
    n = std::min(n, size - at);
    const std::span<const std::uint8_t> out(data + at, n);
    at += n;
    return out;
  }
};

constexpr std::size_t kMaxCallers = 8 * qx::remote::RemoteServer::kMaxConnections;

// Whether every frame written to a caller is the identification command.
bool onlyIdentification(const FakeTcpConnection& c) {
  for (const auto& w : c.writes) {
    if (w.size() < 10 || w[6] != qx::link::kCommandMarker || w[7] != qx::link::kCmdIdentify) {
      return false;
    }
  }
  return true;
}

qx::test::TestApp& testApp() {
  static qx::test::TestApp t;
  static const bool ready = [] {
    // Callers from 10.0.0.0/8 are allowed, others refused at accept.
    t.dir.write("config.ini", "[Remote]\r\nAllow=10.0.0.0/8\r\n");
    t.app.search.startSearch();
    t.app.form.edit("RconfPort").setText("12500");
    return true;
  }();
  (void)ready;
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& t = testApp();
  auto& app = t.app;
  auto& server = app.remote;

  // Every script starts with the server closed and nothing held from the last one.
  if (server.isOpen()) {
    server.StopConfigServer();
  }
  server.secondTick();
  check(server.connectionCount() == 0);

  std::vector<Peer> peers;
  int receiving = -1;  // the peer whose bytes are being delivered
  bool addressedSinceOpen = false;
  bool wasOpen = false;
  // The event log file is not written: millions of scripts would fill the disk.
  server.writeEventLog = [](const std::string&) {};
  // Bytes reach the link only from the addressed modem of an open server: the one that
  // delivers them now, which becomes the modem when it is the first to answer.
  server.arriving = [&] {
    check(server.isOpen());
    check(receiving >= 0);
    Peer& p = peers[static_cast<std::size_t>(receiving)];
    check(!p.closedByPeer && p.accepted);
    if (!p.addressed) {
      check(!addressedSinceOpen);
      p.addressed = true;
      addressedSinceOpen = true;
    }
    const std::string described = server.peerDescription();
    check(described == p.address || described.starts_with(p.address + " "));
  };

  auto live = [&] {
    std::size_t n = 0;
    for (const auto& p : peers)
      n += p.accepted && !p.closedByPeer && p.socket->open ? 1 : 0;
    return n;
  };
  auto observe = [&] {
    const bool open = server.isOpen();
    if (open && !wasOpen) {
      addressedSinceOpen = false;
    }
    wasOpen = open;
    if (!open) {
      // Closing the server closes every connection it held.
      for (auto& p : peers) {
        check(!p.socket->open);
        p.accepted = false;
      }
    }
    check(server.connectionCount() <= qx::remote::RemoteServer::kMaxConnections);
    check(server.connectionCount() == live());
    for (const auto& p : peers) {
      // A caller that is not the modem is asked to identify itself, and nothing else.
      check(p.addressed || onlyIdentification(*p.socket));
      // ...and is closed once its time is up.
      check(p.addressed || !p.accepted || p.seconds < qx::remote::RemoteServer::kCallerSeconds || !p.socket->open);
    }
  };

  Script s{data, size};
  server.Button1Click();
  observe();
  while (s.more()) {
    const std::uint8_t op = s.next();
    auto pick = [&]() -> Peer* {
      if (peers.empty())
        return nullptr;
      return &peers[s.next() % peers.size()];
    };
    switch (op % 8) {
      case 0: {  // a caller connects, from an allowed address or not
        const bool allowed = (s.next() & 0x03) != 0;
        // Eight times the server's limit of callers is plenty; without a bound, checking
        // every caller after every step made a long script quadratic.
        if (peers.size() >= kMaxCallers) {
          break;
        }
        const std::size_t n = peers.size() + 1;
        Peer p;
        p.address = (allowed ? "10.0." : "192.168.") + std::to_string(n / 256) + "." + std::to_string(n % 256);
        const bool expectAccepted = server.isOpen() && allowed && live() < qx::remote::RemoteServer::kMaxConnections;
        const std::string before = server.peerDescription();
        p.socket = t.tcpServer.connect(p.address);
        p.accepted = p.socket->open;
        check(p.accepted == expectAccepted);
        // Connecting addresses nobody: a caller is heard only once it answers.
        check(server.peerDescription() == before);
        peers.push_back(std::move(p));
        break;
      }
      case 1: {  // raw bytes from a caller, in a piece of up to 64
        Peer* p = pick();
        const auto bytes = s.take(s.next() % 65);
        if (p != nullptr) {
          receiving = static_cast<int>(p - peers.data());
          p->socket->receive(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
          receiving = -1;
        }
        break;
      }
      case 2: {  // a whole reply frame from a caller
        Peer* p = pick();
        const std::uint8_t code = s.next();
        const auto body = s.take(s.next() % 80);
        std::vector<std::uint8_t> frame(body.size() + 10);
        frame.resize(qx::link::encodeReplyFrame(code, body, frame));
        if (p != nullptr) {
          receiving = static_cast<int>(p - peers.data());
          p->socket->receive(frame);
          receiving = -1;
        }
        break;
      }
      case 3: {  // a caller closes or resets its connection
        Peer* p = pick();
        const bool reset = (s.next() & 1) != 0;
        if (p != nullptr && !p->closedByPeer) {
          const bool stopping = server.server_stop_pending();
          const bool wasOpenBefore = server.isOpen();
          p->closedByPeer = true;
          p->socket->peerCloses(reset ? qx::platform::kConnectionResetByPeer : 0);
          // The end of a connection that was never the modem stops nothing.
          if (!p->addressed) {
            check(server.server_stop_pending() == stopping);
            check(server.isOpen() == wasOpenBefore);
          }
        }
        break;
      }
      case 4:  // a second passes
        for (auto& p : peers) {
          p.seconds += p.accepted && !p.closedByPeer && p.socket->open ? 1 : 0;
        }
        t.clock.advance(1000);
        app.Find_deviceTimer();
        break;
      case 5:  // ten and two hundred milliseconds pass
        t.clock.advance(200);
        for (int i = 0; i < 20; ++i)
          app.Timer1Timer();
        app.TimerProgressTimer();
        break;
      case 6:  // the user reads the configuration
        app.exchange.ReadFromDevice();
        break;
      default:  // the user opens or closes the server
        server.Button1Click();
        break;
    }
    observe();
  }
  server.arriving = nullptr;
  // What would otherwise pile up over millions of scripts: the diagnostic codes the modem's
  // log replies bring (the user clears them with a double click) and the fakes' records
  // (the serial search alone opens about two ports a script).
  app.diagnostics.LOG_memoDblClick();
  t.forgetRecords();
  return 0;
}
