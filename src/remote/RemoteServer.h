#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "link/Link.h"
#include "link/PortSearch.h"
#include "platform/Network.h"
#include "remote/AllowList.h"
#include "shell/SessionState.h"
#include "shell/Settings.h"
#include "shell/Ui.h"

namespace qx::remote {

// The remote configuration server: a modem in the field dials this PC over GPRS and the
// framed protocol runs over its TCP connection. The server addresses one modem, the first
// connection; frames of any other connection are logged and dropped, never dispatched.
// Peers outside config.ini's [Remote] Allow are refused at accept, and at most
// kMaxConnections are held at once.
class RemoteServer {
 public:
  // tcp may be null (a program without a network server): Button1 then opens nothing.
  RemoteServer(shell::SessionState& session, const shell::Ui& ui, link::Link& link, link::PortSearch& search,
               const shell::Settings& settings, platform::TcpServer* tcp);
  RemoteServer(const RemoteServer&) = delete;
  RemoteServer& operator=(const RemoteServer&) = delete;
  ~RemoteServer();

  // Opens the server when it is closed, closes it when it is open.
  void Button1Click();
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
  [[nodiscard]] bool server_stop_pending() const { return m_stopPending; }
  [[nodiscard]] std::size_t connectionCount() const { return m_connections.size(); }
  // The addressed modem as the captions show it: its address, and its IMEI once reported.
  [[nodiscard]] std::string peerDescription() const;

  // Connections held at once; more are closed at accept.
  static constexpr std::size_t kMaxConnections = 8;

  // Hooks of subsystems beside this one, wired by the application.
  std::function<void(const std::string&)> writeEventLog;  // one line of the event log file
  std::function<std::string()> imei;                      // the IMEI of the last status reply
  std::function<void()> linkDropped;                      // the addressed modem's connection ended
  // Bytes arrive: `arriving` runs before the link sees them (the ticks due until now are
  // delivered first, so that they cannot age the new bytes), `received` after.
  std::function<void()> arriving;
  std::function<void()> received;

 private:
  struct Connection {
    int id = 0;
    std::string peer;
    std::unique_ptr<platform::TcpConnection> socket;
    bool dataLogged = false;  // an ignored connection's data is logged once
  };

  void open();
  void ConfServerClientConnect(std::unique_ptr<platform::TcpConnection> socket);
  void ConfServerClientRead(int id, std::span<const std::uint8_t> bytes);
  void ConfServerClientClosed(int id, int errorCode);
  Connection* find(int id);
  // ConfServState shows a message, with the addressed modem after message 45.
  void showState(int messageNumber);
  void showConnected();
  void log(const std::string& text) const;
  [[nodiscard]] std::string message(int number) const;

  shell::SessionState& m_session;
  const shell::Ui& m_ui;
  link::Link& m_link;
  link::PortSearch& m_search;
  const shell::Settings& m_settings;
  platform::TcpServer* m_tcp;
  AllowList m_allow;
  std::vector<Connection> m_connections;  // in accept order
  // Connections that ended while their own handler ran, released at the next tick.
  std::vector<std::unique_ptr<platform::TcpConnection>> m_retired;
  int m_nextId = 1;
  int m_addressed = 0;  // the id of the modem commands go to; 0 while none
  bool m_open = false;
  bool m_stopPending = false;
  std::string m_peer;       // the addressed modem's address
  std::string m_imei;       // its IMEI, once a status reply named it
  int m_stateMessage = -1;  // the message ConfServState shows; -1 while it has its design text
};

}  // namespace qx::remote
