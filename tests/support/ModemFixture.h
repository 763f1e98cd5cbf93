#pragma once

// The core over fakes with a modem on a USB port: frames from the modem are pushed in as
// the serial port would deliver them, and the commands the core wrote are read back.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "CoreFixture.h"
#include "link/Dispatcher.h"
#include "link/Frame.h"
#include "shell/ShellControls.h"

namespace qx::test {

inline constexpr const char* kModemPort = "/dev/ttyACM0";

inline platform::PortInfo modemPortInfo(const std::string& name = kModemPort) {
  return {name, "STM32 Virtual ComPort", "STMicroelectronics", 0x0483, 0x5740};
}

inline std::vector<std::uint8_t> replyFrame(std::uint8_t code, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out(data.size() + 10);
  out.resize(link::encodeReplyFrame(code, data, out));
  return out;
}

// A decoded command frame as the core wrote it.
struct SentCommand {
  std::uint8_t code = 0;
  std::vector<std::uint8_t> data;
};

inline SentCommand decodeCommand(const std::vector<std::uint8_t>& frame) {
  SentCommand c;
  if (frame.size() < 10)
    return c;
  const std::size_t n = static_cast<std::size_t>(frame[4] | (frame[5] << 8)) - 2;
  c.code = frame[7];
  c.data.assign(frame.begin() + 8, frame.begin() + 8 + static_cast<std::ptrdiff_t>(std::min(n, frame.size() - 8)));
  return c;
}

struct ModemFixture : CoreFixture {
  ModemFixture() { t.ports.list = {modemPortInfo()}; }

  // The modem's frames, as the serial port delivers them (or its GPRS connection, once
  // connectRemote() made it dial in).
  void fromModem(std::uint8_t code, const std::vector<std::uint8_t>& data) {
    if (remoteModem) {
      remoteModem->receive(replyFrame(code, data));
    } else {
      t.serial.receive(replyFrame(code, data));
    }
  }

  // The window is shown: the search starts and the first tick probes the modem's port.
  void startAndProbe() {
    app.search.startSearch();
    app.Find_deviceTimer();
  }
  // ...and the modem answers in application mode.
  void connect(std::uint8_t type = 0x0A) {
    startAndProbe();
    fromModem(0, {1, 0x23, 0, 0, type});
  }

  // The modem leaves the USB port and dials in over GPRS instead: the server opens, the
  // modem connects and answers the identification the server asks a second later. From
  // then on fromModem() and the sent commands are those of its connection.
  void connectRemote() {
    t.ports.list.clear();
    app.Find_deviceTimer();  // the port is gone
    app.form.edit("RconfPort").setText("12500");
    app.form.button("Button1").click();
    remoteModem = t.tcpServer.connect("10.1.2.3");
    app.Find_deviceTimer();
    remoteModem->receive(replyFrame(0, {1, 0x23, 0, 0, 0x0A}));
    remoteModem->writes.clear();
  }
  std::shared_ptr<FakeTcpConnection> remoteModem;

  [[nodiscard]] const std::vector<std::vector<std::uint8_t>>& writes() const {
    return remoteModem ? remoteModem->writes : t.serial.writes;
  }
  [[nodiscard]] std::vector<std::uint8_t> sentCodes() const {
    std::vector<std::uint8_t> codes;
    for (const auto& w : writes())
      codes.push_back(decodeCommand(w).code);
    return codes;
  }
  [[nodiscard]] SentCommand lastSent() const {
    return writes().empty() ? SentCommand{0xEE, {}} : decodeCommand(writes().back());
  }
  void clearSent() {
    t.serial.writes.clear();
    if (remoteModem) {
      remoteModem->writes.clear();
    }
  }

  [[nodiscard]] std::string caption() const { return app.form.label("ComPortDeviceCaption").caption(); }
  [[nodiscard]] int page() const { return app.form.pages("RzPageControl1").activePage(); }
  [[nodiscard]] bool modemPicturesEnabled() const {
    for (const char* n : {"MImage4", "MImage6", "MImage7", "MImage8", "MImage9"}) {
      if (!app.form.picture(n).enabled())
        return false;
    }
    return true;
  }
  [[nodiscard]] bool modemPicturesDisabled() const {
    for (const char* n : {"MImage4", "MImage6", "MImage7", "MImage8", "MImage9"}) {
      if (app.form.picture(n).enabled())
        return false;
    }
    return true;
  }
  void timer1(int ticks) {
    for (int i = 0; i < ticks; ++i)
      app.Timer1Timer();
  }
};

}  // namespace qx::test
