/*
 * Follows the modem search from choosing a port name, through opening and identifying, to losing
 * the device and searching again. The first test calls findModemPortName directly; the others run
 * the fixture's application against a simulated serial port and a port list they edit. No real
 * time passes: a test calls Find_deviceTimer for each search tick and advances the clock by hand.
 * Replies enter through fromModem, and the results are read from the search state, the caption,
 * the shown message and the record of opened ports and writes. A search must be started before the
 * ticks mean anything.
 */
#include <gtest/gtest.h>

#include "ModemFixture.h"
#include "link/PortSearch.h"

using namespace qx;
using test::ModemFixture;

TEST(FindModemPort, PicksTheLastPortMarkedSTMicroOrTheNamedOneWhileItExists) {
  using platform::PortInfo;
  const PortInfo other{"/dev/ttyS0", "ttyS0", "", 0, 0};
  const PortInfo byDescription{"/dev/ttyACM0", "STMicroelectronics Virtual COM Port", "", 0x0483, 0};
  const PortInfo byManufacturer{"/dev/ttyACM1", "Virtual ComPort", "STMicroelectronics", 0x0483, 0};
  // Lower-case text with zero ids, so neither the description nor the manufacturer contains the
  // mark in its exact case.
  const PortInfo lowerCase{"/dev/ttyACM2", "stmicro port", "", 0, 0};
  struct Case {
    const char* what;
    std::vector<PortInfo> ports;
    std::string explicitPort;
    // Stands for the existence check of the named port. With a name given, this flag decides the
    // result and the list does not: /dev/pts/7 is returned from an empty list, and its absence
    // gives nullopt even though a marked port is listed.
    bool explicitExists;
    std::optional<std::string> expected;
  } cases[] = {
      {"description", {other, byDescription}, "", false, "/dev/ttyACM0"},
      {"manufacturer", {byManufacturer, other}, "", false, "/dev/ttyACM1"},
      {"last of two wins", {byDescription, byManufacturer}, "", false, "/dev/ttyACM1"},
      {"the mark is case-sensitive", {lowerCase, other}, "", false, std::nullopt},
      {"no ports", {}, "", false, std::nullopt},
      {"named port not listed but present", {}, "/dev/pts/7", true, "/dev/pts/7"},
      {"named port gone", {byDescription}, "/dev/pts/7", false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(link::findModemPortName(c.ports, c.explicitPort, c.explicitExists), c.expected) << c.what;
  }
}

TEST_F(ModemFixture, ModemPortIsOpenedWithTheLineSettingsAndIdentified) {
  connect();
  ASSERT_FALSE(t.serial.openedNames.empty());
  EXPECT_EQ(t.serial.openedNames.front(), test::kModemPort);
  EXPECT_EQ(t.serial.lastSettings.baudRate, 19200);
  EXPECT_EQ(t.serial.lastSettings.dataBits, 8);
  EXPECT_EQ(t.serial.lastSettings.stopBits, 1);
  EXPECT_FALSE(t.serial.lastSettings.parity);
  EXPECT_FALSE(t.serial.lastSettings.hardwareFlowControl);
  // Connecting sends the identify request, code 0, and nothing else.
  EXPECT_EQ(sentCodes(), std::vector<std::uint8_t>{0});
  EXPECT_TRUE(app.search.state().device_connected());
  EXPECT_FALSE(app.search.state().search_active());
  EXPECT_EQ(caption(), "/dev/ttyACM0: QXT402");
  EXPECT_TRUE(modemPicturesEnabled());
  EXPECT_EQ(page(), shell::kPageMonitor);
}

TEST_F(ModemFixture, PluggingTheModemInWhileRunningIsNoticedWithinTwoTicks) {
  // Emptied before the search starts, so the first tick finds no modem port and must not write
  // anything.
  t.ports.list.clear();
  app.search.startSearch();
  app.Find_deviceTimer();
  EXPECT_FALSE(app.search.state().port_found);
  EXPECT_TRUE(t.serial.writes.empty()) << "no identify goes out while the modem's port is absent";
  t.ports.list = {{"/dev/ttyS0", "ttyS0", "", 0, 0}, test::modemPortInfo()};
  app.Find_deviceTimer();
  EXPECT_TRUE(app.search.state().port_found);
  EXPECT_EQ(app.session.port_name, test::kModemPort);
  EXPECT_EQ(lastSent().code, 0);
  // The last byte is the device type. 0x0A is accepted here, whereas 0x05 in the same position is
  // rejected in UnsupportedDeviceEndsTheConnectionAndTheSearchGoesOn.
  fromModem(0, {1, 0x23, 0, 0, 0x0A});
  EXPECT_EQ(caption(), "/dev/ttyACM0: QXT402");
  EXPECT_TRUE(modemPicturesEnabled());
}

TEST_F(ModemFixture, UnpluggingEndsTheConnectionAndEmptiesTheValueGrid) {
  // 0x1A & 0x0F is 0x0A, so this type is accepted, yet the state keeps the full byte. After the
  // unplug device_type reads 10 again, which shows that the stored 0x1A was reset.
  connect(0x1A);
  EXPECT_EQ(app.search.state().device_type, 0x1A) << "only the low 4 bits are compared";
  app.form.grid("ModDataGrid").setCell(3, 3, "42");
  // The port leaves the list before the unplug is signalled, so the search that resumes cannot
  // find it again.
  t.ports.list.clear();
  t.serial.unplug();
  EXPECT_FALSE(app.search.state().device_connected());
  EXPECT_TRUE(modemPicturesDisabled());
  EXPECT_EQ(page(), shell::kPageSettings);
  EXPECT_EQ(app.search.state().device_type, 10);
  EXPECT_TRUE(app.search.state().search_active());
  EXPECT_EQ(app.form.grid("ModDataGrid").cell(3, 3), "");
  // Clearing the grid removes the values but keeps the row number in column 0.
  EXPECT_EQ(app.form.grid("ModDataGrid").cell(3, 0), "3");
  app.Find_deviceTimer();
  EXPECT_FALSE(app.search.state().port_found);
  const auto text = caption();
  EXPECT_TRUE(text.ends_with(": Not connected") || text.ends_with(": Find device")) << text;
}

TEST_F(ModemFixture, UnansweredProbeMovesToTheNextPortAfterOneTick) {
  // No reply is fed in for either port, so the search has to move on by itself.
  t.ports.list = {test::modemPortInfo("/dev/ttyACM1"), {"/dev/ttyS0", "ttyS0", "", 0, 0}};
  startAndProbe();
  EXPECT_EQ(t.serial.openedNames.back(), "/dev/ttyACM1");
  app.Find_deviceTimer();
  // The sorted list starts with /dev/ttyACM1; the next tick tries it, then /dev/ttyS0.
  app.Find_deviceTimer();
  EXPECT_EQ(t.serial.openedNames.back(), "/dev/ttyS0");
  EXPECT_EQ(caption(), "/dev/ttyS0: Find device");
  EXPECT_EQ(app.form.comboBox("ENUMPORTS").items(), (std::vector<std::string>{"/dev/ttyACM1", "/dev/ttyS0"}));
}

TEST_F(ModemFixture, UnsupportedDeviceEndsTheConnectionAndTheSearchGoesOn) {
  startAndProbe();
  fromModem(0, {1, 0, 0, 0, 0x05});
  EXPECT_FALSE(app.search.state().device_connected());
  EXPECT_TRUE(app.search.state().search_active());
  // The port is closed although the caption still names it.
  EXPECT_FALSE(t.serial.isOpen());
  EXPECT_EQ(caption(), "/dev/ttyACM0: Not connected");
}

TEST_F(ModemFixture, PermissionDeniedOnTheModemPortSaysHowToFixItOnce) {
  t.serial.openFailures[test::kModemPort] = platform::OpenError::PermissionDenied;
  startAndProbe();
  EXPECT_NE(caption().find("dialout"), std::string::npos) << caption();
  EXPECT_NE(shownMessage().find("dialout"), std::string::npos);
  // Dismissing the message first makes the check below meaningful: an empty text then proves that
  // the second refusal posted nothing new.
  app.messages.OKMESClick();
  app.Find_deviceTimer();
  EXPECT_EQ(shownMessage(), "") << "the message is shown once, not every second";
  t.serial.openFailures.clear();
  app.Find_deviceTimer();
  EXPECT_TRUE(app.search.state().ident_pending());
}

// A port another program holds is refused by the system with the same words as a port the
// user may not open; the node's access and its holders tell them apart, and only a user who
// lacks access is told to join a group.
TEST_F(ModemFixture, BusyModemPortNamesItsHolderAndGivesNoGroupAdvice) {
  using platform::OpenError;
  struct Case {
    const char* what;
    OpenError error;
    // What the simulated device node reports about this user's access. The first two rows share
    // the error PermissionDenied and differ in this flag, which turns the group advice into a
    // message naming the holder.
    bool mayOpen;
    std::vector<platform::ProcessInfo> holders;
    const char* said;
    const char* captionSays;
  } cases[] = {
      {"no access", OpenError::PermissionDenied, false, {}, "dialout", "dialout"},
      {"locked by another program",
       OpenError::PermissionDenied,
       true,
       {{77, "qxctl"}},
       "/dev/ttyACM0 is in use by qxctl (pid 77).",
       "in use"},
      {"two holders, this program left out",
       OpenError::Busy,
       true,
       {{4242, "self"}, {77, "qxctl"}, {90, "minicom"}},
       "/dev/ttyACM0 is in use by qxctl (pid 77), minicom (pid 90).",
       "in use"},
      {"holder out of sight", OpenError::Busy, true, {}, "/dev/ttyACM0 is in use by another program.", "in use"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    t.serial.openFailures[test::kModemPort] = c.error;
    // The node belongs to dialout in every row, so the group's name alone must not bring up the
    // advice.
    t.system.node(test::kModemPort, "dialout", 0660, c.mayOpen);
    t.system.openBy[test::kModemPort] = c.holders;
    // Closes the message left by the previous row, so the text checked below belongs to this one.
    app.messages.OKMESClick();
    startAndProbe();
    EXPECT_NE(shownMessage().find(c.said), std::string::npos) << shownMessage();
    EXPECT_NE(caption().find(c.captionSays), std::string::npos) << caption();
    if (c.mayOpen) {
      EXPECT_EQ(shownMessage().find("dialout"), std::string::npos) << shownMessage();
      EXPECT_EQ(app.search.portBlocked().reason, link::PortBlocked::Reason::InUse);
    } else {
      EXPECT_EQ(app.search.portBlocked().reason, link::PortBlocked::Reason::NoPermission);
    }
    // Once the holder lets go the port opens, and the next refusal is said again.
    t.serial.openFailures.clear();
    app.Find_deviceTimer();
    app.Find_deviceTimer();
    EXPECT_EQ(app.search.portBlocked().reason, link::PortBlocked::Reason::None);
  }
}

TEST_F(ModemFixture, OtherPortsThatFailToOpenStaySilent) {
  t.ports.list.push_back({"/dev/ttyS0", "ttyS0", "", 0, 0});
  // The same refusal on the modem's port raises a message and changes the caption; here neither
  // may happen.
  t.serial.openFailures["/dev/ttyS0"] = platform::OpenError::PermissionDenied;
  app.search.startSearch();
  app.session.port_name = "/dev/ttyS0";
  app.Find_deviceTimer();
  EXPECT_EQ(shownMessage(), "");
  EXPECT_EQ(caption().find("dialout"), std::string::npos);
}

TEST_F(ModemFixture, WriteErrorTearsTheLinkDownAndTheSearchResumes) {
  connect();
  t.serial.failWrites = true;
  // The failure shows only when something is sent, and this timer call causes the write.
  timer1(1);
  EXPECT_FALSE(t.serial.isOpen());
  EXPECT_FALSE(app.search.state().device_connected());
  EXPECT_TRUE(app.search.state().search_active());
  EXPECT_TRUE(modemPicturesDisabled());
}

TEST_F(ModemFixture, ResetDeviceRestartsAndTheSearchProbesTheSamePortAtOnce) {
  connect();
  // Drops the identify request recorded while connecting, so the count of one below covers the
  // reset packet alone.
  clearSent();
  app.search.ResetDevice(1);
  ASSERT_EQ(t.serial.writes.size(), 1U);
  EXPECT_EQ(lastSent().code, 4);
  EXPECT_EQ(lastSent().data, std::vector<std::uint8_t>{1});
  EXPECT_FALSE(t.serial.isOpen());
  EXPECT_TRUE(modemPicturesEnabled()) << "the pictures stay until the port goes away";
  // One tick is enough to reopen the port and send identify again.
  app.Find_deviceTimer();
  EXPECT_EQ(t.serial.openedNames.back(), test::kModemPort);
  EXPECT_EQ(lastSent().code, 0);
}

TEST_F(ModemFixture, NamedPortCountsAsTheModemsPortWhileItExists) {
  t.ports.list = {{"/dev/ttyS0", "ttyS0", "", 0, 0}};
  // The port exists without appearing in the enumerated list, as a named pseudo-terminal may.
  t.ports.extraPorts = {"/dev/pts/9"};
  app.search.setExplicitPort("/dev/pts/9");
  connect();
  EXPECT_EQ(t.serial.openedNames.front(), "/dev/pts/9");
  EXPECT_EQ(caption(), "/dev/pts/9: QXT402");
  // The serial port signals no unplug here; the next tick must notice by itself that the named
  // port is gone.
  t.ports.extraPorts.clear();
  app.Find_deviceTimer();
  EXPECT_FALSE(app.search.state().device_connected());
  EXPECT_FALSE(app.search.state().port_found);
}

// With no modem, a port that is not the modem's is held only while its probe may be answered:
// another program (a terminal on /dev/ttyS0) can open it, and its lock file, between probes.
// The modem's own port stays open between probes, for an answer that comes late.
TEST_F(ModemFixture, APortThatIsNotTheModemsIsClosedBetweenProbes) {
  t.ports.list = {{"/dev/ttyS0", "ttyS0", "", 0, 0}};
  startAndProbe();
  app.Find_deviceTimer();
  EXPECT_EQ(t.serial.openedNames.back(), "/dev/ttyS0");
  EXPECT_TRUE(t.serial.isOpen());
  // Stops 10 ms short of the end of the probe window, where the port must still be open. The next
  // 20 ms carry the clock 10 ms past the end, and the port must be closed.
  t.clock.advance(link::PortSearch::kProbeWindowMs - 10);
  EXPECT_TRUE(t.serial.isOpen());
  t.clock.advance(20);
  EXPECT_FALSE(t.serial.isOpen());
  EXPECT_TRUE(app.search.state().search_active());
  // With a single port listed, a new probe opens the same name again, so the number of openings is
  // compared instead of the last name.
  const auto opened = t.serial.openedNames.size();
  app.Find_deviceTimer();
  app.Find_deviceTimer();
  EXPECT_GT(t.serial.openedNames.size(), opened) << "the search goes on probing";

  t.ports.list = {test::modemPortInfo(test::kModemPort)};
  app.Find_deviceTimer();
  app.Find_deviceTimer();
  EXPECT_EQ(t.serial.openedNames.back(), test::kModemPort);
  // Twice the window passes without an answer, long enough to have closed a port that is not the
  // modem's.
  t.clock.advance(2 * link::PortSearch::kProbeWindowMs);
  EXPECT_TRUE(t.serial.isOpen());
}
