#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "form/Signal.h"
#include "link/Frame.h"
#include "link/FrameReassembler.h"
#include "link/Link.h"
#include "link/PortSearch.h"
#include "link/RemoteLinkState.h"
#include "platform/Network.h"
#include "remote/AllowList.h"
#include "shell/Settings.h"
#include "shell/Ui.h"

namespace qx::remote {

// The remote configuration server: a modem in the field dials this PC over GPRS and the
// framed protocol runs over its TCP connection. Anyone on the network may connect, so a
// caller is not taken for the modem until it proves to be one: each is asked to identify
// itself a second after it connects and every 3 s, and the first that answers with a valid
// identification of a supported modem becomes the addressed modem; commands go to it alone
// and only its frames are dispatched. A caller that is not addressed within kCallerSeconds,
// or that sends only junk, is closed and logged; its end neither stops the server nor
// changes the page. Peers outside config.ini's [Remote] Allow are refused at accept, and at
// most kMaxConnections are held at once.
class RemoteServer {
 public:
  // Why Button1 left the server closed.
  enum class OpenFailure {
    None,           // it listens
    NoServer,       // the program has no network server
    SerialInUse,    // a modem is on the USB port (message 56)
    PortInvalid,    // RconfPort is not 1 to 65535
    AllowInvalid,   // an entry of config.ini [Remote] Allow is no address or range (badAllowEntry)
    ListenRefused,  // the system refused the port or address
  };

  // How a remote session (a modem addressed, until its connection ends or the server stops) ended.
  enum class SessionOutcome {
    ModemClosed,     // the modem closed its connection in order
    ConnectionLost,  // the connection failed (errorCode)
    ServerStopped,   // the server was stopped while the modem was addressed
  };
  struct SessionResult {
    std::string peer;  // the modem's address
    std::string imei;  // its IMEI, when a status reply named it
    SessionOutcome outcome = SessionOutcome::ModemClosed;
    int errorCode = 0;  // ConnectionLost: the platform's error
    int seconds = 0;    // how long it was addressed, in whole seconds
  };

  // tcp may be null (a program without a network server): Button1 then opens nothing.
  RemoteServer(const shell::Ui& ui, link::Link& link, link::PortSearch& search, const shell::Settings& settings,
               platform::TcpServer* tcp);
  RemoteServer(const RemoteServer&) = delete;
  RemoteServer& operator=(const RemoteServer&) = delete;
  ~RemoteServer();

  // Opens the server when it is closed, closes it when it is open.
  void Button1Click();
  // Opens the server, as Button1 does when it is closed, on the port of RconfPort and with
  // config.ini's [Remote] Allow: the reason (also shown on the message panel) when it stays
  // closed.
  OpenFailure open();
  // Opens the server on `port` of `host` (empty: every address of this machine), taking
  // callers from the addresses of `allow` (the text of an allow list; empty: anyone).
  // Shows nothing: the reason when it stays closed.
  OpenFailure listen(const std::string& host, int port, const std::string& allow);
  // The entry of [Remote] Allow that kept the server closed.
  [[nodiscard]] const std::string& badAllowEntry() const { return m_badAllowEntry; }
  // Closes the server and returns to local operation: the serial search runs again.
  void StopConfigServer();
  // Sends a frame to the addressed modem: the count sent, 0 while the server is closed, the
  // number of connections held while none is addressed.
  int Send_gprs_data(std::span<const std::uint8_t> frame);
  // The once-a-second duty: a dropped modem stops the server a second later.
  void secondTick();
  // A status reply arrived: over the remote link it names the modem's IMEI.
  void statusReported();
  // The caption pass ran (it puts the design text into ConfServState): the server's state
  // is written again in the new language.
  void languageChanged();

  [[nodiscard]] bool isOpen() const { return m_open; }
  // A modem that dialled in is addressed: the link's commands go to it.
  [[nodiscard]] bool clientConnected() const { return m_linkState.client_connected; }
  // Frames have come from it: the link's times are GPRS times.
  [[nodiscard]] bool remoteMode() const { return m_linkState.remote_mode; }
  [[nodiscard]] bool server_stop_pending() const { return m_stopPending; }
  [[nodiscard]] std::size_t connectionCount() const { return m_connections.size(); }
  // Callers accepted since the server opened, the modem among them.
  [[nodiscard]] int callersSeen() const { return m_callersSeen; }
  // The addressed modem as the captions show it: its address, and its IMEI once reported.
  [[nodiscard]] std::string peerDescription() const;

