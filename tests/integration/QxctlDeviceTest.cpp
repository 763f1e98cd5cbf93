// qxctl's device commands end to end against the simulated modem on a pseudo-terminal:
// what each prints and how it exits, with and without the modem's password.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>

#include "PasswordLog.h"
#include "TempDir.h"
#include "base/IniFile.h"
#include "config/FcgFile.h"
#include "link/Commands.h"
#include "link/Frame.h"
#include "sim/FirmwareFile.h"
#include "sim/SimulatedModem.h"
#include "sim/StoredImage.h"

using namespace qx;

namespace {

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

struct QxctlFixture : ::testing::Test {
  test::TempDir dir;
  std::string link = (dir / "modem").string();
  std::unique_ptr<sim::SimulatedModem> modem;

  void startModem(std::optional<std::uint16_t> password = std::nullopt, sim::SimulatorOptions o = {}) {
    o.seed = 3;
    o.modem.diagnosticsPerMinute = 600;
    if (password) {
      sim::setReadPassword(o.image, *password, true);
      sim::sealBlock(o.image.block1, 1);
    }
    modem = sim::SimulatedModem::onPty(std::move(o), link);
    std::string error;
    ASSERT_TRUE(modem->start(error)) << error;
  }
  void TearDown() override {
    if (modem)
      modem->stop();
  }

  Outcome qxctl(QStringList args, const QString& program = QXCTL_PATH, const QString& envPassword = {}) {
    args.prepend(QString::fromStdString((dir / "home").string()));
    args.prepend("--home");
    args << "--port" << QString::fromStdString(link) << "--timeout"
         << "5";
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.remove("QXCTL_PASSWORD");
    if (!envPassword.isEmpty())
      env.insert("QXCTL_PASSWORD", envPassword);
    p.setProcessEnvironment(env);
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitCode(), p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
  }
  std::string fcg(const std::string& name) { return (dir / name).string(); }
};

}  // namespace

