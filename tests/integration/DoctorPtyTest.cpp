// The connection doctor on a real pseudo-terminal: what the Qt platform reads from the
// system (the node's owner and mode, the programs holding it, /proc), and `qxctl doctor
// --json` end to end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <string>

#include "Fakes.h"
#include "TempDir.h"
#include "doctor/Doctor.h"
#include "qtplatform/QtSystemProbe.h"

using namespace qx;

namespace {

// A pseudo-terminal pair; its slave stands for the modem's port, and a child program holds
// it open as another program would.
struct DoctorPty : ::testing::Test {
  int master = -1;
  std::string slave;
  QProcess holder;
  qt::QtSystemProbe probe;

  void SetUp() override {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // The holder gets the slave only: a program that holds the master too is the line's far
    // end (a terminal, the simulated modem), not another program in the way.
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    slave = ::ptsname(master);
    holder.setStandardInputFile(QString::fromStdString(slave));
    holder.start("sleep", {"30"});
    ASSERT_TRUE(holder.waitForStarted());
  }
  void TearDown() override {
    holder.kill();
    holder.waitForFinished();
    if (master >= 0) {
      ::close(master);
    }
  }
};

TEST_F(DoctorPty, TheProbeSeesTheNodeItsOwnerAndTheProgramHoldingIt) {
  const auto access = probe.access(slave);
  EXPECT_TRUE(access.exists);
  EXPECT_TRUE(access.canOpen) << access.error;
  EXPECT_EQ(access.ownerUser, probe.userName()) << "a pseudo-terminal belongs to whoever opened it";
  EXPECT_FALSE(access.ownerGroup.empty());
  EXPECT_NE(access.mode & 0600U, 0U);

  const auto scan = probe.holders(slave);
  const auto it = std::find_if(scan.holders.begin(), scan.holders.end(),
                               [this](const platform::ProcessInfo& p) { return p.pid == holder.processId(); });
  ASSERT_NE(it, scan.holders.end());
  EXPECT_EQ(it->name, "sleep");
  EXPECT_TRUE(probe.processRunning("sleep"));
  EXPECT_FALSE(probe.processRunning("no-such-program-here"));
  EXPECT_FALSE(probe.processGroups().empty());
  EXPECT_FALSE(probe.accountGroups(probe.userName()).empty());
  EXPECT_FALSE(probe.access("/dev/no-such-port").exists);
}

// The far end of the line is not counted as holding the port: the simulated modem keeps
// the master and the slave of its pseudo-terminal open.
TEST_F(DoctorPty, TheProgramAtTheFarEndOfThePseudoTerminalIsNoHolder) {
  QProcess farEnd;
  farEnd.setStandardInputFile(QString::fromStdString(slave));
  farEnd.start("sh", {"-c", "exec 3<>/dev/ptmx; exec sleep 30"});
  ASSERT_TRUE(farEnd.waitForStarted());
  // It holds a master, but of another pseudo-terminal: it still holds this port.
  QThread::msleep(200);
  auto scan = probe.holders(slave);
  EXPECT_TRUE(std::any_of(scan.holders.begin(), scan.holders.end(),
                          [&](const platform::ProcessInfo& p) { return p.pid == farEnd.processId(); }));
  farEnd.kill();
  farEnd.waitForFinished();

  // This process holds the master of this one: a child that inherits it is its far end.
  ::fcntl(master, F_SETFD, 0);
  QProcess terminal;
  terminal.setStandardInputFile(QString::fromStdString(slave));
  terminal.start("sleep", {"30"});
  ASSERT_TRUE(terminal.waitForStarted());
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  scan = probe.holders(slave);
  EXPECT_TRUE(std::none_of(scan.holders.begin(), scan.holders.end(),
                           [&](const platform::ProcessInfo& p) { return p.pid == terminal.processId(); }));
  EXPECT_TRUE(std::any_of(scan.holders.begin(), scan.holders.end(),
                          [&](const platform::ProcessInfo& p) { return p.pid == holder.processId(); }));
  terminal.kill();
  terminal.waitForFinished();
}

TEST_F(DoctorPty, TheDoctorNamesTheProgramThatHoldsANamedPort) {
  // This process holds the port too: it is never named as another program.
  const int own = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(own, 0);
  test::FakePortEnumerator none;
  const auto report = doctor::examine(none, probe, slave);
  ::close(own);
  ASSERT_FALSE(report.ports.empty());
  const auto& port = report.ports.back();
  EXPECT_TRUE(port.named);
  EXPECT_TRUE(port.access.canOpen);
  ASSERT_EQ(port.heldBy.size(), 1u);
  EXPECT_EQ(port.heldBy[0].pid, holder.processId());
  ASSERT_FALSE(port.findings.empty());
  EXPECT_EQ(port.findings[0].problem, doctor::Problem::HeldByProcess);
  EXPECT_FALSE(report.modemReady());
}

// Who holds a pseudo-terminal's slave as another program, from the open files /proc shows:
// the program that made the pseudo-terminal and holds its master is the line's far end.
TEST(DoctorHolders, TheProgramHoldingTheMasterIsTheFarEndNotAProgramInTheWay) {
  using Files = std::vector<qt::OpenFile>;
  const std::string slave = "/dev/pts/7";
  const struct {
    const char* name;
    Files files;
    std::string target;
    bool inTheWay;
  } cases[] = {
      {"the slave alone", {{slave}}, slave, true},
      {"the slave and its master", {{"/dev/ptmx", true, 7}, {slave}}, slave, false},
      {"the master by a container's path", {{"/dev/pts/ptmx", true, 7}, {slave}}, slave, false},
      {"the slave and another pseudo-terminal's master", {{"/dev/ptmx", true, 3}, {slave}}, slave, true},
      {"a master whose slave the system does not name", {{"/dev/ptmx", true, std::nullopt}, {slave}}, slave, false},
      {"only the master: not holding the port", {{"/dev/ptmx", true, 7}}, slave, false},
      {"nothing of it", {{"/dev/pts/3"}}, slave, false},
      {"a serial port is no pseudo-terminal",
       {{"/dev/ptmx", true, std::nullopt}, {"/dev/ttyACM0"}},
       "/dev/ttyACM0",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qt::holdsAsAnotherProgram(c.files, c.target), c.inTheWay);
  }
}

// The simulated modem holds both ends of the pseudo-terminal it made: the doctor finds the
// port ready, as qxctl finds the modem on it, and udev, which knows no pseudo-terminal, has
// nothing to say about it.
TEST(DoctorQxsim, APseudoTerminalHeldByTheModemThatMadeItIsReady) {
  test::TempDir dir;
  const QString link = QString::fromStdString((dir / "qx0").string());
  QProcess modem;
  modem.start(QXSIM_PATH, {"modem", "--pty", link});
  ASSERT_TRUE(modem.waitForStarted());
  for (int i = 0; i < 100 && !std::filesystem::exists(link.toStdString()); ++i)
    QThread::msleep(50);
  ASSERT_TRUE(std::filesystem::exists(link.toStdString()));
  const auto run = [&dir](const QStringList& args) {
    QProcess p;
    p.start(QXCTL_PATH, QStringList{"--home", QString::fromStdString((dir / "home").string())} + args);
    EXPECT_TRUE(p.waitForFinished(30000));
    return std::make_pair(p.exitCode(), p.readAllStandardOutput().toStdString());
  };
  const auto [doctorExit, report] = run({"doctor", "--port", link, "--json"});
  const auto [statusExit, status] = run({"--port", link, "status", "--timeout", "5"});
  const auto slave = std::filesystem::canonical(link.toStdString()).string();
  qt::QtSystemProbe probe;
  const auto properties = probe.deviceProperties(slave);
  modem.terminate();
  modem.waitForFinished();

  EXPECT_EQ(statusExit, 0) << "qxctl answers on the port";
  EXPECT_EQ(doctorExit, 0) << report;
  const QJsonArray ports = QJsonDocument::fromJson(QByteArray::fromStdString(report)).object()["ports"].toArray();
  const auto named =
      std::find_if(ports.begin(), ports.end(), [](const QJsonValue& v) { return v.toObject()["named"].toBool(); });
  ASSERT_NE(named, ports.end()) << report;
  EXPECT_TRUE(named->toObject()["held_by"].toArray().isEmpty()) << report;
  EXPECT_TRUE(named->toObject()["findings"].toArray().isEmpty()) << report;
  EXPECT_FALSE(properties.has_value()) << "udev keeps no data on a pseudo-terminal";
}

// The keys scripts read stay as they are.
TEST_F(DoctorPty, QxctlDoctorJsonHasItsStableShape) {
  test::TempDir home;
  QProcess p;
  p.start(QXCTL_PATH, {"--home", QString::fromStdString(home.path().string()), "doctor", "--port",
                       QString::fromStdString(slave), "--json"});
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 1) << "a port another program holds is not ready";
  QJsonParseError error{};
  const auto doc = QJsonDocument::fromJson(p.readAllStandardOutput(), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
  const QJsonObject root = doc.object();
  QStringList keys = root.keys();
  keys.sort();
  EXPECT_EQ(keys, (QStringList{"brltty_installed", "brltty_running", "findings", "modem_manager_running", "modem_ready",
                               "ports", "udev_rule", "user"}));
  EXPECT_FALSE(root["modem_ready"].toBool());
  const QJsonArray ports = root["ports"].toArray();
  const auto named = std::find_if(ports.begin(), ports.end(), [this](const QJsonValue& v) {
    return v.toObject()["path"].toString().toStdString() == slave;
  });
  ASSERT_NE(named, ports.end());
  const QJsonObject port = named->toObject();
  QStringList portKeys = port.keys();
  portKeys.sort();
  EXPECT_EQ(portKeys,
            (QStringList{"account_in_group", "brltty_claims", "can_open", "description", "exists", "findings", "group",
                         "held_by", "held_by_complete", "in_group", "looks_like_modem", "manufacturer", "mode",
                         "modem_manager_probes", "named", "owner", "path", "usb_id"}));
  EXPECT_TRUE(port["named"].toBool());
  EXPECT_TRUE(port["can_open"].toBool());
  EXPECT_TRUE(port["usb_id"].isNull());
  EXPECT_EQ(port["held_by"].toArray()[0].toObject()["name"].toString(), "sleep");
  const QJsonObject finding = port["findings"].toArray()[0].toObject();
  EXPECT_EQ(finding["code"].toString(), "held_by_process");
  EXPECT_TRUE(finding["text"].toString().contains("sleep"));
  EXPECT_TRUE(finding["fix"].toString().contains(QString("kill %1").arg(holder.processId())));
  EXPECT_FALSE(std::filesystem::exists(home / "config.ini")) << "the doctor writes nothing";
}

}  // namespace
