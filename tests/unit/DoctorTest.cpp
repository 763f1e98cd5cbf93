/*
 * Checks what the doctor says about the serial ports and the machine behind them. doctor::examine
 * reads a fake port list and a fake system probe and returns a Report, and describe and reportText
 * turn its findings into words. DoctorFixture starts with a healthy machine; a test alters the
 * fakes and then examines, again after each further change, because a Report already returned does
 * not follow them. The last tests drive the whole application through ModemFixture, where timer
 * ticks move the search on and the search decides whether the link to the report is shown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FakeSystemProbe.h"
#include "Fakes.h"
#include "doctor/Doctor.h"
#include "doctor/DoctorText.h"

using namespace qx;
using doctor::Problem;

namespace {

constexpr const char* kAcm = "/dev/ttyACM0";
constexpr const char* kRule = "/usr/lib/udev/rules.d/70-qx-configurator.rules";

// The ids 0x0483 and 0x5740 are the pair that findings and brltty's rules spell as 0483:5740.
platform::PortInfo modemPort(const std::string& name = kAcm) {
  return {name, "STM32 Virtual ComPort", "STMicroelectronics", 0x0483, 0x5740};
}

// Keeps the order and any duplicates, so comparing the result with a whole vector also proves that
// nothing else was found.
std::vector<Problem> problems(const std::vector<doctor::Finding>& findings) {
  std::vector<Problem> result;
  for (const auto& f : findings) {
    result.push_back(f.problem);
  }
  return result;
}

// For checks where other findings may stand beside the wanted one and their order does not matter.
bool has(const std::vector<doctor::Finding>& findings, Problem p) {
  const auto all = problems(findings);
  return std::find(all.begin(), all.end(), p) != all.end();
}

// The starting state has one modem port, openable by the user, with the udev rule installed. Tests
// break one or more of these, so a finding can be traced to what the test changed.
struct DoctorFixture : ::testing::Test {
  test::FakePortEnumerator ports;
  test::FakeSystemProbe system;
  // Must stay above builtIn, whose initialiser is given it: members are constructed in the order
  // of declaration.
  std::string english = "english";
  // No file exists at this path, so the texts are the program's built-in English and the expected
  // strings do not depend on the shipped language file.
  i18n::Language builtIn{"/nonexistent/lang_qx40.lng", english};

  DoctorFixture() {
    ports.list = {modemPort()};
    system.node(kAcm, "dialout", 0660, true);
    system.files.insert(kRule);
  }
  // An empty explicitPort means the user named no port, and the ports come from the enumerator
  // alone.
  doctor::Report examine(const std::string& explicitPort = "") { return doctor::examine(ports, system, explicitPort); }
  std::string text(const doctor::Report& report) { return doctor::reportText(report, builtIn.open()); }
};

// What the user is told about a port they may not open follows from the port's group and
// mode and the groups of the login and of the account.
struct AccessCase {
  const char* name;
  const char* group;
  unsigned mode;
  // The groups the running session has. A group found in groupsNow but not here was added after
  // the login, which is what separates GroupNeedsNewLogin from NotInGroup.
  std::vector<std::string> loginGroups;
  std::vector<std::string> groupsNow;
  Problem expected;
  // Only a part of the expected fix, searched for within the whole sentence.
  const char* fixHolds;
};

TEST_F(DoctorFixture, PermissionDeniedIsExplainedByGroupAndLogin) {
  // Joining the group is advised only where it would help. With mode 0640 the group digit 4 allows
  // reading but not writing, so membership of dialout would change nothing and the fix is setfacl.
  // The root group has write access in its case, yet the user is not told to join it.
  const AccessCase cases[] = {
      {"not in the group", "dialout", 0660, {"anna"}, {"anna"}, Problem::NotInGroup, "sudo usermod -aG dialout anna"},
      {"added since the login",
       "dialout",
       0660,
       {"anna"},
       {"anna", "dialout"},
       Problem::GroupNeedsNewLogin,
       "newgrp dialout"},
      {"in the group, still refused",
       "dialout",
       0660,
       {"anna", "dialout"},
       {"anna", "dialout"},
       Problem::NoAccess,
       "setfacl -m u:anna:rw /dev/ttyACM0"},
      {"group may not write", "dialout", 0640, {"anna"}, {"anna"}, Problem::NoAccess, "setfacl"},
      {"owned by root's group", "root", 0660, {"anna"}, {"anna"}, Problem::NoAccess, "setfacl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The final false is the probe's own answer that the port cannot be opened. It outweighs the
    // mode and groups: in the third case anna is in dialout and 0660 lets the group write, yet the
    // port counts as refused.
    system.node(kAcm, c.group, c.mode, false);
    system.loginGroups = c.loginGroups;
    system.groupsNow = c.groupsNow;
    const auto report = examine();
    // Stops the test here on a wrong count, because the lines below index the first port.
    ASSERT_EQ(report.ports.size(), 1u);
    EXPECT_EQ(problems(report.ports[0].findings), std::vector<Problem>{c.expected});
    EXPECT_FALSE(report.modemReady());
    const auto said = doctor::describe(report.ports[0].findings[0], builtIn.open());
    EXPECT_NE(said.fix.find(c.fixHolds), std::string::npos) << said.fix;
    EXPECT_NE(text(report).find("Fix: " + said.fix), std::string::npos);
  }
}

TEST_F(DoctorFixture, AnOpenPortWithNothingInTheWayIsReady) {
  const auto report = examine();
  EXPECT_TRUE(report.ports[0].looksLikeModem);
  EXPECT_TRUE(report.ports[0].access.canOpen);
  EXPECT_EQ(report.findingCount(), 0u);
  EXPECT_TRUE(report.modemReady());
  EXPECT_EQ(report.udevRule, kRule);
  const auto shown = text(report);
  EXPECT_NE(shown.find("this user can open it"), std::string::npos);
  EXPECT_NE(shown.find("Nothing stands in the way"), std::string::npos);
}

TEST_F(DoctorFixture, AnotherProgramHoldingThePortIsNamedButThisOneIsNot) {
  // The first holder carries the probe's own pid, so it stands for the doctor's program itself.
  // Two entries go in and one is to come out.
  system.openBy[kAcm] = {{system.pid, "qxconf"}, {1234, "minicom"}};
  const auto report = examine();
  ASSERT_EQ(report.ports[0].heldBy.size(), 1u);
  EXPECT_EQ(report.ports[0].heldBy[0].name, "minicom");
  ASSERT_EQ(problems(report.ports[0].findings), std::vector<Problem>{Problem::HeldByProcess});
  const auto said = doctor::describe(report.ports[0].findings[0], builtIn.open());
  EXPECT_EQ(said.text, "Another program holds the port open: minicom (pid 1234).");
  EXPECT_EQ(said.fix, "Close minicom, or end it: kill 1234");
  // The node still says the user may open the port; the other holder alone is enough to make the
  // modem not ready.
  EXPECT_FALSE(report.modemReady());

  // On a port that is not the modem's, the program is told as a fact, with nothing to fix.
  ports.list.push_back({"/dev/ttyS0", "", "", 0, 0});
  system.node("/dev/ttyS0", "dialout", 0660, true);
  system.openBy["/dev/ttyS0"] = {{99, "gpsd"}};
  const auto both = examine();
  EXPECT_EQ(both.ports[1].heldBy.size(), 1u);
  EXPECT_TRUE(both.ports[1].findings.empty());
  // The line breaks and indent are part of the match, so the holder must have a line to itself
  // with no advice added to it.
  EXPECT_NE(text(both).find("\n    held open by gpsd (pid 99)\n"), std::string::npos) << text(both);
  // Nor is a port closed to the user a problem while it is not the modem's.
  system.node("/dev/ttyS0", "root", 0600, false);
  const auto closed = examine();
  EXPECT_TRUE(closed.ports[1].findings.empty());
  EXPECT_NE(text(closed).find("this user cannot open it"), std::string::npos);
}

TEST_F(DoctorFixture, HiddenProcessesAreSaidWhenNoHolderWasSeen) {
  // Says that the probe could not look into every process. An empty list of holders then does not
  // prove the port free, and the report has to admit it.
  system.holdersComplete = false;
  const auto report = examine();
  EXPECT_FALSE(report.ports[0].heldByComplete);
  EXPECT_NE(text(report).find("seen only by root"), std::string::npos);
}

TEST_F(DoctorFixture, ModemManagerProbesTheModemUnlessItsDeviceIsMarked) {
  system.running.insert("ModemManager");
  ports.list.push_back({"/dev/ttyUSB0", "FT232R USB UART", "FTDI", 0x0403, 0x6001});
  system.node("/dev/ttyUSB0", "dialout", 0660, true);
  system.files.clear();  // no rule

  // Neither port has udev properties yet, so both are judged by the rule file, which is now gone.
  auto report = examine();
  EXPECT_TRUE(report.modemManagerRunning);
  EXPECT_TRUE(report.ports[0].modemManagerProbes);
  EXPECT_TRUE(has(report.ports[0].findings, Problem::ModemManagerProbes));
  // Probed too, but not the modem: a fact, not a finding.
  EXPECT_TRUE(report.ports[1].modemManagerProbes);
  EXPECT_TRUE(report.ports[1].findings.empty());
  // The missing rule belongs to the machine, so it is found in the report's own list and not in a
  // port's.
  EXPECT_TRUE(has(report.findings, Problem::RuleMissing));
  EXPECT_FALSE(report.modemReady());

  // The rule's mark, as udev keeps it, is what ModemManager heeds.
  system.properties[kAcm] = {{"ID_MM_DEVICE_IGNORE", "1"}};
  // The rule file is still absent at this point, so the mark alone clears the port.
  report = examine();
  EXPECT_FALSE(report.ports[0].modemManagerProbes);
  EXPECT_TRUE(report.ports[0].findings.empty());
  // A device udev knows without the mark is probed even with the rule installed (udev has
  // not read it yet).
  system.files.insert(kRule);
  system.properties[kAcm] = {{"ID_VENDOR", "STMicroelectronics"}};
  report = examine();
  EXPECT_TRUE(report.ports[0].modemManagerProbes);
}

// Where udev knows nothing of the device (no udev in a container, say), the doctor still
// reports: it says so, and judges ModemManager by whether the rule is installed.
TEST_F(DoctorFixture, WithoutUdevDataTheReportSaysSoAndJudgesByTheRule) {
  system.running.insert("ModemManager");
  std::string russian = "russian";
  const i18n::Language shipped(QX_BUILT_LANG_FILE, russian);
  // The pass with the rule has to come first: the fixture starts with the rule installed, and the
  // second pass clears the files without putting them back.
  for (const bool ruleInstalled : {true, false}) {
    SCOPED_TRACE(ruleInstalled ? "rule installed" : "no rule");
    if (!ruleInstalled)
      system.files.clear();
    const auto report = examine();
    EXPECT_TRUE(report.ports[0].udevDataMissing);
    EXPECT_EQ(report.ports[0].modemManagerProbes, !ruleInstalled);
    EXPECT_EQ(has(report.ports[0].findings, Problem::ModemManagerProbes), !ruleInstalled);
    const std::string said = text(report);
    EXPECT_NE(said.find("udev keeps no data on it (is udev running here?)"), std::string::npos) << said;
    EXPECT_NE(doctor::reportText(report, shipped.open()).find("udev ничего не знает о нём"), std::string::npos);
  }
  // udev's data for the device: nothing to say.
  system.properties[kAcm] = {{"ID_MM_DEVICE_IGNORE", "1"}};
  const auto known = examine();
  EXPECT_FALSE(known.ports[0].udevDataMissing);
  EXPECT_EQ(text(known).find("udev keeps no data"), std::string::npos);
}

TEST_F(DoctorFixture, WithoutTheModemPluggedInTheMachineFindingsSayWhatWouldMeetIt) {
  ports.list.clear();
  system.files.clear();
  system.running.insert("ModemManager");
  system.texts["/usr/lib/udev/rules.d/85-brltty.rules"] =
      "# Device: 0483:5740\nENV{PRODUCT}==\"483/5740/*\", GOTO=\"brltty_usb_run\"\n";
  auto report = examine();
  // The order is checked too. With no port to attach it to, ModemManager's probing becomes a
  // warning about the machine, ModemManagerWillProbe, instead of a port's ModemManagerProbes.
  EXPECT_EQ(problems(report.findings), (std::vector<Problem>{Problem::NoPorts, Problem::BrlttyClaims,
                                                             Problem::ModemManagerWillProbe, Problem::RuleMissing}));
  EXPECT_TRUE(report.brlttyInstalled);
  // Index 1 relies on the order checked above, where BrlttyClaims comes second. The id is the
  // modem's, given although no modem is plugged in.
  EXPECT_EQ(report.findings[1].usbId, "0483:5740");

  ports.list = {{"/dev/ttyS0", "", "", 0, 0}};
  system.node("/dev/ttyS0", "dialout", 0660, true);
  report = examine();
  // A port is listed now, though not the modem's, so the first finding changes from NoPorts to
  // NoModemPort.
  EXPECT_EQ(problems(report.findings)[0], Problem::NoModemPort);
  EXPECT_FALSE(report.ports[0].looksLikeModem);
}

TEST_F(DoctorFixture, BrlttyClaimsAPortWhoseUsbIdItsRulesName) {
  ports.list = {{"/dev/ttyUSB0", "USB Serial", "QinHeng", 0x1a86, 0x7523}};
  system.node("/dev/ttyUSB0", "dialout", 0660, true);
  // These rules stand under /lib, those of the test before under /usr/lib, and both must be found.
  // The ids are this adapter's and not the modem's, so the claim is judged by each port's own ids.
  system.texts["/lib/udev/rules.d/85-brltty.rules"] = "ENV{PRODUCT}==\"1a86/7523/*\", GOTO=\"brltty_usb_run\"\n";
  const auto report = examine("");
  EXPECT_TRUE(report.ports[0].brlttyClaims);
  EXPECT_TRUE(has(report.ports[0].findings, Problem::BrlttyClaims));
  EXPECT_NE(text(report).find("sudo apt-get remove brltty"), std::string::npos);
}

TEST(BrlttyRules, EveryFormOfTheirDeviceListIsRecognised) {
  struct Case {
    const char* rules;
    bool claims;
  };
  // PRODUCT drops leading zeros, so 0x0403 appears there as 403, while the other forms keep four
  // digits. The cases 403/60010 and 1403/6001 both contain the text 403/6001 and must still not
  // match, which rules out a plain substring search.
  const Case cases[] = {
      {"# Device: 0403:6001\n", true},
      {"ENV{PRODUCT}==\"403/6001/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"bm\"", true},
      {"SUBSYSTEMS==\"usb\", ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"6001\", RUN+=\"brltty\"", true},
      {"# DEVICE: 0403:6001\n", true},
      {"ENV{PRODUCT}==\"403/60010/*\"", false},
      {"ENV{PRODUCT}==\"1403/6001/*\"", false},
      {"# Device: 0403:6010\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(doctor::brlttyRulesClaim(c.rules, 0x0403, 0x6001), c.claims) << c.rules;
  }
  // Ids of zero mean a port without USB ids, so even a rule spelling out 0000:0000 does not claim
  // it.
  EXPECT_FALSE(doctor::brlttyRulesClaim("# Device: 0000:0000", 0, 0));
}

TEST_F(DoctorFixture, ANamedPortIsExaminedAsTheModemsEvenWhenUnlisted) {
  ports.list.clear();
  // The node exists for the probe but is missing from the port list, so only naming the path
  // brings it into the report.
  system.node("/tmp/qx0", "tty", 0620, true);
  auto report = examine("/tmp/qx0");
  ASSERT_EQ(report.ports.size(), 1u);
  EXPECT_TRUE(report.ports[0].named);
  EXPECT_TRUE(report.ports[0].looksLikeModem);
  EXPECT_TRUE(report.modemReady());

  // No node was set up for this path. The named port still gets an entry, to carry PortMissing,
  // and the machine's finding is NoModemPort although the port list is empty.
  report = examine("/tmp/gone");
  EXPECT_EQ(problems(report.ports[0].findings), std::vector<Problem>{Problem::PortMissing});
  EXPECT_EQ(problems(report.findings), std::vector<Problem>{Problem::NoModemPort});
}

// The shipped language file holds every text of the doctor in both languages, and each
// takes the arguments the doctor fills in.
TEST(DoctorTexts, ShippedFileSaysEveryFindingInBothLanguages) {
  // Every argument is filled in, whichever of them a given problem's text uses, so one Finding can
  // serve the whole loop with only its problem changed.
  doctor::Finding f{Problem::NoAccess};
  f.path = "/dev/ttyACM0";
  f.group = "dialout";
  f.user = "anna";
  f.owner = "root";
  f.mode = "0660";
  f.usbId = "0483:5740";
  f.process = "minicom";
  f.pid = 77;
  // Kept by hand: a Problem left out of this list has its texts unchecked.
  const Problem all[] = {Problem::PortMissing,
                         Problem::NotInGroup,
                         Problem::GroupNeedsNewLogin,
                         Problem::NoAccess,
                         Problem::HeldByProcess,
                         Problem::ModemManagerProbes,
                         Problem::ModemManagerWillProbe,
                         Problem::BrlttyClaims,
                         Problem::NoPorts,
                         Problem::NoModemPort,
                         Problem::RuleMissing};
  std::string russian = "russian";
  std::string english = "english";
  const i18n::Language ru(QX_BUILT_LANG_FILE, russian);
  const i18n::Language en(QX_BUILT_LANG_FILE, english);
  const i18n::Language none("/nonexistent/lang_qx40.lng", english);
  const auto ruTexts = ru.open();
  const auto enTexts = en.open();
  const auto builtIn = none.open();
  // In UTF-8 the Russian letters begin with byte 0xD0 or 0xD1. The cast is needed where char is
  // signed, since such a byte would then be negative and never reach 0xD0.
  const auto cyrillic = [](const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xD0; });
  };
  for (const Problem p : all) {
    f.problem = p;
    SCOPED_TRACE(doctor::problemCode(p));
    const auto r = doctor::describe(f, ruTexts);
    const auto e = doctor::describe(f, enTexts);
    EXPECT_TRUE(cyrillic(r.text)) << r.text;
    EXPECT_FALSE(e.text.empty());
    EXPECT_FALSE(e.fix.empty());
    // The file's English is the program's own, so that qxctl says the same without the file.
    EXPECT_EQ(e.text, doctor::describe(f, builtIn).text);
    EXPECT_EQ(e.fix, doctor::describe(f, builtIn).fix);
  }
  EXPECT_EQ(doctor::linkText(enTexts), "Why is no modem found?");
  EXPECT_TRUE(cyrillic(doctor::linkText(ruTexts)));
}

}  // namespace

#include "ModemFixture.h"

namespace {

using DoctorLinkTest = test::ModemFixture;

// The title strip offers the doctor while the search finds nothing, and its report names
// what stands in the way.
TEST_F(DoctorLinkTest, TheLinkIsShownWhileNoModemIsFoundAndOpensTheReport) {
  auto& link = app.form.button(doctor::kDoctorLinkControl);
  EXPECT_FALSE(link.visible()) << "nothing is said before the search has looked";
  // Two fakes have to agree here: the system probe gives the doctor its reason, and the serial
  // fake on the next line makes the search's own attempt to open the port fail.
  t.system.node(test::kModemPort, "dialout", 0660, false);
  t.serial.openFailures[test::kModemPort] = platform::OpenError::PermissionDenied;
  startAndProbe();
  EXPECT_FALSE(link.visible()) << "the first probe may still find the modem";
  // The timer's handler is called directly, so the search advances a step without any real
  // waiting.
  app.Find_deviceTimer();
  EXPECT_TRUE(link.visible());
  EXPECT_EQ(link.caption(), "Why is no modem found?");

  std::vector<doctor::DoctorView> shown;
  app.doctorLink.opened.connect([&](const doctor::DoctorView& view) { shown.push_back(view); });
  link.click();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Why is no modem found?");
  const auto& lines = shown[0].lines;
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const doctor::ReportLine& l) {
    return l.kind == doctor::ReportLine::Kind::Fix && l.text.find("sudo usermod -aG dialout anna") != std::string::npos;
  }));

  // Opening succeeds from here on: one tick tries the port again, the modem's bytes arrive, and
  // another tick follows before the state is read. The probe still refuses the node, so the link
  // goes away because of the search and not because of the doctor's findings.
  t.serial.openFailures.clear();
  app.Find_deviceTimer();
  fromModem(0, {1, 0x23, 0, 0, 0x0A});
  app.Find_deviceTimer();
  EXPECT_TRUE(app.search.state().device_connected());
  EXPECT_FALSE(link.visible());
}

// The link explains a search that finds nothing, never a wait for a modem that dials in;
// the window's report offers each port to use instead of telling of --port.
TEST_F(DoctorLinkTest, TheLinkExplainsOnlyASearchAndOffersEachPortToUse) {
  auto& link = app.form.button(doctor::kDoctorLinkControl);
  // This port opens without failure but nothing answers on it, which is another way for the search
  // to find nothing.
  t.ports.list = {{"/dev/ttyS0", "ttyS0", "", 0, 0}};
  startAndProbe();
  app.Find_deviceTimer();
  ASSERT_TRUE(link.visible());

  const doctor::DoctorView view = app.doctorLink.examine();
  EXPECT_EQ(view.usePortCaption, "Use this port");
  const auto& lines = view.lines;
  const auto port = std::find_if(lines.begin(), lines.end(),
                                 [](const doctor::ReportLine& l) { return l.kind == doctor::ReportLine::Kind::Port; });
  // Guards the dereference below, which would be undefined on the end iterator.
  ASSERT_NE(port, lines.end());
  EXPECT_EQ(port->port, "/dev/ttyS0");
  for (const auto& line : lines) {
    EXPECT_EQ(line.text.find("--port"), std::string::npos) << line.text;
  }
  // The same fakes rendered for the command line, to show that the option is left out only in the
  // window.
  EXPECT_NE(doctor::reportText(doctor::examine(t.ports, t.system, ""), app.language.open()).find("--port"),
            std::string::npos)
      << "the command line's report still names --port";

  // The remote server waits for a modem (once the unanswered probe let the port go): the
  // search rests, and there is nothing to explain.
  t.clock.advance(link::PortSearch::kProbeWindowMs);
  app.form.edit("RconfPort").setText("12500");
  app.form.button("Button1").click();
  ASSERT_TRUE(app.remote.isOpen());
  // The link was on show earlier in this test, so it has to be taken away, not merely never
  // offered.
  app.Find_deviceTimer();
  app.Find_deviceTimer();
  EXPECT_FALSE(link.visible());
  app.form.button("Button1").click();

  // A port chosen in the window becomes the search's explicit port.
  app.doctorLink.usePort("/dev/ttyS0");
  EXPECT_EQ(app.search.explicitPort(), "/dev/ttyS0");
}

}  // namespace
