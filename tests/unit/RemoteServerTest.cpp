/*
 * Drives the remote configuration server through the core's window, timers and event log, with
 * fakes standing in for the TCP listener, the serial port, the clock and the dialogs. A test opens
 * the server on a port, lets peers connect, calls the timer handlers by hand to make time pass,
 * and feeds reply frames in as if a modem had sent them. What follows is read back from the bytes
 * written to the peer, the captions, the shown message and the log file. Order matters throughout:
 * a peer must be asked to identify itself before its answer counts, and one button both opens and
 * closes the server, so loops close it before the next pass. Two tests stand apart from the shared
 * fixture: one compares the logs of whole password sessions, the other checks the allow list
 * parser directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "FirmwareBytes.h"
#include "ModemFixture.h"
#include "PasswordLog.h"
#include "config/BlockLayout.h"
#include "config/BlockSeal.h"
#include "remote/AllowList.h"

using namespace qx;
using test::CoreFixture;
using test::FakeTcpConnection;

namespace {

constexpr const char* kPeer = "10.1.2.3";

// The core over fakes with no modem on a USB port: a modem reaches it over the network.
struct RemoteFixture : CoreFixture {
  // The device search is already running when a test begins, so opening the server has a search to
  // suspend and a failed or closed server has one to leave active.
  RemoteFixture() { app.search.startSearch(); }

  // Button1 toggles the server: a click while it is open closes it. Call this only with the server
  // closed, or it does the opposite of its name.
  void openServer(const std::string& port = "12500") {
    form.edit("RconfPort").setText(port);
    form.button("Button1").click();
  }
  // The server opened and a modem connected from kPeer.
  std::shared_ptr<FakeTcpConnection> connectModem(const std::string& peer = kPeer) {
    openServer();
    return t.tcpServer.connect(peer);
  }
  // ...and it answered the identification sent a second later.
  std::shared_ptr<FakeTcpConnection> identifiedModem() {
    // The tick has to come before the reply, because the server ignores an identification it has
    // not asked for. The request itself is cleared from the writes at the end, so a test sees just
    // the commands sent after identification.
    auto modem = connectModem();
    app.Find_deviceTimer();
    modem->receive(test::replyFrame(0, {1, 0x23, 0, 0, 0x0A}));
    modem->writes.clear();
    return modem;
  }
  // Keeps the order of sending, so a comparison with a list checks both which commands went out
  // and in what sequence.
  static std::vector<std::uint8_t> codes(const FakeTcpConnection& c) {
    std::vector<std::uint8_t> out;
    for (const auto& w : c.writes)
      out.push_back(test::decodeCommand(w).code);
    return out;
  }
  // Builds the data of a status reply: a zero, the record size 64, another zero, then the record.
  // The IMEI starts at record byte 2, so 15 digits fill bytes 2 to 16 and the rest stays zero. The
  // copy has no bound of its own: the text must not exceed 62 characters.
  static std::vector<std::uint8_t> statusWithImei(const std::string& imei) {
    std::vector<std::uint8_t> record(64, 0);
    std::copy(imei.begin(), imei.end(), record.begin() + 2);
    std::vector<std::uint8_t> d = {0, static_cast<std::uint8_t>(record.size()), 0};
    d.insert(d.end(), record.begin(), record.end());
    return d;
  }
  // Reads the file that belongs to the fake clock's current time. Binary mode keeps the "\r\n"
  // line ends that some tests match, and a file that does not exist yet gives an empty string.
  [[nodiscard]] std::string eventLog() const {
    std::ifstream in(app.eventLog.fileFor(t.clock.local), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  [[nodiscard]] std::string caption() const { return form.label("ComPortDeviceCaption").caption(); }
  [[nodiscard]] std::string serverState() const { return form.label("ConfServState").caption(); }
};

}  // namespace

TEST_F(RemoteFixture, OpenServerWaitsWithItsCaptionAndTriesNoSerialPort) {
  openServer("12600");
  // The whole list is compared, so a second attempt to listen would fail the test as well as a
  // wrong port.
  EXPECT_EQ(t.tcpServer.listenedPorts, std::vector<std::uint16_t>{12600});
  EXPECT_TRUE(app.remote.isOpen());
  EXPECT_EQ(serverState(), "Message20");
  EXPECT_FALSE(app.search.state().search_active());
  EXPECT_FALSE(app.search.state().ident_pending());
  // Three ticks give a search that was still alive the chance to open a serial port; the list of
  // opened names must stay empty.
  for (int i = 0; i < 3; ++i)
    app.Find_deviceTimer();
  EXPECT_EQ(caption(), "Remote config: wait ...");
  EXPECT_TRUE(t.serial.openedNames.empty());
}

TEST_F(RemoteFixture, OpenRefusedWhileAModemIsOnTheUsbPort) {
  t.ports.list = {test::modemPortInfo()};
  // The fixture's own search began with no port listed, so it is started again now that the
  // modem's port is there.
  app.search.startSearch();
  openServer();
  EXPECT_EQ(shownMessage(), "Message56");
  EXPECT_TRUE(t.tcpServer.listenedPorts.empty());
  EXPECT_FALSE(app.remote.isOpen());
}

TEST_F(RemoteFixture, PortOutsideOneTo65535IsRefusedWithItsText) {
  struct Case {
    const char* text;
    bool opens;
  };
  for (const Case& c : {Case{"", false}, Case{"0", false}, Case{"65536", false}, Case{"99999", false}, Case{"1", true},
                        Case{"65535", true}}) {
    SCOPED_TRACE(c.text);
    // Clears the text left by the case before; otherwise a stale message could pass for this
    // one's.
    app.messages.MessageShow("");
    t.tcpServer.listenedPorts.clear();
    openServer(c.text);
    EXPECT_EQ(app.remote.isOpen(), c.opens);
    if (c.opens) {
      EXPECT_EQ(t.tcpServer.listenedPorts.size(), 1U);
      form.button("Button1").click();  // closed again for the next case
      EXPECT_FALSE(app.remote.isOpen());
    } else {
      EXPECT_TRUE(t.tcpServer.listenedPorts.empty());
      // The refused text is shown in quotes exactly as typed. For the empty field the search is
      // therefore for two quotes side by side, not for an empty string, which would match
      // anything.
      EXPECT_NE(shownMessage().find(std::string("\"") + c.text + "\""), std::string::npos) << shownMessage();
    }
  }
}

TEST_F(RemoteFixture, PortThatCannotBeListenedOnIsReportedAndLeavesTheServerClosed) {
  t.tcpServer.refuseListen = true;
  openServer("12500");
  EXPECT_FALSE(app.remote.isOpen());
  EXPECT_NE(shownMessage().find("12500"), std::string::npos);
  EXPECT_EQ(serverState(), "Порт закрыт");
  // A failed listen must not cost the user the USB search: it is active afterwards, unlike after a
  // successful open.
  EXPECT_TRUE(app.search.state().search_active());
}

TEST_F(RemoteFixture, ModemIsShownWithItsAddressOnceItIdentifiesItself) {
  auto modem = connectModem();
  EXPECT_NE(eventLog().find("Установлено удаленное подключение, IP:10.1.2.3"), std::string::npos);
  // A caller is not yet the modem: the page waits, and nothing is sent its way but the
  // identification request.
  EXPECT_EQ(serverState(), "Message20");
  EXPECT_FALSE(app.remote.clientConnected());
  // This tick sends the identification request, and only then can the reply below turn the caller
  // into the modem.
  app.Find_deviceTimer();
  EXPECT_EQ(codes(*modem), std::vector<std::uint8_t>{0});
  modem->receive(test::replyFrame(0, {1, 0x23, 0, 0, 0x0A}));
  EXPECT_EQ(serverState(), "Message45, IP:10.1.2.3");
  EXPECT_NE(eventLog().find("Прибор ответил на идентификацию, работа с ним, IP:10.1.2.3"), std::string::npos);
  EXPECT_TRUE(app.remote.clientConnected());
  EXPECT_TRUE(app.remote.remoteMode());
}

TEST_F(RemoteFixture, IdentificationLeavesASecondAfterConnectingAndEveryThreeSecondsUntilAnswered) {
  auto modem = connectModem();
  EXPECT_TRUE(modem->writes.empty());
  std::vector<std::size_t> identsAfterTick;
  for (int second = 1; second <= 7; ++second) {
    app.Find_deviceTimer();
    identsAfterTick.push_back(modem->writes.size());
  }
  // The numbers are running totals after ticks 1 to 7. Requests leave on ticks 1, 4 and 7, so the
  // total steps from 1 to 2 at the fourth tick and to 3 at the seventh.
  EXPECT_EQ(identsAfterTick, (std::vector<std::size_t>{1, 1, 1, 2, 2, 2, 3}));
  EXPECT_EQ(codes(*modem), (std::vector<std::uint8_t>{0, 0, 0}));
  EXPECT_TRUE(t.serial.writes.empty());

  modem->receive(test::replyFrame(0, {1, 0x23, 0, 0, 0x0A}));
  EXPECT_EQ(caption(), "10.1.2.3: QXT402");
  EXPECT_TRUE(app.search.state().device_connected());
  EXPECT_TRUE(app.remote.remoteMode());
  // Six more ticks span two of the three-second intervals, so a request that was still being
  // repeated would show up here.
  modem->writes.clear();
  for (int second = 0; second < 6; ++second)
    app.Find_deviceTimer();
  EXPECT_TRUE(modem->writes.empty());
}

TEST_F(RemoteFixture, TwoFramesInOneReadAreBothDispatchedAndTheImeiIsShown) {
  auto modem = identifiedModem();
  app.Timer1Timer();  // the poll asks for the log and the status
  ASSERT_EQ(codes(*modem), (std::vector<std::uint8_t>{41, 34}));
  // Both replies are joined into one buffer and delivered in a single read. A parser that stopped
  // after the first frame would fill the log memo but leave the IMEI empty.
  auto bytes = test::replyFrame(41, {1, 5});
  const auto status = test::replyFrame(34, statusWithImei("861234567890123"));
  bytes.insert(bytes.end(), status.begin(), status.end());
  modem->receive(bytes);
  EXPECT_EQ(app.monitor.status_record().imei(), "861234567890123");
  EXPECT_FALSE(form.memo("LOG_memo").lines().empty());
  EXPECT_EQ(serverState(), "Message45, IP:10.1.2.3, IMEI:861234567890123");
  EXPECT_EQ(caption(), "10.1.2.3 (IMEI 861234567890123): QXT402");
}

TEST_F(RemoteFixture, FrameSplitAcrossReadsIsJoined) {
  const auto frame = test::replyFrame(0, {1, 0x23, 0, 0, 0x0A});
  // The cut runs from 1 to one less than the frame's size, so both parts hold at least one byte
  // and each possible split is tried. The first part alone must never connect the device.
  for (std::size_t cut = 1; cut < frame.size(); ++cut) {
    SCOPED_TRACE(cut);
    auto modem = connectModem();
    app.Find_deviceTimer();
    modem->receive({frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(cut)});
    EXPECT_FALSE(app.search.state().device_connected());
    modem->receive({frame.begin() + static_cast<std::ptrdiff_t>(cut), frame.end()});
    EXPECT_TRUE(app.search.state().device_connected());
    // Closes the server so that connectModem can open it again with the same button on the next
    // pass.
    form.button("Button1").click();
  }
}

TEST_F(RemoteFixture, DroppedModemStopsTheServerASecondLaterAndItOpensAgain) {
  struct Case {
    int errorCode;
    const char* message;
    const char* logLine;
  };
  for (const Case& c : {Case{0, "Message57", "Удаленное соединение закрыто!"},
                        Case{platform::kConnectionResetByPeer, "Message58", "Ошибка удаленного подключения: 10054"}}) {
    SCOPED_TRACE(c.errorCode);
    auto modem = identifiedModem();
    modem->peerCloses(c.errorCode);
    EXPECT_EQ(shownMessage(), c.message);
    EXPECT_NE(eventLog().find(c.logLine), std::string::npos);
    // The drop only marks the server for stopping. It remains open until the next tick, which does
    // the actual close and puts the search back to work.
    EXPECT_TRUE(app.remote.server_stop_pending());
    EXPECT_TRUE(app.remote.isOpen());
    app.Find_deviceTimer();
    EXPECT_FALSE(app.remote.isOpen());
    EXPECT_FALSE(t.tcpServer.isListening());
    EXPECT_EQ(serverState(), "Message59");
    EXPECT_FALSE(app.remote.clientConnected());
    EXPECT_FALSE(app.remote.remoteMode());
    EXPECT_FALSE(app.search.state().device_connected());
    EXPECT_TRUE(app.search.state().search_active());
    // Opening again proves that the stop left nothing pending that would block or close a new
    // session.
    openServer();
    EXPECT_TRUE(app.remote.isOpen());
    form.button("Button1").click();
  }
}

TEST_F(RemoteFixture, ClosingTheServerReturnsTheNextReadToTheSerialLink) {
  auto modem = identifiedModem();
  form.button("Button1").click();
  EXPECT_FALSE(app.remote.remoteMode());
  EXPECT_FALSE(app.remote.clientConnected());
  EXPECT_FALSE(modem->open);

  // The modem now appears on the USB port. One tick lets the resumed search find it and ask, and
  // the reply arrives over the serial fake instead of TCP.
  t.ports.list = {test::modemPortInfo()};
  app.Find_deviceTimer();
  t.serial.receive(test::replyFrame(0, {1, 0x23, 0, 0, 0x0A}));
  ASSERT_TRUE(app.search.state().device_connected());
  modem->writes.clear();
  app.exchange.ReadFromDevice();
  EXPECT_TRUE(modem->writes.empty());
  ASSERT_FALSE(t.serial.writes.empty());
  EXPECT_EQ(test::decodeCommand(t.serial.writes.back()).code, 32);
  // The allowed waiting time follows the link in use: the serial limit must be back, not the
  // longer one that a remote read gets.
  EXPECT_EQ(app.messages.progress_limit(), link::ConfigExchange::kTransferTicks);
}

TEST_F(RemoteFixture, ConfigurationReadOverTheRemoteLinkWaitsTheLongerTime) {
  auto modem = identifiedModem();
  std::vector<link::OperationResult> results;
  app.exchange.finished.connect([&](const link::OperationResult& r) { results.push_back(r); });
  app.exchange.ReadFromDevice();
  ASSERT_EQ(codes(*modem), std::vector<std::uint8_t>{32});
  EXPECT_EQ(app.messages.progress_limit(), link::ConfigExchange::kRemoteTicks);
  for (int i = 0; i < 20; ++i)  // four seconds: longer than a local read may wait
    app.TimerProgressTimer();
  EXPECT_TRUE(results.empty());

  // Builds a block reply: status 0, the block's index, then the length low byte first (0x00, 0x02
  // is 0x0200, or 512) and 512 bytes of one fill value. The two blocks get different fills, so a
  // mix-up between them would be seen.
  auto block = [](std::uint8_t index, std::uint8_t fill) {
    std::vector<std::uint8_t> d = {0, index, 0x00, 0x02};
    d.insert(d.end(), 512, fill);
    return test::replyFrame(32, d);
  };
  modem->receive(block(0, 0xA1));
  // Receiving block 0 makes the exchange ask for the next one, so the last command written carries
  // index 1.
  EXPECT_EQ(test::decodeCommand(modem->writes.back()).data, std::vector<std::uint8_t>{1});
  // The frame holds 516 data bytes plus its framing, so pieces of 100 bytes take at least six
  // reads. The last piece is shorter, which is why its end is limited to the frame's size.
  const auto second = block(1, 0xB2);
  // The long reply comes in TCP segments.
  for (std::size_t at = 0; at < second.size(); at += 100)
    modem->receive({second.begin() + static_cast<std::ptrdiff_t>(at),
                    second.begin() + static_cast<std::ptrdiff_t>(std::min(at + 100, second.size()))});
  ASSERT_EQ(results.size(), 1U);
  EXPECT_EQ(results[0].outcome, link::Outcome::Completed);
  // Index 1 fills block2, and byte 100 must carry the second reply's fill 0xB2 rather than the
  // 0xA1 of the first.
  EXPECT_EQ(app.image.block2[100], 0xB2);
  EXPECT_TRUE(t.serial.writes.empty());
}

// The server listens on the internet: whoever connects first is only a caller. The modem
// is the caller that answers the identification; a stray peer neither takes its place nor,
// by leaving, stops the server.
TEST_F(RemoteFixture, StrayPeerBeforeTheModemNeitherTakesItsPlaceNorStopsTheServer) {
  openServer();
  // The stray connects first on purpose: a server that took its first caller for the modem would
  // fail the checks below.
  auto stray = t.tcpServer.connect("203.0.113.9");
  // An identification nobody asked for yet is no answer.
  stray->receive(test::replyFrame(0, {1, 0x23, 0, 0, 0x0A}));
  auto modem = t.tcpServer.connect(kPeer);
  EXPECT_EQ(serverState(), "Message20");
  app.Find_deviceTimer();
  EXPECT_EQ(codes(*stray), std::vector<std::uint8_t>{0});
  EXPECT_EQ(codes(*modem), std::vector<std::uint8_t>{0});
  // Junk from a caller that has been asked does not count as an answer, and it must not disturb
  // the frame that the other connection delivers next.
  stray->receive({'G', 'E', 'T', ' ', '/', '\r', '\n'});
  modem->receive(test::replyFrame(0, {1, 0x23, 0, 0, 0x0A}));
  EXPECT_EQ(caption(), "10.1.2.3: QXT402");
  EXPECT_EQ(serverState(), "Message45, IP:10.1.2.3");

  // Heard no more once the modem answered, and never sent another command.
  stray->receive(test::replyFrame(0, {1, 0x23, 0, 0, 0x0A}));
  EXPECT_EQ(caption(), "10.1.2.3: QXT402");
  app.exchange.ReadFromDevice();
  EXPECT_EQ(codes(*stray), std::vector<std::uint8_t>{0});
  EXPECT_EQ(codes(*modem).back(), 32);

  stray->peerCloses(0);
  // Only the end of the identified modem's connection schedules a stop. The tick that follows
  // would carry out one that had been set by mistake.
  EXPECT_FALSE(app.remote.server_stop_pending());
  app.Find_deviceTimer();
  EXPECT_TRUE(app.remote.isOpen());
  EXPECT_TRUE(app.search.state().device_connected());
  EXPECT_EQ(serverState(), "Message45, IP:10.1.2.3");
  EXPECT_NE(eventLog().find("IP:203.0.113.9"), std::string::npos);
}

// A caller that is not the modem is closed and logged: at once when it sends only junk,
// otherwise when it has not identified itself as a modem ten seconds after it connected. Its
// end stops nothing, and the modem that dials in later is served.
TEST_F(RemoteFixture, CallersThatAreNoModemAreClosedAndTheModemStillGetsIn) {
  // closedAfterSeconds counts ticks since the connection, with 0 meaning closed on receipt without
  // waiting for a tick. The text in logged is the reason up to the address, which is appended at
  // the check. The last case sends a well-formed answer whose final byte differs from the modem's,
  // so it is neither junk nor accepted.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> sends;
    int closedAfterSeconds;
    const char* logged;
  } cases[] = {
      {"silent", {}, 10, "за 10 с не пришло ни одного кадра, IP:"},
      {"junk beyond a frame's worth", std::vector<std::uint8_t>(5000, 'x'), 0, "приходят только неверные данные, IP:"},
      {"a little junk", {'x', 'y', 'z'}, 10, "приходят только неверные данные, IP:"},
      {"another device answers", test::replyFrame(0, {1, 0x23, 0, 0, 0x05}), 10,
       "нет ответа на идентификацию за 10 с, IP:"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string peer = "10.9.9." + std::to_string(++n);
    openServer();
    auto caller = t.tcpServer.connect(peer);
    int seconds = 0;
    // The first tick runs before the caller sends, so the identification has been requested and a
    // reply is judged by its content. This tick is already counted as second 1.
    app.Find_deviceTimer();
    ++seconds;
    if (!c.sends.empty()) {
      caller->receive(c.sends);
    }
    // The limit of 12 ends the loop for a caller that is never closed, so the test fails on the
    // checks below instead of hanging.
    while (caller->open && seconds < 12) {
      app.Find_deviceTimer();
      ++seconds;
    }
    EXPECT_FALSE(caller->open);
    // A caller closed on receipt never enters the loop and leaves the count at 1 from the first
    // tick, hence 0 is compared as 1. The others must be closed on tick 10 exactly, not merely by
    // then.
    EXPECT_EQ(c.closedAfterSeconds == 0 ? 1 : c.closedAfterSeconds, seconds);
    EXPECT_NE(eventLog().find(c.logged + peer + "\r\n"), std::string::npos);
    EXPECT_EQ(app.remote.connectionCount(), 0U);
    EXPECT_TRUE(app.remote.isOpen());
    EXPECT_EQ(serverState(), "Message20");
    EXPECT_FALSE(app.remote.clientConnected());

    auto modem = t.tcpServer.connect(kPeer);
    app.Find_deviceTimer();
    modem->receive(test::replyFrame(0, {1, 0x23, 0, 0, 0x0A}));
    EXPECT_TRUE(app.search.state().device_connected());
    form.button("Button1").click();
  }
}

TEST_F(RemoteFixture, AllowListRefusesOtherPeersAtAccept) {
  // The list is taken from config.ini when the server opens, so the file has to be written before
  // openServer.
  t.dir.write("config.ini", "[Remote]\r\nAllow=192.168.1.5, 10.0.0.0/8\r\n");
  openServer();
  auto stranger = t.tcpServer.connect("172.16.0.1");
  EXPECT_FALSE(stranger->open);
  EXPECT_FALSE(app.remote.clientConnected());
  EXPECT_EQ(app.remote.connectionCount(), 0U);
  EXPECT_NE(eventLog().find("IP:172.16.0.1"), std::string::npos);
  auto modem = t.tcpServer.connect("10.20.30.40");
  EXPECT_TRUE(modem->open);
  app.Find_deviceTimer();
  modem->receive(test::replyFrame(0, {1, 0x23, 0, 0, 0x0A}));
  EXPECT_EQ(serverState(), "Message45, IP:10.20.30.40");
}

TEST_F(RemoteFixture, FramesAreLoggedOnlyWhileTracingIsOn) {
  struct Case {
    const char* config;
    bool requested;  // --trace
    bool traced;
  } cases[] = {
      {"", false, false},
      {"[Remote]\r\nTraceFrames=0\r\n", false, false},
      {"[Remote]\r\nTraceFrames=1\r\n", false, true},
      {"", true, true},
  };
  for (const auto& c : cases) {
    t.dir.write("config.ini", c.config);
    // Removes the log's directory so that each case looks only at its own session; lines traced in
    // one case would otherwise be found in the next.
    std::filesystem::remove_all(app.eventLog.fileFor(t.clock.local).parent_path());
    app.remote.traceRequested = c.requested;
    auto modem = identifiedModem();
    // One command out and one reply in give both kinds of trace line a chance to appear.
    app.link.SendCommand(link::kCmdStatus, {0});
    modem->receive(test::replyFrame(34, statusWithImei("861234567890123")));
    const std::string log = eventLog();
    EXPECT_NE(log.find("IP:10.1.2.3"), std::string::npos) << c.config << " the connection's events are always logged";
    EXPECT_EQ(log.find("Приняты данные: ") != std::string::npos, c.traced) << c.config << c.requested << "\n" << log;
    EXPECT_EQ(log.find("Отправлены данные: ") != std::string::npos, c.traced) << c.config << c.requested;
    app.remote.StopConfigServer();
  }
}

TEST_F(RemoteFixture, ARefusedAddressIsLoggedOnceAMinuteWithItsCount) {
  t.dir.write("config.ini", "[Remote]\r\nAllow=10.0.0.0/8\r\n");
  openServer();
  // Reads the log again at each call and returns the refusals of this one address, without the
  // text up to and including " - ", so they can be compared whole. Lines are split at "\n", which
  // is why the expected strings end in "\r".
  const auto refusals = [&] {
    const std::string log = eventLog();
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
      if (line.find("IP:172.16.0.1") != std::string::npos)
        out.push_back(line.substr(line.find(" - ") + 3));
    }
    return out;
  };
  const std::string refused = "Подключение отклонено: адрес не разрешен в config.ini, IP:172.16.0.1";
  for (int i = 0; i < 5; ++i)
    t.tcpServer.connect("172.16.0.1");
  EXPECT_EQ(refusals(), std::vector<std::string>{refused + "\r"}) << "the first at once, the others counted";
  // The count comes on the 60th tick, so 59 ticks must add nothing. Of the five attempts the first
  // was logged at once, which leaves 5 - 1 = 4 for the summary.
  for (int second = 0; second < 59; ++second)
    app.Find_deviceTimer();
  EXPECT_EQ(refusals().size(), 1U);
  app.Find_deviceTimer();
  ASSERT_EQ(refusals().size(), 2U);
  EXPECT_EQ(refusals()[1], refused + ", отклонено за минуту, раз: 4\r");
  // A quiet minute writes nothing, and then the next refusal is logged at once.
  for (int second = 0; second < 60; ++second)
    app.Find_deviceTimer();
  EXPECT_EQ(refusals().size(), 2U);
  t.tcpServer.connect("172.16.0.1");
  EXPECT_EQ(refusals().size(), 3U);
}

TEST_F(RemoteFixture, AllowListWithABadEntryKeepsTheServerClosedAndNamesIt) {
  t.dir.write("config.ini", "[Remote]\r\nAllow=10.0.0.0/8, 10.0.0.300\r\n");
  form.edit("RconfPort").setText("12500");
  // Calls open() directly, since the button would not hand back the reason. One bad entry refuses
  // the whole list: 300 is above 255, and the valid range before it does not let the server open
  // with half a list.
  EXPECT_EQ(app.remote.open(), remote::RemoteServer::OpenFailure::AllowInvalid);
  EXPECT_EQ(app.remote.badAllowEntry(), "10.0.0.300");
  EXPECT_FALSE(app.remote.isOpen());
  EXPECT_TRUE(t.tcpServer.listenedPorts.empty());
  EXPECT_NE(shownMessage().find("10.0.0.300"), std::string::npos);
}

TEST_F(RemoteFixture, AtMostEightConnectionsAreHeld) {
  openServer();
  std::vector<std::shared_ptr<FakeTcpConnection>> peers;
  for (int i = 1; i <= 9; ++i)
    peers.push_back(t.tcpServer.connect("10.0.0." + std::to_string(i)));
  // None of these peers has identified itself, so the limit counts plain callers too. The ninth is
  // closed at accept and the first eight keep their places.
  EXPECT_EQ(app.remote.connectionCount(), remote::RemoteServer::kMaxConnections);
  for (int i = 0; i < 8; ++i)
    EXPECT_TRUE(peers[static_cast<std::size_t>(i)]->open) << i;
  EXPECT_FALSE(peers[8]->open);
  EXPECT_NE(eventLog().find("IP:10.0.0.9"), std::string::npos);
}

namespace {

constexpr const char* kImei = "861234567890123";

// The modem's side of a session that uses secrets: it asks for its configuration password
// before anything else, takes the one it was given, sends the configuration it holds and
// stores what is written.
struct LockedModem {
  std::uint16_t password = 0;
  config::ConfigImage image{};
  // Set anew by each password command, so a wrong password after a right one locks the modem
  // again.
  bool unlocked = false;

  // Turns one decoded command into the reply frame, or into an empty vector when the modem has
  // nothing to say to that code. A command without data is treated as index 0.
  std::vector<std::uint8_t> answer(const test::SentCommand& c) {
    const std::uint8_t index = c.data.empty() ? 0 : c.data[0];
    switch (c.code) {
      case link::kCmdPassword:
        // The password comes as exactly two bytes, low byte first: 4321 is 0x10E1 and arrives as
        // 0xE1, 0x10. The reply's status is 0 when it matches and 1 when it does not.
        unlocked = c.data.size() == 2 && (c.data[0] | (c.data[1] << 8)) == password;
        return test::replyFrame(c.code, {static_cast<std::uint8_t>(unlocked ? 0 : 1)});
      case link::kCmdReadBlock: {
        // Status 4 with the block's index is how the locked modem asks for the password; nothing
        // of the block is sent.
        if (!unlocked)
          return test::replyFrame(c.code, {4, index});
        std::vector<std::uint8_t> d = {0, index, 0x00, 0x02};
        const auto& block = index == 0 ? image.block1 : image.block2;
        d.insert(d.end(), block.begin(), block.end());
        return test::replyFrame(c.code, d);
      }
      case link::kCmdWriteBlock:
        if (!unlocked)
          return test::replyFrame(c.code, {4, index});
        // The block follows three leading bytes of data, the first being the index. The command
        // must carry a full kBlockSize bytes after them, as that many are copied.
        std::copy_n(c.data.begin() + 3, config::kBlockSize, (index == 0 ? image.block1 : image.block2).begin());
        return test::replyFrame(c.code, {0, index});
      default:
        return {};
    }
  }
};

// A remote session with the window's stored password: the modem dials in and reports its
// IMEI, the user reads its configuration (the password stored for that IMEI is sent when
// the modem asks) and writes it back. Block 1 travels three times with the read and SMS
// passwords in it. Returns the event log.
std::string passwordSessionLog(std::uint16_t password, std::uint16_t readPassword, std::uint16_t smsPassword) {
  // Each call builds its own application and log, so the logs of two calls can be compared as
  // wholes.
  test::TestApp t;
  auto& app = t.app;
  // Frames are logged only while tracing is on.
  t.dir.write("config.ini", "[Remote]\r\nTraceFrames=1\r\n[Passes]\r\n" + std::string(kImei) + "=" +
                                std::to_string(password) + "\r\n");
  t.dir.write("lang_qx40.lng", test::configLanguageFile());
  app.captions.fillLanguageLists(app.language.open(), app::Captions::MissingList::KeepItems);
  // The modem holds the factory configuration with these passwords.
  LockedModem device;
  device.password = password;
  app.configFiles.Load_default();
  EXPECT_TRUE(app.codec.ReadConfigFromObjects());
  device.image = app.image;
  auto& b1 = device.image.block1;
  // Both passwords are stored low byte first: 9506 is 0x2522, so 0x22 goes first and 0x25 after
  // it.
  b1[config::layout::kReadPassword] = static_cast<std::uint8_t>(readPassword & 0xFF);
  b1[config::layout::kReadPassword + 1] = static_cast<std::uint8_t>(readPassword >> 8);
  b1[config::layout::kSmsPassword] = static_cast<std::uint8_t>(smsPassword & 0xFF);
  b1[config::layout::kSmsPassword + 1] = static_cast<std::uint8_t>(smsPassword >> 8);
  // Sealing has to come after the password bytes are in place, because the seal covers the block's
  // contents.
  config::sealBlock(b1, 1);

  app.search.startSearch();
  app.form.edit("RconfPort").setText("12500");
  app.form.button("Button1").click();
  auto modem = t.tcpServer.connect(kPeer);
  app.Find_deviceTimer();
  modem->receive(test::replyFrame(0, {1, 0x23, 0, 0, 0x0A}));
  // The poll's status request brings in the IMEI. It must be known before the read starts, since
  // the stored password is looked up by it.
  app.Timer1Timer();
  modem->receive(test::replyFrame(41, {0}));
  modem->receive(test::replyFrame(34, RemoteFixture::statusWithImei(kImei)));
  modem->writes.clear();
  // The modem answers every command until the core has nothing more to say.
  const auto converse = [&] {
    // Each reply can make the core append another command to the same vector, so the loop goes by
    // index and checks the size again on every pass. An iterator could be invalidated by that
    // growth.
    for (std::size_t next = 0; next < modem->writes.size(); ++next) {
      const auto reply = device.answer(test::decodeCommand(modem->writes[next]));
      if (!reply.empty())
        modem->receive(reply);
    }
    // Without this the next call would answer the same commands a second time.
    modem->writes.clear();
  };
  app.form.picture("MImage" + std::to_string(shell::kMenuRead)).click();
  converse();
  EXPECT_TRUE(device.unlocked) << "the stored password was sent";
  // The user changes one setting and writes; the list of changes is answered with Write.
  app.form.edit("CON_TIME1").setText("90");
  // The answer is queued before the click, because the dialog is asked for while the write is
  // being started.
  t.dialogs.choiceAnswers = {{0, false}};
  app.form.picture("MImage" + std::to_string(shell::kMenuWrite)).click();
  converse();
  EXPECT_EQ(device.image.block1[config::layout::kReadPassword], readPassword & 0xFF) << "block 1 was written back";

  std::ifstream in(app.eventLog.fileFor(t.clock.local), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Splits at "\n" and leaves the "\r" in place; the searches below look for parts of a line, so it
// does not matter there.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

}  // namespace

// Whoever reads the log (it goes to support) can compute no password from it: a frame that
// carries one shows its head only, without the CRC that would give it back.
TEST(RemoteEventLog, NoPasswordCanBeRecoveredFromTheLogOfASessionThatUsedOne) {
  const std::string log = passwordSessionLog(4321, 9506, 1717);
  const auto logged = lines(log);
  EXPECT_GE(std::count_if(logged.begin(), logged.end(),
                          [](const std::string& l) { return l.find("(secret omitted)") != std::string::npos; }),
            4)
      << "command 37, block 1 read, written and read back\n"
      << log;

  // Trying every password: the whole command 37 frame, or the frame without its two
  // password bytes (whose CRC would single the password out), is in no line.
  EXPECT_EQ(test::passwordsFoundInLog(log), std::vector<std::uint16_t>{});

  // Nothing logged depends on a secret: other passwords give the same log, byte for byte
  // (block 1's CRC and the frames' CRCs included).
  EXPECT_EQ(log, passwordSessionLog(8765, 1234, 4242));
}

TEST_F(RemoteFixture, EventLogIsForItsOwnerOnly) {
  // A connection is enough to write the first log line, which creates the file and its directory.
  connectModem();
  namespace fs = std::filesystem;
  const auto file = app.eventLog.fileFor(t.clock.local);
  // The permissions are compared for equality: read and write for the owner (0600) and full access
  // to the directory (0700), with no bit left for group or others.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(RemoteFixture, SendingWithNoModemAddressed) {
  EXPECT_EQ(app.remote.Send_gprs_data(std::vector<std::uint8_t>{1, 2, 3}), 0);  // closed
  openServer();
  EXPECT_EQ(app.remote.Send_gprs_data(std::vector<std::uint8_t>{1, 2, 3}), 0);  // no connection
}

TEST(AllowList, ParsesAddressesAndRanges) {
  struct Case {
    const char* list;
    const char* peer;
    bool allowed;
  };
  for (const Case& c :
       {Case{"", "1.2.3.4", true}, Case{" , ", "1.2.3.4", true}, Case{"1.2.3.4", "1.2.3.4", true},
        Case{"1.2.3.4", "1.2.3.5", false}, Case{"10.0.0.0/8", "10.255.0.1", true},
        Case{"10.0.0.0/8", "11.0.0.1", false}, Case{"192.168.1.77/24", "192.168.1.1", true},
        Case{"0.0.0.0/0", "8.8.8.8", true}, Case{"1.2.3.4,5.6.7.8", "5.6.7.8", true}, Case{"1.2.3.4", "::1", false}}) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.peer);
    const auto list = remote::AllowList::parse(c.list);
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->allows(c.peer), c.allowed);
  }
  for (const char* bad :
       {"1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.4/33", "1.2.3.4/", "host.example", "1.2.3.-4", "1..3.4"}) {
    SCOPED_TRACE(bad);
    std::string entry;
    // A valid entry comes first, so the parser has to go on to the second and report that one,
    // without the space before it.
    EXPECT_FALSE(remote::AllowList::parse(std::string("10.0.0.1, ") + bad, &entry).has_value());
    EXPECT_EQ(entry, bad);
  }
}

TEST_F(RemoteFixture, ServerStateFollowsALanguageSwitch) {
  // With a language file loaded, the state shows real words where the other tests see the key
  // Message45. The switch has to rebuild the text and keep the address.
  std::filesystem::copy_file(QX_BUILT_LANG_FILE, t.dir / "lang_qx40.lng");
  app.configFiles.Load_default();
  identifiedModem();
  app.mainWindow.LangImageClick();
  EXPECT_EQ(serverState(), "Connected, IP:10.1.2.3");
  app.mainWindow.LangImageClick();
  EXPECT_EQ(serverState(), "Соединение установлено, IP:10.1.2.3");
}

// A remote flash whose modem drops: the block in flight will never be acknowledged, so the
// watchdog stops (no "not acknowledged" message), while the request stays for the resume.
TEST_F(RemoteFixture, DroppedModemDisarmsTheFlashWatchdog) {
  auto modem = identifiedModem();
  t.dir.write("fw.bin", test::firmwareBytes({10, 5, 1024}));
  ASSERT_TRUE(app.flashing.OpenFWFileSTM((t.dir / "fw.bin").string()));
  form.button("Program_flash").click();
  ASSERT_EQ(test::decodeCommand(modem->writes.back()).code, 209);
  EXPECT_EQ(app.flash.watchdog(), 20);
  modem->peerCloses(0);
  // The watchdog is cleared by the drop itself: no tick has passed, so the server's delayed stop
  // cannot be what did it.
  EXPECT_EQ(app.flash.watchdog(), 0);
  EXPECT_TRUE(app.flash.running());
}
