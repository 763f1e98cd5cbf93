#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "config/ConfigImage.h"
#include "config/ModemModel.h"
#include "firmware/FlashProcedure.h"
#include "form/Signal.h"
#include "link/Commands.h"
#include "link/ConfigExchange.h"
#include "link/Dispatcher.h"
#include "link/Link.h"
#include "link/OperationSlot.h"
#include "link/RemoteLinkState.h"
#include "link/StatusPoll.h"
#include "monitor/StatusRecord.h"
#include "platform/SerialPort.h"
#include "shell/Settings.h"
#include "shell/Ticks.h"

namespace qx::session {

// Everything that belongs to one modem on one connection: the link with its channels, the
// dispatcher and its command table, the operation slot (one operation at a time), the
// configuration exchange and its image, the status poll and the last status the modem
// reported, and the flashing procedure. It holds no state beyond its own members and no
// control of the window, so one process may hold as many as it serves modems: the window
// holds one, a server for many dial-in modems one per connection. Time reaches it through
// the tick registry it joins; its results reach whoever listens to its parts.
class ModemSession {
 public:
  // port: the serial port the link sends through while no modem has dialled in (a closed one
  // for a session that only ever serves a dialled-in modem).
  ModemSession(platform::SerialPort& port, const shell::Settings& settings,
               const config::ModemModel& model = config::qxt402(),
               const link::CommandTable& commands = link::CommandTable::protocol());
  ModemSession(const ModemSession&) = delete;
  ModemSession& operator=(const ModemSession&) = delete;

  // Joins the registry's 10 ms (link, then poll), 200 ms (exchange, then slot) and 1 s (the
  // flash watchdog) ticks; dropping the session or calling leaveTicks() leaves them.
  void joinTicks(shell::TickRegistry& ticks);
  void leaveTicks() { m_ticks.clear(); }

  // A modem that dialled in over a connection of its own: commands go out through sender,
  // with the answer times of GPRS, and received() takes what the connection brings.
  void serveConnection(link::Link::RemoteSender sender);
  // The connection's bytes, as they arrive.
  void received(std::span<const std::uint8_t> bytes) { link.ReceiveRemote(bytes); }
  // The connection ended: what runs ends as the link lost.
  void connectionLost();

  // Whether the modem is known to be there (identified): the poll runs only then. None:
  // while a connection is served.
  std::function<bool()> modemConnected;

  const config::ModemModel& model;
  link::Link link;
  link::Dispatcher dispatcher;
  link::OperationSlot slot;
  config::ConfigImage image;
  link::ConfigExchange exchange;
  link::StatusPoll poll;
  firmware::FlashProcedure flash;

  // The record of the modem's last accepted status reply.
  [[nodiscard]] const monitor::StatusRecord& status() const { return m_status; }
  // A status reply was taken into status().
  form::Signal<> statusReported;

 private:
  [[nodiscard]] bool connected() const;

  monitor::StatusRecord m_status;
  link::RemoteLinkState m_connection;
  std::vector<shell::TickRegistry::Membership> m_ticks;
};

}  // namespace qx::session
