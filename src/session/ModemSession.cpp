#include "session/ModemSession.h"

#include <algorithm>

namespace qx::session {

ModemSession::ModemSession(platform::SerialPort& port, const shell::Settings& settings,
                           const config::ModemModel& modemModel, const link::CommandTable& commands)
    : model(modemModel),
      link(port, commands),
      dispatcher(commands),
      exchange(link, image, settings, slot),
      poll(link, exchange),
      flash(link) {
  link.setFrameHandler([this](const link::FrameView& frame) { dispatcher.Read_Data(frame); });
  // The status record first: every other listener of the status reads it.
  dispatcher.route(link::kCmdStatus, [this](std::span<const std::uint8_t> d) {
    if (monitor::takeStatusReply(d, m_status)) {
      statusReported.fire();
    }
  });
  exchange.registerReplies(dispatcher);
  flash.registerReplies(dispatcher);
  poll.flashing = [this] { return flash.running(); };
  // A flash holds the slot from its start to its end, across the restarts and the losses
  // of the link it goes through.
  flash.mayStart = [this] { return !slot.busy() || slot.holder() == link::DeviceOperation::Flash; };
  flash.runningChanged.connect([this](bool on) {
    if (on) {
      (void)slot.acquire(link::DeviceOperation::Flash);
    } else {
      slot.release(link::DeviceOperation::Flash);
    }
  });
  flash.remote = [this] { return link.remoteMode(); };
  flash.resumeOffer = [this] {
    return firmware::ResumeOffer{(m_status.u8(monitor::status::kResumeFlags) & 0x20) != 0,
                                 m_status.u8(monitor::status::kResumeNumber),
                                 m_status.u32(monitor::status::kResumeOffset)};
  };
}

void ModemSession::joinTicks(shell::TickRegistry& ticks) {
  using shell::TickPeriod;
  m_ticks.clear();
  m_ticks.push_back(ticks.join(
      TickPeriod::Fast, [this] { link.tick10ms(); }, [this] { return link.dueTicks(); }));
  // The poll sends on the tick that brings its countdown to 0.
  m_ticks.push_back(ticks.join(
      TickPeriod::Fast, [this] { poll.pollTick(connected()); },
      [this] {
        // A paused poll counts nothing down: the reply that ends the pause wakes the driver.
        return connected() && !poll.paused() ? std::max<int>(poll.poll_countdown(), 1) : 0;
      }));
  // The operation's own time runs out before the slot's.
  m_ticks.push_back(ticks.join(
      TickPeriod::Progress, [this] { exchange.tick200ms(); }, [this] { return exchange.transferring() ? 1 : 0; }));
  m_ticks.push_back(ticks.join(
      TickPeriod::Progress, [this] { slot.tick200ms(); }, [this] { return slot.counting() ? 1 : 0; }));
  m_ticks.push_back(ticks.join(TickPeriod::Second, [this] { flash.watchdogTick(); }));
}

bool ModemSession::connected() const {
  return modemConnected ? modemConnected() : m_connection.client_connected;
}

void ModemSession::serveConnection(link::Link::RemoteSender sender) {
  m_connection.client_connected = true;
  m_connection.remote_mode = true;
  link.setRemoteState(&m_connection);
  link.setRemoteSender(std::move(sender));
  link.resetRemoteInput();
}

void ModemSession::connectionLost() {
  m_connection.client_connected = false;
  link.resetRemoteInput();
  exchange.linkLost();
  flash.connectionEnded();
}

}  // namespace qx::session
