#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/ModemModel.h"
#include "platform/SerialPort.h"
#include "platform/SystemProbe.h"

namespace qx::doctor {

// The USB id of the modem's virtual COM port (STMicroelectronics).
inline constexpr std::uint16_t kModemVendorId = config::qxt402().usbVendorId;
inline constexpr std::uint16_t kModemProductId = config::qxt402().usbProductId;
// The udev rule the package installs, and where udev reads rules from.
inline constexpr const char* kUdevRuleName = "70-qx-configurator.rules";
inline constexpr const char* kUdevRuleFolders[] = {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d",
                                                   "/lib/udev/rules.d"};

// Something that stands between the user and the modem, each with a one-line fix.
enum class Problem {
  PortMissing,            // a port named with --port is not there
  NotInGroup,             // the port's group grants access, and the user is not in it
  GroupNeedsNewLogin,     // the user was added to the group after this login began
  NoAccess,               // neither the user nor a group of the user's may open it
  HeldByProcess,          // another program holds the port open
  ModemManagerProbes,     // ModemManager runs and sends AT commands into the modem's port
  ModemManagerWillProbe,  // ModemManager runs, no rule keeps it off, and the modem is not plugged in
  BrlttyClaims,           // brltty's rules take the USB device away from its serial driver
  NoPorts,                // the system lists no serial port at all
  NoModemPort,            // no port looks like the modem's
  RuleMissing,            // the udev rule is not installed
};

struct Finding {
  explicit Finding(Problem p) : problem(p) {}
  Problem problem;
  // The texts' arguments, as far as the problem has them.
  std::string path;
  std::string group;
  std::string user;
  std::string owner;
  std::string mode;   // "0600"
  std::string usbId;  // "0483:5740"
  std::string process;
  long long pid = 0;
};

// One serial port as the doctor saw it.
struct PortReport {
  platform::PortInfo port;
  bool named = false;           // given with --port
  bool looksLikeModem = false;  // the modem's mark or USB id, or named
  platform::NodeAccess access;
  bool processInGroup = false;                // this login has the port's group
  bool accountInGroup = false;                // the account is in the port's group now
  std::vector<platform::ProcessInfo> heldBy;  // other programs that hold it open
  bool heldByComplete = true;                 // false: other users' processes could not be looked into
  bool modemManagerProbes = false;
  // udev was asked for the device's properties (whether ModemManager probes it) and knew
  // nothing of it; modemManagerProbes is then judged from the rule alone.
  bool udevDataMissing = false;
  bool brlttyClaims = false;
  std::vector<Finding> findings;
};

struct Report {
  std::string user;
  std::vector<PortReport> ports;
  bool modemManagerRunning = false;
  bool brlttyInstalled = false;
  bool brlttyRunning = false;
  std::string udevRule;           // where the rule was found; empty when it is not installed
  std::vector<Finding> findings;  // the machine's, beside those of each port

  // A port that looks like the modem's can be opened by this user and nothing else holds
  // or probes it.
  [[nodiscard]] bool modemReady() const;
  [[nodiscard]] std::size_t findingCount() const;
};

// Looks at every serial port the system lists, and the port named with --port (a
// pseudo-terminal, say) when it is not among them, and at what on the machine may stand in
// the way. Opens nothing and changes nothing.
Report examine(platform::PortEnumerator& ports, platform::SystemProbe& system, const std::string& explicitPort);

// Whether brltty's udev rules (their text) claim the USB device vendor:product.
bool brlttyRulesClaim(std::string_view rules, std::uint16_t vendorId, std::uint16_t productId);

// "0483:5740"; empty for a port that is no USB device.
std::string usbIdText(std::uint16_t vendorId, std::uint16_t productId);

// The stable name of a problem, as `qxctl doctor --json` gives it.
const char* problemCode(Problem problem);

}  // namespace qx::doctor