  // Connections held at once; more are closed at accept.
  static constexpr std::size_t kMaxConnections = 8;
  // A caller not addressed within this many seconds is closed.
  static constexpr int kCallerSeconds = 10;
  // Bytes a caller may send without one valid frame among them before it counts as junk.
  static constexpr std::size_t kMaxCallerJunk = link::kFrameBufferSize;

  // Hooks of subsystems beside this one, wired by the application.
  std::function<void(const std::string&)> writeEventLog;  // one line of the event log file
  std::function<std::string()> imei;                      // the IMEI of the last status reply
  std::function<void()> linkDropped;                      // the addressed modem's connection ended
  // Bytes arrive: `arriving` runs before the link sees them (the ticks due until now are
  // delivered first, so that they cannot age the new bytes), `received` after.
  std::function<void()> arriving;
  std::function<void()> received;

  // Every frame to and from the modem goes to the event log in hex only while tracing is on:
  // asked for here (--trace), or by config.ini [Remote] TraceFrames=1 when the server opens.
  // A connected modem's poll alone would otherwise write half a kilobyte a second.
  bool traceRequested = false;
  [[nodiscard]] bool tracingFrames() const { return m_traceFrames; }
  // A refused address is logged at its first refusal and then once a minute at most, with
  // how often it was refused in that minute.
  static constexpr int kRefusalLogSeconds = 60;

  // A remote session ended.
  form::Signal<const SessionResult&> sessionEnded;

 private:
  struct Connection {
    int id = 0;
    std::string peer;
    std::unique_ptr<platform::TcpConnection> socket;
    bool dataLogged = false;  // an ignored connection's data is logged once
    // Until it is addressed: its own reassembly of what it sends, to find its answer to
    // the identification; the seconds since it connected; what it sent.
    std::unique_ptr<link::FrameReassembler> input = std::make_unique<link::FrameReassembler>(link::kReplyMarker);
    int seconds = 0;
    bool asked = false;  // the identification went to it: only after that can it answer
    std::size_t received = 0;
    std::size_t framed = 0;  // bytes of valid frames among them
  };

  void ConfServerClientConnect(std::unique_ptr<platform::TcpConnection> socket);
  void ConfServerClientRead(int id, std::span<const std::uint8_t> bytes);
  void ConfServerClientClosed(int id, int errorCode);
  Connection* find(int id);
  // A caller's bytes before it is addressed: its valid identification makes it the modem.
  void callerRead(Connection& caller, std::span<const std::uint8_t> bytes);
  // The caller answered: commands go to it, and its answer and what followed reach the link.
  void address(Connection& caller, std::span<const std::uint8_t> answer);
  // The once-a-second work on callers not addressed: identification, and their time-out.
  void callersTick();
  // Closes a caller that was never addressed, with its log line.
  void dropCaller(int id, const std::string& logLine);
  // ConfServState shows a message, with the addressed modem after message 45.
  void showState(int messageNumber);
  void showConnected();
  void endSession(SessionOutcome outcome, int errorCode);
  void log(const std::string& text) const;
  [[nodiscard]] std::string message(int number) const;

  // The remote link's state, written here alone; the link reads it.
  link::RemoteLinkState m_linkState;
  const shell::Ui& m_ui;
  link::Link& m_link;
  link::PortSearch& m_search;
  const shell::Settings& m_settings;
  platform::TcpServer* m_tcp;
  link::CommandFrameBuilder m_identification;
  AllowList m_allow;
  std::string m_badAllowEntry;
  // Refusals of one reason and address since its last log line, and the seconds until the
  // next line may be written.
  struct Refusals {
    int unlogged = 0;
    int secondsLeft = kRefusalLogSeconds;
  };
  void refused(const char* reason, const std::string& peer);
  void refusalsTick();
  std::map<std::pair<std::string, std::string>, Refusals> m_refusals;
  bool m_traceFrames = false;
  int m_callersSeen = 0;
  std::vector<Connection> m_connections;  // in accept order
  // Connections that ended while their own handler ran, released at the next tick.
  std::vector<std::unique_ptr<platform::TcpConnection>> m_retired;
  int m_nextId = 1;
  int m_addressed = 0;  // the id of the modem commands go to; 0 while none
  bool m_open = false;
  bool m_stopPending = false;
  std::string m_peer;        // the addressed modem's address
  std::string m_imei;        // its IMEI, once a status reply named it
  int m_sessionSeconds = 0;  // how long it has been addressed
  int m_stateMessage = -1;   // the message ConfServState shows; -1 while it has its design text
};

}  // namespace qx::remote
