/*
 * Turns the doctor's findings into sentences, then into a list of typed lines, and that list into
 * indented plain text. Each sentence goes through say, which takes the language file's text and
 * falls back on the one written here. reportLines is the single source of content and order: the
 * window takes its lines as they are, while reportText only adds spaces by line kind. The
 * functions keep no state; the caller passes the language snapshot in.
 */
#include "doctor/DoctorText.h"

#include "i18n/Format.h"

namespace qx::doctor {
namespace {

using Args = std::vector<i18n::FormatArg>;

// A text of the doctor's section filled with its arguments; the program's own text where
// the file lacks the key or its text does not take these arguments.
std::string say(const i18n::Language::Snapshot& texts, const char* key, const char* builtIn, const Args& args = {}) {
  auto result = i18n::formatChecked(texts.GetStringDef(kDoctorSection, key, builtIn), args);
  if (!result.ok) {
    // The second result is returned unchecked, so a built-in text must itself fit the arguments
    // given at its call.
    result = i18n::formatChecked(builtIn, args);
  }
  return result.text;
}

// Joins the parts that are known, with a colon before the first and commas between the rest, for
// example "ttyACM0: Virtual COM Port, STMicroelectronics, USB 0483:5740". With only the USB id it
// gives "ttyACM0: USB 0483:5740", and with no parts the bare name. A vendor id of 0 means no USB
// device.
std::string portLine(const PortReport& r) {
  std::string line = r.port.name;
  std::string sep = ": ";
  for (const std::string& part :
       {r.port.description, r.port.manufacturer,
        r.port.vendorId != 0 ? "USB " + usbIdText(r.port.vendorId, r.port.productId) : std::string()}) {
    if (!part.empty()) {
      line += sep + part;
      sep = ", ";
    }
  }
  return line;
}

}  // namespace

// Arguments fill the placeholders by position, so their order and types must follow the built-in
// text. A Problem value without a case here would reach the empty result at the end and show as an
// empty problem line with a bare "Fix: ".
FindingText describe(const Finding& f, const i18n::Language::Snapshot& t) {
  switch (f.problem) {
    case Problem::PortMissing:
      return {say(t, "PortMissing", "%s does not exist.", {f.path}),
              say(t, "PortMissingFix", "Check the name, or plug the modem in again.")};
    case Problem::NotInGroup:
      return {say(t, "NotInGroup", "No permission: the port belongs to group %s, and user %s is not in it.",
                  {f.group, f.user}),
              say(t, "NotInGroupFix",
                  "sudo usermod -aG %s %s, then log out and in again (the group counts from the next login).",
                  {f.group, f.user})};
    case Problem::GroupNeedsNewLogin:
      // The user comes first here and the group second, the other way round from NotInGroup.
      return {say(t, "NewLogin", "No permission yet: user %s was added to group %s after this login began.",
                  {f.user, f.group}),
              say(t, "NewLoginFix", "Log out and in again (or start a shell in the group: newgrp %s).", {f.group})};
    case Problem::NoAccess:
      return {say(t, "NoAccess", "No permission: the port (owner %s, group %s, mode %s) is not open to user %s.",
                  {f.owner, f.group, f.mode, f.user}),
              say(t, "NoAccessFix",
                  "Install the udev rule and plug the modem in again, or for now: sudo setfacl -m u:%s:rw %s",
                  {f.user, f.path})};
    case Problem::HeldByProcess:
      return {say(t, "Held", "Another program holds the port open: %s (pid %d).", {f.process, f.pid}),
              say(t, "HeldFix", "Close %s, or end it: kill %d", {f.process, f.pid})};
    case Problem::ModemManagerProbes:
      return {
          say(t, "ModemManagerProbes", "ModemManager is running and sends AT commands into this port when it appears."),
          say(t, "ModemManagerFix", "Install the udev rule, or stop ModemManager: sudo systemctl stop ModemManager")};
    case Problem::ModemManagerWillProbe:
      return {
          say(t, "ModemManagerWillProbe",
              "ModemManager is running and, without the udev rule, will probe the modem's port when it is "
              "plugged in."),
          say(t, "ModemManagerFix", "Install the udev rule, or stop ModemManager: sudo systemctl stop ModemManager")};
    case Problem::BrlttyClaims:
      return {say(t, "BrlttyClaims", "brltty is installed and claims USB device %s: its serial port is taken away.",
                  {f.usbId}),
              say(t, "BrlttyFix", "sudo apt-get remove brltty (unless a braille display is used here)")};
    case Problem::NoPorts:
      return {say(t, "NoPorts", "The system lists no serial port."),
              say(t, "NoPortsFix",
                  "Plug the modem in and check the cable; 'sudo dmesg | tail' shows whether the system saw it "
                  "(ttyACM).")};
    case Problem::NoModemPort:
      return {say(t, "NoModemPort", "No port looks like the modem's (STMicro in its name, or USB id 0483:5740)."),
              say(t, "NoModemPortFix", "Plug the modem in, or name its port: --port DEVICE")};
    case Problem::RuleMissing:
      return {say(t, "RuleMissing",
                  "The udev rule %s is not installed: ModemManager may probe the modem, and only the dialout group "
                  "may open it.",
                  {f.path}),
              say(t, "RuleMissingFix",
                  "Install the qx-configurator package, or copy the rule to /etc/udev/rules.d and run: sudo udevadm "
                  "control --reload")};
  }
  return {};
}

// Builds the report from top to bottom, and the order of the lines carries meaning: a fact or a
// finding belongs to the last port or heading before it. A port's findings must therefore be added
// before the next port starts.
std::vector<ReportLine> reportLines(const Report& report, const i18n::Language::Snapshot& t, Audience audience) {
  using Kind = ReportLine::Kind;
  std::vector<ReportLine> lines;
  const auto addFindings = [&](const std::vector<Finding>& findings) {
    for (const auto& f : findings) {
      FindingText text = describe(f, t);
      // The advice from describe names the --port option, which a window's user does not type, so
      // the window gets a text that points to its own list.
      if (audience == Audience::Window && f.problem == Problem::NoModemPort) {
        text.fix = say(t, "NoModemPortWindowFix", "Plug the modem in, or choose its port below: \"Use this port\"");
      }
      lines.push_back({Kind::Problem, text.text});
      // The advice is already a finished sentence here and goes in as an argument, so a percent
      // sign inside it is not read as a placeholder.
      lines.push_back({Kind::Fix, say(t, "Fix", "Fix: %s", {text.fix})});
    }
  };
  lines.push_back({Kind::Heading, say(t, "Ports", "Serial ports:")});
  for (const auto& r : report.ports) {
    // Only port lines carry the device name in the third field; it stays empty in the others.
    lines.push_back({Kind::Port, portLine(r), r.port.name});
    // A port that does not exist has nothing to tell about access or holders, so only its findings
    // follow the port line.
    if (r.access.exists) {
      lines.push_back({Kind::Fact, r.looksLikeModem ? say(t, "IsModem", "looks like the modem's port")
                                                    : say(t, "NotModem", "not the modem's port")});
      if (r.access.canOpen) {
        lines.push_back({Kind::Fact, say(t, "CanOpen", "this user can open it")});
      } else if (!r.looksLikeModem) {
        lines.push_back({Kind::Fact, say(t, "CannotOpen", "this user cannot open it")});
      }
      for (const auto& holder : r.heldBy) {
        if (!r.looksLikeModem) {
          lines.push_back({Kind::Fact, say(t, "HeldFact", "held open by %s (pid %d)", {holder.name, holder.pid})});
        }
      }
      if (r.looksLikeModem && r.udevDataMissing) {
        lines.push_back({Kind::Fact, say(t, "NoUdevData",
                                         "udev keeps no data on it (is udev running here?); whether ModemManager "
                                         "probes it is judged from the udev rule alone")});
      }
      // The hint matters only while no holder is known: once one is listed, the user already has a
      // program to close.
      if (r.looksLikeModem && !r.heldByComplete && r.heldBy.empty()) {
        lines.push_back({Kind::Fact, say(t, "HoldersHidden",
                                         "programs of other users that may hold it open are seen only by root")});
      }
    }
    addFindings(r.findings);
  }
  lines.push_back({Kind::Heading, say(t, "Machine", "This computer:")});
  lines.push_back({Kind::Fact, report.modemManagerRunning
                                   ? say(t, "ModemManagerRunning", "ModemManager: running")
                                   : say(t, "ModemManagerStopped", "ModemManager: not running")});
  // Running is tested first, so a running brltty is reported as such whatever brlttyInstalled
  // says.
  lines.push_back({Kind::Fact, report.brlttyRunning     ? say(t, "BrlttyRunning", "brltty: installed and running")
                               : report.brlttyInstalled ? say(t, "BrlttyInstalled", "brltty: installed")
                                                        : say(t, "BrlttyAbsent", "brltty: not installed")});
  lines.push_back({Kind::Fact, report.udevRule.empty() ? say(t, "RuleAbsent", "udev rule: not installed")
                                                       : say(t, "RuleFound", "udev rule: %s", {report.udevRule})});
  addFindings(report.findings);
  if (report.findingCount() == 0) {
    lines.push_back({Kind::Fact, say(t, "AllClear", "Nothing stands in the way of the modem's port.")});
  }
  return lines;
}

// Indents by kind: a port stands at 2, its facts and problems at 4, its fixes at 6. Directly under
// a heading, facts and problems stand at 2 and fixes at 4.
std::string reportText(const Report& report, const i18n::Language::Snapshot& texts) {
  std::string out;
  // A port's lines stand under the port, the machine's under their heading.
  std::size_t under = 0;
  for (const auto& line : reportLines(report, texts)) {
    std::size_t indent = under;
    switch (line.kind) {
      case ReportLine::Kind::Heading:
        // Setting under back to 0 ends the last port's block; without it the machine's facts would
        // stand at 4, as if they belonged to that port.
        indent = under = 0;
        break;
      case ReportLine::Kind::Port:
        indent = 2;
        under = 2;
        break;
      case ReportLine::Kind::Fact:
      case ReportLine::Kind::Problem:
        indent += 2;
        break;
      case ReportLine::Kind::Fix:
        indent += 4;
        break;
    }
    out += std::string(indent, ' ') + line.text + "\n";
  }
  return out;
}

std::string linkText(const i18n::Language::Snapshot& texts) {
  return say(texts, "Title", "Why is no modem found?");
}

}  // namespace qx::doctor