TEST_F(QxctlFixture, CommandsWithoutAPasswordPrintWhatTheyFoundAndExitZero) {
  startModem();
  struct Case {
    QStringList args;
    std::string printed;
  } cases[] = {
      {{"identify"}, "QXT402 imei 356938035643809"},
      {{"status"}, "imei:             356938035643809"},
      {{"status", "--json"}, "\"imei\":\"356938035643809\""},
      {{"log", "--seconds", "2"}, " - "},
      {{"read", "-o", QString::fromStdString(fcg("read.fcg"))}, "configuration read into"},
      {{"write", QString::fromStdString(fcg("read.fcg"))}, "configuration written and verified from"},
      {{"write", QString::fromStdString(fcg("read.fcg")), "--no-verify"}, "configuration written from"},
      {{"restart"}, "restart sent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const Outcome r = qxctl(c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(c.printed), std::string::npos) << r.out;
  }
  EXPECT_EQ(std::filesystem::file_size(fcg("read.fcg")), config::kFcgFileSize);
}

// write --dry-run reads the modem and lists what the write would change, as diff names the
// settings (passwords without their values), and writes nothing.
TEST_F(QxctlFixture, WriteDryRunListsTheChangesAndWritesNothing) {
  startModem();
  QProcess defaults;
  defaults.start(QXCTL_PATH, {"--home", QString::fromStdString((dir / "home").string()), "defaults", "-o",
                              QString::fromStdString(fcg("factory.fcg"))});
  ASSERT_TRUE(defaults.waitForFinished(30000));
  ASSERT_EQ(defaults.exitCode(), 0) << defaults.readAllStandardError().toStdString();
  modem->clearReceivedFrames();
  const Outcome listed = qxctl({"write", QString::fromStdString(fcg("factory.fcg")), "--dry-run"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_NE(listed.out.find("CON_ADR1: \"telemetry.example.net:5000\" -> \"address:0\""), std::string::npos)
      << listed.out;
  EXPECT_EQ(listed.out.find("9506"), std::string::npos) << "no password in the list";
  for (const auto& frame : modem->receivedFrames())
    EXPECT_NE(frame.code, 33) << "a dry run wrote a block";

  const Outcome json = qxctl({"write", QString::fromStdString(fcg("factory.fcg")), "--dry-run", "--json"});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  const QJsonObject diff = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
  EXPECT_EQ(diff.value("CON_ADR1").toObject().value("b").toString(), QStringLiteral("address:0"));

  ASSERT_EQ(qxctl({"read", "-o", QString::fromStdString(fcg("held.fcg"))}).exitCode, 0);
  const Outcome same = qxctl({"write", QString::fromStdString(fcg("held.fcg")), "--dry-run"});
  EXPECT_EQ(same.exitCode, 0) << same.err;
  EXPECT_NE(same.out.find("already holds this configuration"), std::string::npos) << same.out;
}

// A command ends with the modem quiet: the status poll that falls due after a transfer does
// not go out as the program exits, where the modem's long reply would hold up the next
// command on the port.
TEST_F(QxctlFixture, AReadLeavesNoStatusRequestBehind) {
  sim::SimulatorOptions o;
  o.faults.baud = 19200;  // a read outlasts the poll's period, so the poll is due as it ends
  startModem(std::nullopt, std::move(o));
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    modem->clearReceivedFrames();
    const Outcome r = qxctl({"read", "-o", QString::fromStdString(fcg("read.fcg"))});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Whatever the program sent before it exited has reached the modem by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto frames = modem->receivedFrames();
    const auto lastBlock = std::find_if(frames.rbegin(), frames.rend(), [](const auto& f) { return f.code == 32; });
    ASSERT_NE(lastBlock, frames.rend());
    for (auto it = frames.rbegin(); it != lastBlock; ++it)
      EXPECT_NE(it->code, 34) << "a status request after the read";
  }
}

// A modem may store baud rates that the lists do not offer (0 from the factory): both sides
// then decode to the same list item, and only the stored numbers show what a write changes.
TEST_F(QxctlFixture, DryRunAndDiffNameBaudRatesTheListsLackAsStored) {
  sim::SimulatorOptions o;
  o.image = sim::defaultImage();
  const auto storeRate = [&o](std::size_t at, std::uint32_t rate) {
    for (std::size_t i = 0; i < 4; ++i)
      o.image.block1[at + i] = static_cast<std::uint8_t>((rate >> (8 * i)) & 0xFFU);
  };
  storeRate(206, 0);     // RS232
  storeRate(212, 1200);  // RS485
  sim::sealBlock(o.image.block1, 1);
  startModem(std::nullopt, std::move(o));
  const QString home = QString::fromStdString((dir / "home").string());
  QProcess defaults;
  defaults.start(QXCTL_PATH, {"--home", home, "defaults", "-o", QString::fromStdString(fcg("factory.fcg"))});
  ASSERT_TRUE(defaults.waitForFinished(30000));
  ASSERT_EQ(defaults.exitCode(), 0) << defaults.readAllStandardError().toStdString();
  ASSERT_EQ(qxctl({"read", "-o", QString::fromStdString(fcg("held.fcg"))}).exitCode, 0);

  const Outcome listed = qxctl({"write", QString::fromStdString(fcg("factory.fcg")), "--dry-run"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_NE(listed.out.find("RS232BAUD: 0 -> 115200 (baud rates as stored)"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("RS485BAUD: 1200 -> 9600 (baud rates as stored)"), std::string::npos) << listed.out;

  const Outcome json = qxctl({"write", QString::fromStdString(fcg("factory.fcg")), "--dry-run", "--json"});
  const QJsonObject rate =
      QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object().value("RS232BAUD").toObject();
  EXPECT_EQ(rate.value("a_stored").toInteger(), 0);
  EXPECT_EQ(rate.value("b_stored").toInteger(), 115200);
  EXPECT_EQ(rate.value("a"), rate.value("b")) << "the list shows the same item for both";

  // Two files compare the same way, and a file holding the same rates as the modem differs in nothing.
  QProcess diff;
  diff.start(QXCTL_PATH, {"--home", home, "diff", QString::fromStdString(fcg("held.fcg")),
                          QString::fromStdString(fcg("factory.fcg"))});
  ASSERT_TRUE(diff.waitForFinished(30000));
  const std::string diffOut = diff.readAllStandardOutput().toStdString();
  EXPECT_EQ(diff.exitCode(), 1) << diffOut;
  EXPECT_NE(diffOut.find("RS485BAUD: 1200 -> 9600 (baud rates as stored)"), std::string::npos) << diffOut;
  const Outcome same = qxctl({"write", QString::fromStdString(fcg("held.fcg")), "--dry-run"});
  EXPECT_NE(same.out.find("already holds this configuration"), std::string::npos) << same.out;
}

// Scripts read status --json a line at a time: one compact object, the same keys every
// time, numbers as JSON numbers (supply and inputs to two decimals), connections as booleans.
TEST_F(QxctlFixture, StatusJsonIsOneObjectOnOneLineWithNumbersAsNumbers) {
  startModem();
  const Outcome r = qxctl({"status", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
  ASSERT_TRUE(doc.isObject()) << error.errorString().toStdString() << "\n" << r.out;
  const QJsonObject status = doc.object();
  EXPECT_EQ(status.keys(),
            (QStringList{"connections", "current_sim", "device_id", "firmware", "gprs_registration", "gsm_registration",
                         "imei", "input1", "input2", "network_time", "operating_time_s", "port", "signal_quality",
                         "supply_v", "temperature_c", "type"}));
  for (const char* key : {"port", "imei", "type", "firmware", "network_time"}) {
    EXPECT_TRUE(status.value(key).isString()) << key;
  }
  const auto twoDecimals = [](const QJsonValue& v) {
    return v.isDouble() && std::abs(v.toDouble() * 100 - std::round(v.toDouble() * 100)) < 1e-6;
  };
  for (const char* key : {"device_id", "gsm_registration", "gprs_registration", "signal_quality", "operating_time_s",
                          "temperature_c", "current_sim"}) {
    EXPECT_TRUE(status.value(key).isDouble()) << key;
  }
  EXPECT_TRUE(twoDecimals(status.value("supply_v"))) << r.out;
  EXPECT_GT(status.value("supply_v").toDouble(), 0.0);
  for (const char* key : {"input1", "input2"}) {
    EXPECT_TRUE(status.value(key).toObject().value("kind").isDouble()) << key;
    EXPECT_TRUE(twoDecimals(status.value(key).toObject().value("value"))) << key;
  }
  const QJsonArray connections = status.value("connections").toArray();
  ASSERT_EQ(connections.size(), 3);
  for (const auto& c : connections)
    EXPECT_TRUE(c.isBool());
  EXPECT_EQ(status.value("imei").toString(), "356938035643809");
}

TEST_F(QxctlFixture, ThePasswordComesFromTheOptionOrTheEnvironmentAndAWrongOneFails) {
  startModem(4321);
  struct Case {
    const char* what;
    QStringList extra;
    QString environment;
    int exitCode;
    std::string said;
  } cases[] = {
      {"no password", {}, {}, 1, "pass it with --password N"},
      {"a wrong password", {"--password", "1111"}, {}, 1, "refused the password"},
      {"the option", {"--password", "4321"}, {}, 0, ""},
      {"the environment", {}, "4321", 0, ""},
      {"the option wins over the environment", {"--password", "4321"}, "9", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QStringList args{"read", "-o", QString::fromStdString(fcg("p.fcg"))};
    args << c.extra;
    const Outcome r = qxctl(args, QXCTL_PATH, c.environment);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    if (c.exitCode != 0) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line";
      EXPECT_EQ(r.err.rfind("qxctl read: ", 0), 0U) << "named by its command: " << r.err;
    }
  }
}

// The link options (--port, --timeout, --password) stand before the command as after it;
// given on both sides, the later counts. A command that takes none refuses them either way.
TEST_F(QxctlFixture, LinkOptionsStandBeforeOrAfterTheCommand) {
  startModem(4321);
  const QString port = QString::fromStdString(link);
  const QString saved = QString::fromStdString(fcg("saved.fcg"));
  struct Case {
    const char* what;
    QStringList args;
    int exitCode;
    std::string said;
  } cases[] = {
      {"port before", {"--port", port, "identify"}, 0, "QXT402 imei 356938035643809"},
      {"port after", {"identify", "--port", port}, 0, "QXT402 imei 356938035643809"},
      {"the later port counts", {"--port", "/nonexistent", "identify", "--port", port}, 0, "QXT402 imei"},
      {"the later port counts, a missing one",
       {"--port", port, "identify", "--port", "/nonexistent"},
       1,
       "qxctl identify: no serial port /nonexistent"},
      // Refused first: once the modem took the right password, it asks for none until it restarts.
      {"password before, port after",
       {"--password", "1111", "read", "-o", saved, "--port", port},
       1,
       "refused the password"},
      {"all three before",
       {"--port", port, "--timeout", "5", "--password", "4321", "read", "-o", saved},
       0,
       "configuration read into"},
      {"a bad timeout before",
       {"--timeout", "0", "--port", port, "status"},
       2,
       "--timeout needs a number of seconds above 0"},
      {"a file command takes no port", {"--port", port, "show", saved}, 2, "qxctl show: unknown option '--port'"},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.remove("QXCTL_PASSWORD");
    p.setProcessEnvironment(env);
    // A home of its own: no password a case before stored in config.ini.
    const auto home = dir / ("home" + std::to_string(++run));
    p.start(QXCTL_PATH, QStringList{"--home", QString::fromStdString(home.string())} + c.args);
    ASSERT_TRUE(p.waitForFinished(30000));
    const std::string out = p.readAllStandardOutput().toStdString();
    const std::string err = p.readAllStandardError().toStdString();
    EXPECT_EQ(p.exitCode(), c.exitCode) << out << err;
    EXPECT_NE((c.exitCode == 0 ? out : err).find(c.said), std::string::npos) << out << err;
  }
}

// ports and identify for scripts: one JSON object on one line each.
TEST_F(QxctlFixture, PortsAndIdentifyGiveJson) {
  startModem();
  const Outcome ports = qxctl({"ports", "--json"});
  ASSERT_EQ(ports.exitCode, 0) << ports.err;
  ASSERT_EQ(std::count(ports.out.begin(), ports.out.end(), '\n'), 1) << ports.out;
  const QJsonObject list = QJsonDocument::fromJson(QByteArray::fromStdString(ports.out)).object();
  EXPECT_EQ(list.value("modem").toString().toStdString(), link) << ports.out;
  const QJsonArray all = list.value("ports").toArray();
  const auto named = std::find_if(all.begin(), all.end(), [this](const QJsonValue& v) {
    return v.toObject().value("path").toString().toStdString() == link;
  });
  ASSERT_NE(named, all.end()) << ports.out;
  QStringList keys = named->toObject().keys();
  EXPECT_EQ(keys, (QStringList{"description", "manufacturer", "modem", "path", "usb_id"}));
  EXPECT_TRUE(named->toObject().value("modem").toBool());
  EXPECT_TRUE(named->toObject().value("usb_id").isNull()) << "a pseudo-terminal is no USB device";
  for (const auto& p : all) {
    if (p.toObject().value("path").toString().toStdString() != link) {
      EXPECT_FALSE(p.toObject().value("modem").toBool()) << ports.out;
    }
  }

  const Outcome identity = qxctl({"identify", "--json"});
  ASSERT_EQ(identity.exitCode, 0) << identity.err;
  ASSERT_EQ(std::count(identity.out.begin(), identity.out.end(), '\n'), 1) << identity.out;
  const QJsonObject modemJson = QJsonDocument::fromJson(QByteArray::fromStdString(identity.out)).object();
  EXPECT_EQ(modemJson.value("port").toString().toStdString(), link);
  EXPECT_EQ(modemJson.value("type").toString(), QStringLiteral("QXT402"));
  EXPECT_EQ(modemJson.value("device_type").toInt(), 10);
  EXPECT_EQ(modemJson.value("imei").toString(), QStringLiteral("356938035643809"));
  EXPECT_EQ(modemJson.value("firmware").toString(), QStringLiteral("2.0004.0012.01"));
}

// Flashing into a log (stderr no terminal) shows its progress a line at every tenth;
// --progress chooses, none shows nothing, and a mode it does not know is refused.
TEST_F(QxctlFixture, FlashProgressIsALineEveryTenthWhenStderrIsNoTerminal) {
  sim::SimulatorOptions o;
  o.modem.restartTime = std::chrono::milliseconds(300);
  startModem(std::nullopt, o);
  sim::FirmwareRecipe recipe;
  recipe.imageSize = 30000;
  recipe.version = 6;
  const auto bytes = sim::makeFirmwareFile(recipe);
  dir.write("fw.bin", std::string(bytes.begin(), bytes.end()));
  const QString firmware = QString::fromStdString((dir / "fw.bin").string());

  const Outcome plain = qxctl({"flash", firmware});
  ASSERT_EQ(plain.exitCode, 0) << plain.out << plain.err;
  EXPECT_EQ(plain.err.find('\r'), std::string::npos) << "no bar redrawn in place";
  std::string tenths;
  for (int percent = 0; percent <= 100; percent += 10)
    tenths += "flashing: " + std::to_string(percent) + " %\n";
  EXPECT_EQ(plain.err, tenths);

  const Outcome none = qxctl({"flash", firmware, "--progress", "none"});
  EXPECT_EQ(none.exitCode, 0) << none.err;
  EXPECT_EQ(none.err, "");
  const Outcome bar = qxctl({"flash", firmware, "--progress", "bar"});
  EXPECT_EQ(bar.exitCode, 0) << bar.err;
  EXPECT_NE(bar.err.find("\rflashing   [##############################] 100 %"), std::string::npos) << bar.err;
  const Outcome unknown = qxctl({"flash", firmware, "--progress", "fancy"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("--progress needs bar, plain or none"), std::string::npos) << unknown.err;
}

// qxctl decides by the exchange's results: a language file whose texts differ from the
// shipped one changes nothing in what it does or how it exits.
TEST_F(QxctlFixture, ReadExitsAsBeforeWhateverTheLanguageFileSays) {
  startModem();
  const auto copy = dir / "bin" / "qxctl";
  std::filesystem::create_directories(copy.parent_path());
  std::filesystem::copy_file(QXCTL_PATH, copy);
  ASSERT_TRUE(base::writeFileAtomically(dir / "bin" / "lang_qx40.lng",
                                        "[Messages]\r\nM2=Lire\r\nM4=Pas de reponse\r\nM6=Lu\r\nM7=Ecrit\r\n"));
  const Outcome r = qxctl({"read", "-o", QString::fromStdString(fcg("l.fcg"))}, QString::fromStdString(copy.string()));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(std::filesystem::file_size(fcg("l.fcg")), config::kFcgFileSize);
}

// qxctl flash: the file checked before the modem is touched; the whole procedure through
// the bootloader to the modem running the new version (exit 0 only then); a flash that
// breaks off says so, and that the modem waits in its bootloader for the next one.
TEST_F(QxctlFixture, FlashWritesTheFileAndOnlyAFinishedFlashSucceeds) {
  sim::SimulatorOptions o;
  o.seed = 3;
  o.modem.restartTime = std::chrono::milliseconds(300);
  o.unplugAfterFrames = 12;  // the identification, the polls, the restart ..., then within the image
  o.replugDelay = std::chrono::milliseconds(5500);  // longer than the bootloader's 5 s per block
  startModem(std::nullopt, o);
  sim::FirmwareRecipe recipe;
  recipe.imageSize = 40000;
  recipe.version = 7;
  recipe.build = {2026, 3, 4};
  const auto bytes = sim::makeFirmwareFile(recipe);
  dir.write("fw.bin", std::string(bytes.begin(), bytes.end()));
  dir.write("junk.bin", "not firmware");
  const QString firmware = QString::fromStdString((dir / "fw.bin").string());

  const auto info = qxctl({"fwinfo", firmware});
  EXPECT_EQ(info.exitCode, 0);
  EXPECT_EQ(info.out, "Firmware version: 7\nHardware version: QXT402\nFirmware size: 40512 byte(s)\nFirmware CRC: 0x" +
                          QString::asprintf("%.4X", sim::crc32(std::span(bytes).subspan(512))).toStdString() +
                          "\nFirmware build: 2026.0003.04\nImage check: size and CRC-32 match the header\n");
  const auto junk = qxctl({"fwinfo", QString::fromStdString((dir / "junk.bin").string())});
  EXPECT_EQ(junk.exitCode, 1);
  EXPECT_NE(junk.err.find("not a firmware file"), std::string::npos) << junk.err;
  EXPECT_EQ(std::count(junk.err.begin(), junk.err.end(), '\n'), 1);

  // A damaged file is refused whole, before the modem is touched, whatever is wrong with it.
  auto withCrc = bytes;
  withCrc[12] ^= 0x01;
  auto flipped = bytes;
  flipped[512 + 20000] ^= 0x08;
  auto sizeZero = bytes;
  std::fill(sizeZero.begin() + 8, sizeZero.begin() + 12, std::uint8_t{0});
  auto extra = bytes;
  extra.push_back(0);
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
    const char* said;
  } damaged[] = {
      {"crc.bin", withCrc, "CRC-32"},
      {"flipped.bin", flipped, "CRC-32"},
      {"size0.bin", sizeZero, "announces 512 bytes, the file holds 40512"},
      {"short.bin", {bytes.begin(), bytes.end() - 1}, "announces 40512 bytes, the file holds 40511"},
      {"extra.bin", extra, "announces 40512 bytes, the file holds 40513"},
  };
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.name);
    dir.write(d.name, std::string(d.file.begin(), d.file.end()));
    const QString path = QString::fromStdString((dir / d.name).string());
    const auto shown = qxctl({"fwinfo", path});
    EXPECT_EQ(shown.exitCode, 1);
    EXPECT_NE(shown.err.find("is damaged: "), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find(d.said), std::string::npos) << shown.err;
    const auto refused = qxctl({"flash", path});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("nothing was sent"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
  }
  EXPECT_TRUE(modem->flashedFirmware().empty());
  EXPECT_TRUE(modem->receivedFrames().empty()) << "no command reached the modem";

  // The modem is unplugged in the middle of the image and stays away.
  const auto broken = qxctl({"flash", firmware});
  EXPECT_EQ(broken.exitCode, 1) << broken.out << broken.err;
  EXPECT_NE(broken.err.find("stays in its bootloader and can be flashed again"), std::string::npos) << broken.err;
  EXPECT_EQ(broken.out.find("runs the new firmware"), std::string::npos);
  EXPECT_TRUE(modem->flashedFirmware().empty());

  // Found again in its bootloader once it is back: the second flash goes through.
  for (int i = 0; i < 100 && !modem->plugged(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto flashed = qxctl({"flash", firmware});
  EXPECT_EQ(flashed.exitCode, 0) << flashed.out << flashed.err;
  EXPECT_NE(flashed.out.find("the modem runs the new firmware 7.2026.0003.04"), std::string::npos) << flashed.out;
  EXPECT_EQ(modem->flashedFirmware(), bytes);
  EXPECT_NE(qxctl({"identify"}).out.find("firmware 7.2026.0003.04"), std::string::npos);
}

// A port another program holds (here `qxctl status --watch`) is refused by the system as a
// port the user may not open; qxctl names the program instead of the dialout advice.
TEST_F(QxctlFixture, APortInUseNamesTheProgramThatHoldsIt) {
  startModem();
  QProcess holder;
  holder.setReadChannel(QProcess::StandardOutput);
  holder.start(QXCTL_PATH, {"--home", QString::fromStdString((dir / "home").string()), "status", "--watch", "--port",
                            QString::fromStdString(link), "--timeout", "5"});
  ASSERT_TRUE(holder.waitForReadyRead(10000)) << "the holder never reached the modem";
  const auto pid = holder.processId();
  const Outcome r = qxctl({"status"});
  holder.kill();
  holder.waitForFinished();
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.err.find(link + " is in use by qxctl (pid " + std::to_string(pid) + ")"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("dialout"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// qxctl --listen: the modem dials in over TCP (as over GPRS, with a round-trip delay and
// replies in pieces) and every command runs over that connection as over a serial port:
// the configuration read and written back byte for byte, and a firmware file sent in
// remote blocks that the modem assembles and then runs.
TEST_F(QxctlFixture, ListenLetsTheModemDialInAndCommandsRunOverItsConnection) {
  sim::SimulatorOptions o;
  o.seed = 5;
  o.faults.latency = std::chrono::milliseconds(50);
  o.faults.chunk = true;
  o.modem.restartTime = std::chrono::milliseconds(200);
  o.replugDelay = std::chrono::milliseconds(200);
  // The modem asks for its configuration password, which the event log must not give away.
  sim::setReadPassword(o.image, 4321, true);
  sim::sealBlock(o.image.block1, 1);
  const int port = 12600 + static_cast<int>(::getpid() % 300);
  modem = sim::SimulatedModem::overTcp(std::move(o), "127.0.0.1", std::to_string(port));
  std::string error;
  ASSERT_TRUE(modem->start(error)) << error;
  const auto listen = [&](QStringList args) {
    args = QStringList{"--home",           QString::fromStdString((dir / "home").string()),
                       "--listen",         QString::number(port),
                       "--accept-timeout", "20"} +
           args;
    QProcess p;
    p.start(QXCTL_PATH, args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return Outcome{p.exitCode(), p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
  };
  const auto logText = [&] {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "home" / "Log"))
      text += base::readFileBytes(entry.path(), 1U << 24).bytes;
    return text;
  };
  // The frames are logged with --trace only: the read with it, the write without.
  const auto read = listen({"--trace", "read", "-o", QString::fromStdString(fcg("remote.fcg")), "--password", "4321"});
  ASSERT_EQ(read.exitCode, 0) << read.err;
  const std::string traced = logText();
  const auto written = listen({"write", QString::fromStdString(fcg("remote.fcg")), "--password", "4321"});
  EXPECT_EQ(written.exitCode, 0) << written.err;
  const std::string log = logText();
  EXPECT_GT(log.size(), traced.size()) << "the write's connection is logged";
  EXPECT_EQ(log.find("данные: ", traced.size()), std::string::npos) << "no frame without --trace\n" << log;
  // The session's log: the password's frame is there by its head, and trying every
  // password against every line finds none (its CRC is not logged).
  EXPECT_NE(log.find("AA25 (secret omitted)"), std::string::npos) << log.substr(0, 2000);
  EXPECT_EQ(test::passwordsFoundInLog(log), std::vector<std::uint16_t>{}) << "the log gives a password away";

  sim::FirmwareRecipe recipe;
  recipe.imageSize = 3000;
  recipe.version = 9;
  const auto bytes = sim::makeFirmwareFile(recipe);
  dir.write("fw.bin", std::string(bytes.begin(), bytes.end()));
  const auto flashed = listen({"flash", QString::fromStdString((dir / "fw.bin").string())});
  EXPECT_EQ(flashed.exitCode, 0) << flashed.err;
  EXPECT_EQ(modem->flashedFirmware(), bytes);
  const auto identified = listen({"identify"});
  EXPECT_NE(identified.out.find("firmware 9.2026.0001.01"), std::string::npos) << identified.out << identified.err;
  EXPECT_NE(identified.out.find("127.0.0.1"), std::string::npos);

  // Transparent mode over the same connection; the rate is kept within its bounds.
  const auto transparent = listen({"transparent", "--port-index", "2", "--baud", "500000"});
  EXPECT_EQ(transparent.exitCode, 0) << transparent.err;
  EXPECT_EQ(transparent.out, "transparent mode on: port 2 at 115200 baud\n");

  // Both ways to the modem at once is a usage error.
  const auto both = listen({"identify", "--port", "/dev/null"});
  EXPECT_EQ(both.exitCode, 2);
}

// The server listens on the internet: a second peer that connects while the modem is being
// read and sends it forged configuration replies is never heard, and the file holds what the
// modem holds. A modem whose connection drops in the middle of a read ends the command with
// one line and no file.
TEST_F(QxctlFixture, ListenHearsOnlyTheModemAndADropMidReadLeavesNoFile) {
  sim::SimulatorOptions o;
  o.seed = 7;
  o.faults.latency = std::chrono::milliseconds(200);
  o.image = sim::defaultImage();
  for (std::size_t i = 200; i < 260; ++i)
    o.image.block1[i] = static_cast<std::uint8_t>(i * 7);
  sim::sealBlock(o.image.block1, 1);
  const config::ConfigImage held = o.image;
  const int port = 12900 + static_cast<int>(::getpid() % 300);
  const auto startQxctl = [&](QProcess& p, QStringList args) {
    p.start(QXCTL_PATH, QStringList{"--home", QString::fromStdString((dir / "home").string()), "--listen",
                                    QString::number(port), "--accept-timeout", "20"} +
                            args + QStringList{"--timeout", "3"});
    ASSERT_TRUE(p.waitForStarted());
  };

  modem = sim::SimulatedModem::overTcp(o, "127.0.0.1", std::to_string(port));
  std::string error;
  ASSERT_TRUE(modem->start(error)) << error;
  QProcess reader;
  startQxctl(reader, {"read", "-o", QString::fromStdString(fcg("heard.fcg"))});
  for (int i = 0; i < 200 && !modem->plugged(); ++i)
    QThread::msleep(50);
  ASSERT_TRUE(modem->plugged());

  // The forgery: both blocks of another, properly sealed configuration, again and again.
  config::ConfigImage forged = sim::defaultImage();
  forged.block1.fill(0x11);
  forged.block2.fill(0x22);
  sim::sealBlock(forged.block1, 1);
  sim::sealBlock(forged.block2, 2);
  QByteArray forgery;
  for (std::uint8_t index = 0; index < 2; ++index) {
    const config::Block& block = index == 0 ? forged.block1 : forged.block2;
    std::vector<std::uint8_t> data{0, index, static_cast<std::uint8_t>(config::kBlockSize & 0xFFU),
                                   static_cast<std::uint8_t>(config::kBlockSize >> 8)};
    data.insert(data.end(), block.begin(), block.end());
    std::array<std::uint8_t, link::kFrameBufferSize> out{};
    const std::size_t n = link::encodeReplyFrame(link::kCmdReadBlock, data, out);
    forgery.append(reinterpret_cast<const char*>(out.data()), static_cast<qsizetype>(n));
  }
  QTcpSocket intruder;
  intruder.connectToHost("127.0.0.1", static_cast<quint16>(port));
  ASSERT_TRUE(intruder.waitForConnected(5000));
  while (!reader.waitForFinished(100)) {
    if (intruder.state() == QAbstractSocket::ConnectedState) {
      intruder.write(forgery);
      intruder.waitForBytesWritten(100);
    }
  }
  ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
  const auto expected = config::encodeFcg(held);
  EXPECT_EQ(dir.read("heard.fcg"), std::string(expected.begin(), expected.end()));
  modem->stop();

  // Gone after the identification and one more frame, back only long after the time-out
  // (so it dials once the server listens).
  o.unplugAfterFrames = 2;
  o.replugDelay = std::chrono::seconds(60);
  QProcess dropped;
  const auto lost = fcg("lost.fcg");
  dropped.setReadChannel(QProcess::StandardError);
  dropped.start(QXCTL_PATH, QStringList{"--home", QString::fromStdString((dir / "home").string()), "--listen",
                                        QString::number(port + 1), "--accept-timeout", "20", "read", "-o",
                                        QString::fromStdString(lost), "--timeout", "3"});
  ASSERT_TRUE(dropped.waitForReadyRead(10000));
  const auto waiting = dropped.readLine().toStdString();
  EXPECT_NE(waiting.find("waiting for the modem"), std::string::npos) << waiting;
  modem = sim::SimulatedModem::overTcp(o, "127.0.0.1", std::to_string(port + 1));
  ASSERT_TRUE(modem->start(error)) << error;
  ASSERT_TRUE(dropped.waitForFinished(60000));
  EXPECT_EQ(dropped.exitCode(), 1);
  EXPECT_FALSE(std::filesystem::exists(lost));
  const auto said = dropped.readAllStandardError().toStdString();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

// The server listens on the internet, so the first peer may be anyone: one that sends junk
// and stays, one that connects and leaves at once. Neither takes the modem's place nor stops
// the server, and the modem that dials in after them is served.
TEST_F(QxctlFixture, ListenServesTheModemThatDialsInAfterStrayPeers) {
  const int port = 13600 + static_cast<int>(::getpid() % 300);
  QProcess identify;
  identify.setReadChannel(QProcess::StandardError);
  identify.start(QXCTL_PATH, {"--home", QString::fromStdString((dir / "home").string()), "--listen",
                              QString::number(port), "--accept-timeout", "30", "identify"});
  ASSERT_TRUE(identify.waitForReadyRead(10000));
  const auto waiting = identify.readLine().toStdString();
  ASSERT_NE(waiting.find("waiting for the modem"), std::string::npos) << waiting;

  QTcpSocket junk;
  junk.connectToHost("127.0.0.1", static_cast<quint16>(port));
  ASSERT_TRUE(junk.waitForConnected(5000));
  junk.write("GET / HTTP/1.0\r\n\r\n");
  junk.waitForBytesWritten(1000);
  QTcpSocket passing;
  passing.connectToHost("127.0.0.1", static_cast<quint16>(port));
  ASSERT_TRUE(passing.waitForConnected(5000));
  QThread::msleep(300);
  passing.disconnectFromHost();
  QThread::msleep(1500);

  sim::SimulatorOptions o;
  o.seed = 11;
  o.faults.latency = std::chrono::milliseconds(50);
  modem = sim::SimulatedModem::overTcp(o, "127.0.0.1", std::to_string(port));
  std::string error;
  ASSERT_TRUE(modem->start(error)) << error;
  ASSERT_TRUE(identify.waitForFinished(30000));
  EXPECT_EQ(identify.exitCode(), 0) << identify.readAllStandardError().toStdString();
  EXPECT_NE(identify.readAllStandardOutput().toStdString().find("356938035643809"), std::string::npos);
}

// A config.ini [Remote] Allow entry that is no address keeps the server closed, and qxctl
// names that entry rather than a port in use.
TEST_F(QxctlFixture, ListenNamesABadAllowEntry) {
  std::filesystem::create_directories(dir / "home");
  dir.write("home/config.ini", "[Remote]\r\nAllow=10.0.0.0/8, 10.0.0.300\r\n");
  QProcess p;
  p.start(QXCTL_PATH, {"--home", QString::fromStdString((dir / "home").string()), "--listen", "13999",
                       "--accept-timeout", "5", "identify"});
  ASSERT_TRUE(p.waitForFinished(20000));
  const auto err = p.readAllStandardError().toStdString();
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_NE(err.find("Allow: '10.0.0.300'"), std::string::npos) << err;
  EXPECT_EQ(err.find("in use"), std::string::npos) << err;
}
