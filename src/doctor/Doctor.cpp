/*
 * Examines the serial ports and the system around them and reports what would keep the user from
 * reaching the modem. examine() first collects the facts that hold for the whole machine, then
 * builds a PortReport for each port, and last adds the findings that belong to no single port.
 * Those last ones depend on whether a modem port was seen, so they must follow the port loop.
 * modemReady(), findingCount() and problemCode() then read the finished report without asking the
 * system again.
 */
#include "doctor/Doctor.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "link/PortSearch.h"

namespace qx::doctor {
namespace {

// The rules brltty brings: they hand USB serial adapters that braille displays also use
// over to brltty, and the adapter's serial port disappears.
constexpr const char* kBrlttyRules[] = {"/usr/lib/udev/rules.d/85-brltty.rules", "/lib/udev/rules.d/85-brltty.rules",
                                        "/etc/udev/rules.d/85-brltty.rules"};
// A brltty program in one of these places counts as installed even when it is not running and no
// rules file could be read.
constexpr const char* kBrlttyPrograms[] = {"/usr/bin/brltty", "/bin/brltty", "/usr/sbin/brltty", "/sbin/brltty"};
constexpr std::size_t kRulesReadLimit = 1 << 20;

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::string lower(std::string_view text) {
  std::string s(text);
  // Taken as unsigned char because std::tolower is undefined for negative values other than EOF.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string modeText(unsigned mode) {
  char buf[16];
  // The mask keeps the permission bits and drops the file type: a character device with mode
  // 020660 prints as 0660.
  std::snprintf(buf, sizeof buf, "%04o", mode & 07777U);
  return buf;
}

bool looksLikeModem(const platform::PortInfo& port) {
  // Either sign is enough: the model's mark in the port's texts, or both USB ids together.
  return config::qxt402().marksPort(port) || (port.vendorId == kModemVendorId && port.productId == kModemProductId);
}

// Why this user may not open the port, as precisely as the groups tell.
Finding accessFinding(const PortReport& r, const std::string& user) {
  const auto& a = r.access;
  // Starts from the general answer, which stays unless the group offers a way in.
  Finding f{Problem::NoAccess};
  f.path = r.port.name;
  f.user = user;
  f.group = a.ownerGroup;
  f.owner = a.ownerUser;
  f.mode = modeText(a.mode);
  // Joining the group helps only where the group may read and write, and a user is never
  // told to join root's group.
  const bool groupGrants = (a.mode & 060U) == 060U && !a.ownerGroup.empty() && a.ownerGroup != "root";
  // When the process already has the group and still cannot open the port, NoAccess stays, as
  // joining would change nothing. Mode 0640 also ends there, because the group may read but not
  // write. If the account has the group and the process does not, the membership is newer than the
  // login session.
  if (groupGrants && !r.processInGroup) {
    f.problem = r.accountInGroup ? Problem::GroupNeedsNewLogin : Problem::NotInGroup;
  }
  return f;
}

}  // namespace

std::string usbIdText(std::uint16_t vendorId, std::uint16_t productId) {
  // Both ids zero means that the port has no USB identity, and the text is empty.
  if (vendorId == 0 && productId == 0) {
    return {};
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04x:%04x", vendorId, productId);
  return buf;
}

bool brlttyRulesClaim(std::string_view rules, std::uint16_t vendorId, std::uint16_t productId) {
  // Without a vendor id there is nothing to match, so a port that is not USB is not claimed.
  if (vendorId == 0) {
    return false;
  }
  // The rules are put in lower case once, so the patterns below must be in lower case too:
  // ATTRS{idVendor} is searched as attrs{idvendor}.
  const std::string text = lower(rules);
  char id[16];
  // The forms its rules have had: a comment per device, the kernel's PRODUCT variable
  // (hexadecimal without leading zeros), and the attributes.
  std::snprintf(id, sizeof id, "%04x:%04x", vendorId, productId);
  if (text.find(std::string("device: ") + id) != std::string::npos) {
    return true;
  }
  char product[32];
  // For 0483:5740 this gives =="483/5740/. The closing slash keeps a longer product id with the
  // same beginning from matching.
  std::snprintf(product, sizeof product, "==\"%x/%x/", vendorId, productId);
  if (text.find(product) != std::string::npos) {
    return true;
  }
  char attrs[96];
  std::snprintf(attrs, sizeof attrs, "attrs{idvendor}==\"%04x\", attrs{idproduct}==\"%04x\"", vendorId, productId);
  return text.find(attrs) != std::string::npos;
}

Report examine(platform::PortEnumerator& ports, platform::SystemProbe& system, const std::string& explicitPort) {
  Report report;
  report.user = system.userName();
  report.modemManagerRunning = system.processRunning("ModemManager");
  report.brlttyRunning = system.processRunning("brltty");
  for (const char* folder : kUdevRuleFolders) {
    const std::string path = std::string(folder) + "/" + kUdevRuleName;
    // The folders are searched in their listed order and the first hit is reported.
    if (system.fileExists(path)) {
      report.udevRule = path;
      break;
    }
  }
  std::optional<std::string> brlttyRules;
  for (const char* path : kBrlttyRules) {
    // The assignment is intended: the loop stops at the first rules file that can be read, and
    // brlttyRules stays empty if none can.
    if ((brlttyRules = system.readTextFile(path, kRulesReadLimit))) {
      break;
    }
  }
  report.brlttyInstalled = report.brlttyRunning || brlttyRules.has_value() ||
                           std::any_of(std::begin(kBrlttyPrograms), std::end(kBrlttyPrograms),
                                       [&system](const char* p) { return system.fileExists(p); });

  std::vector<platform::PortInfo> listed = ports.ports();
  // A port named by the user is examined even if the enumeration does not list it. It then has
  // only its name, so its USB ids are zero and the checks that need them are passed over.
  if (!explicitPort.empty() &&
      std::none_of(listed.begin(), listed.end(), [&](const auto& p) { return p.name == explicitPort; })) {
    platform::PortInfo named;
    named.name = explicitPort;
    listed.push_back(named);
  }
  const auto processGroups = system.processGroups();
  std::optional<std::vector<std::string>> accountGroups;  // looked up once, when needed
  const long long self = system.ownPid();
  for (const auto& port : listed) {
    PortReport r;
    r.port = port;
    r.named = port.name == explicitPort;
    // A port the user named is treated as the modem's whatever its ids say, so its problems are
    // reported in full.
    r.looksLikeModem = r.named || looksLikeModem(port);
    r.access = system.access(port.name);
    // A missing port gets this one finding and no further checks, as they all need the device.
    if (!r.access.exists) {
      Finding f{Problem::PortMissing};
      f.path = port.name;
      r.findings.push_back(f);
      report.ports.push_back(std::move(r));
      continue;
    }
    if (!r.access.ownerGroup.empty()) {
      // Two memberships are kept apart: what this process runs with, and what the account is
      // entered in. A group added after login shows up only in the second.
      r.processInGroup = contains(processGroups, r.access.ownerGroup);
      if (!accountGroups) {
        accountGroups = system.accountGroups(report.user);
      }
      r.accountInGroup = contains(*accountGroups, r.access.ownerGroup);
    }
    // A port that is not the modem's only says that it is closed to the user (below).
    if (!r.access.canOpen && r.looksLikeModem) {
      r.findings.push_back(accessFinding(r, report.user));
    }
    const auto scan = system.holders(port.name);
    r.heldByComplete = scan.complete;
    for (const auto& holder : scan.holders) {
      // This program may hold the port itself, which is not a conflict.
      if (holder.pid != self) {
        r.heldBy.push_back(holder);
      }
    }
    // Another program on a port that is not the modem's is no problem of ours.
    for (const auto& holder : r.looksLikeModem ? r.heldBy : std::vector<platform::ProcessInfo>{}) {
      Finding f{Problem::HeldByProcess};
      f.path = port.name;
      f.process = holder.name;
      f.pid = holder.pid;
      r.findings.push_back(f);
    }
    // Ports without a USB vendor id are left out of the ModemManager check.
    if (report.modemManagerRunning && port.vendorId != 0) {
      // The rule's mark on the device is what ModemManager heeds; where the system keeps
      // no properties, the rule's presence is the best guess.
      const auto properties = system.deviceProperties(port.name);
      if (properties) {
        // Only the value "1" counts as the mark; a missing property or another value means that
        // the port is probed.
        const auto it = properties->find("ID_MM_DEVICE_IGNORE");
        r.modemManagerProbes = it == properties->end() || it->second != "1";
      } else {
        // Records that the answer rests on the rule file and not on the device's own properties.
        r.udevDataMissing = true;
        r.modemManagerProbes = report.udevRule.empty();
      }
      if (r.modemManagerProbes && r.looksLikeModem) {
        Finding f{Problem::ModemManagerProbes};
        f.path = port.name;
        r.findings.push_back(f);
      }
    }
    // Unlike the findings above, this one does not depend on looksLikeModem: it is made for each
    // existing port whose ids the rules name.
    if (brlttyRules && brlttyRulesClaim(*brlttyRules, port.vendorId, port.productId)) {
      r.brlttyClaims = true;
      Finding f{Problem::BrlttyClaims};
      f.path = port.name;
      f.usbId = usbIdText(port.vendorId, port.productId);
      r.findings.push_back(f);
    }
    report.ports.push_back(std::move(r));
  }

  // The port must exist as well: a port that was named but is missing does not count as a modem.
  const bool modemPresent = std::any_of(report.ports.begin(), report.ports.end(),
                                        [](const PortReport& r) { return r.looksLikeModem && r.access.exists; });
  // A named port has its own entry even when missing, so NoPorts is given only when nothing was
  // listed and nothing was named.
  if (report.ports.empty()) {
    report.findings.push_back(Finding{Problem::NoPorts});
  } else if (!modemPresent) {
    report.findings.push_back(Finding{Problem::NoModemPort});
  }
  if (!modemPresent) {
    // What would meet the modem once it is plugged in.
    if (brlttyRules && brlttyRulesClaim(*brlttyRules, kModemVendorId, kModemProductId)) {
      // Uses the modem's known ids, as there is no device to ask, and leaves the path empty for
      // the same reason.
      Finding f{Problem::BrlttyClaims};
      f.usbId = usbIdText(kModemVendorId, kModemProductId);
      report.findings.push_back(f);
    }
    // With the rule in place the modem would be marked when it appears, so the warning needs both
    // the running service and the missing rule.
    if (report.modemManagerRunning && report.udevRule.empty()) {
      report.findings.push_back(Finding{Problem::ModemManagerWillProbe});
    }
  }
  if (report.udevRule.empty()) {
    Finding f{Problem::RuleMissing};
    // Holds only the file name, as no folder contains the rule.
    f.path = kUdevRuleName;
    report.findings.push_back(f);
  }
  return report;
}

bool Report::modemReady() const {
  return std::any_of(ports.begin(), ports.end(), [](const PortReport& r) {
    // One port has to meet all the conditions; two ports that each meet half of them do not make
    // the modem ready.
    return r.looksLikeModem && r.access.exists && r.access.canOpen && r.heldBy.empty() && !r.modemManagerProbes &&
           !r.brlttyClaims;
  });
}

std::size_t Report::findingCount() const {
  // Adds the findings of the whole machine to those of each port, so a problem shared by two ports
  // counts twice.
  std::size_t n = findings.size();
  for (const auto& p : ports) {
    n += p.findings.size();
  }
  return n;
}

const char* problemCode(Problem problem) {
  switch (problem) {
    case Problem::PortMissing:
      return "port_missing";
    case Problem::NotInGroup:
      return "not_in_group";
    case Problem::GroupNeedsNewLogin:
      return "group_needs_new_login";
    case Problem::NoAccess:
      return "no_access";
    case Problem::HeldByProcess:
      return "held_by_process";
    case Problem::ModemManagerProbes:
      return "modem_manager_probes";
    case Problem::ModemManagerWillProbe:
      return "modem_manager_will_probe";
    case Problem::BrlttyClaims:
      return "brltty_claims";
    case Problem::NoPorts:
      return "no_ports";
    case Problem::NoModemPort:
      return "no_modem_port";
    case Problem::RuleMissing:
      return "udev_rule_missing";
  }
  // Reached only by a value that has no case above.
  return "unknown";
}

}  // namespace qx::doctor
