// qxctl doctor: why no modem is found, with the line that fixes each cause.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "doctor/Doctor.h"
#include "doctor/DoctorText.h"
#include "i18n/Language.h"
#include "qtplatform/CommandLine.h"
#include "qtplatform/Environment.h"
#include "qtplatform/QtPortEnumerator.h"
#include "qtplatform/QtSystemProbe.h"

namespace qxctl {
namespace {

using namespace qx;

// Runs the doctor subcommand: it parses the options, has doctor::examine build one report from the
// port enumerator and the system probe, and prints that report as text or JSON. Both forms take
// their wording from the same language snapshot, and the exit status comes from the report, so the
// choice of output never changes it. The JSON path goes from reportJson down to findingsJson, with
// strings converted from UTF-8 on the way into Qt.
QString q(const std::string& text) {
  return QString::fromStdString(text);
}

// Serves both the findings of a single port and those of the whole report, so the two lists have
// the same shape. The code comes from the problem alone, while text and fix depend on the language
// snapshot; a script should therefore match on code. No findings gives an empty array, not null.
QJsonArray findingsJson(const std::vector<doctor::Finding>& findings, const i18n::Language::Snapshot& texts) {
  QJsonArray out;
  for (const auto& f : findings) {
    const auto said = doctor::describe(f, texts);
    out.append(QJsonObject{{"code", doctor::problemCode(f.problem)}, {"text", q(said.text)}, {"fix", q(said.fix)}});
  }
  return out;
}

// The report as one JSON object. Its keys stay as they are: scripts read them.
QJsonObject reportJson(const doctor::Report& r, const i18n::Language::Snapshot& texts) {
  QJsonArray ports;
  for (const auto& p : r.ports) {
    QJsonArray heldBy;
    for (const auto& h : p.heldBy) {
      heldBy.append(QJsonObject{{"pid", h.pid}, {"name", q(h.name)}});
    }
    // An empty id becomes JSON null below, so a reader can tell a port without a USB id from one
    // with an id. Both branches of the conditional are QJsonValue because they need a common type.
    const std::string usb = doctor::usbIdText(p.port.vendorId, p.port.productId);
    ports.append(QJsonObject{
        {"path", q(p.port.name)},
        {"description", q(p.port.description)},
        {"manufacturer", q(p.port.manufacturer)},
        {"usb_id", usb.empty() ? QJsonValue() : QJsonValue(q(usb))},
        {"named", p.named},
        {"looks_like_modem", p.looksLikeModem},
        {"exists", p.access.exists},
        {"can_open", p.access.canOpen},
        {"owner", q(p.access.ownerUser)},
        {"group", q(p.access.ownerGroup)},
        {"mode", QStringLiteral("%1").arg(p.access.mode, 4, 8, QLatin1Char('0'))},
        {"in_group", p.processInGroup},
        {"account_in_group", p.accountInGroup},
        {"held_by", heldBy},
        {"held_by_complete", p.heldByComplete},
        {"modem_manager_probes", p.modemManagerProbes},
        {"brltty_claims", p.brlttyClaims},
        {"findings", findingsJson(p.findings, texts)},
    });
  }
  return QJsonObject{
      {"user", q(r.user)},
      {"ports", ports},
      {"modem_manager_running", r.modemManagerRunning},
      {"brltty_installed", r.brlttyInstalled},
      {"brltty_running", r.brlttyRunning},
      {"udev_rule", r.udevRule.empty() ? QJsonValue() : QJsonValue(q(r.udevRule))},
      {"findings", findingsJson(r.findings, texts)},
      {"modem_ready", r.modemReady()},
  };
}

int runDoctor(const GlobalOptions& global, const std::vector<std::string>& args) {
  qt::CommandLine line("qxctl doctor");
  line.addValue({"port"}, "DEVICE");
  line.addFlag({"json"});
  // Help and a refused line both end here, before any port is listed or the system is probed; help
  // counts as success, a refusal as a usage error.
  switch (line.parse(args)) {
    case qt::CommandLine::Parsed::Run:
      break;
    case qt::CommandLine::Parsed::Help:
      std::fputs(
          "Usage: qxctl doctor [--port DEVICE] [--json]\n"
          "\n"
          "Why no modem is found: every serial port (and DEVICE), whether it looks like the\n"
          "modem's, whether this user may open it (and if not, which group owns it and what to\n"
          "do), which other program holds it open, whether ModemManager would probe it, whether\n"
          "brltty claims it, and whether the udev rule is installed. Each finding comes with the\n"
          "line that fixes it. Opens no port.\n"
          "\n"
          "  --port DEVICE  look at this port too, as the modem's (a pseudo-terminal, say)\n"
          "  --json         one JSON object instead of text\n"
          "\n"
          "Exit status: 0 when the modem's port is there and nothing stands in its way, 1 otherwise.\n",
          stdout);
      return kExitOk;
    case qt::CommandLine::Parsed::Refused:
      return kExitUsage;
  }
  // A device has to be given through --port; as a bare argument it ends the command with the usage
  // status.
  if (!line.atMostArguments(0)) {
    return kExitUsage;
  }
  qt::QtPortEnumerator ports;
  qt::QtSystemProbe system;
  const auto report = doctor::examine(ports, system, line.value("port"));
  // The texts of the window's language file, in English, as every text of qxctl.
  const std::string english = "english";
  // An empty home option is passed as nullopt rather than as an empty path, so programPaths can
  // tell "not given" from a real directory.
  const i18n::Language language(
      qt::programPaths(global.home.empty() ? std::nullopt : std::optional<std::string>(global.home)).languageFile,
      english);
  const auto texts = language.open();
  if (line.isSet("json")) {
    // The byte array from toJson is a temporary that lives until the end of this statement, so
    // constData stays valid for fputs but must not be kept in a variable for later.
    std::fputs(QJsonDocument(reportJson(report, texts)).toJson(QJsonDocument::Indented).constData(), stdout);
  } else {
    std::fputs(doctor::reportText(report, texts).c_str(), stdout);
  }
  // Readiness decides the status, not the number of findings, and it is the same value that the
  // JSON gives as modem_ready.
  return report.modemReady() ? kExitOk : kExitFailure;
}

}  // namespace

// The entry holds the command's name, its summary and its handler. runDoctor has internal linkage,
// so other source files reach it only through this pointer.
std::vector<Command> doctorCommands() {
  return {{"doctor", "tell why no modem is found, and how to fix it", runDoctor}};
}

}  // namespace qxctl
