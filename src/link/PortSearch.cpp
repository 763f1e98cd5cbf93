/*
 * Steps the serial link through its phases: each tick of the search opens one port and sends it an
 * identify command, until a supported modem or its bootloader answers. Find_deviceTimer drives
 * this. It refreshes port presence, leaves an unanswered probe, then opens the port in
 * m_session.port_name, which both FindModemPort and SelectNextPort write. Answers arrive through
 * the handlers set in registerReplies, and identification settles the phase in m_state. When the
 * modem's own port refuses to open, the caption says why at each try and a message says it once.
 */
#include "link/PortSearch.h"

#include <algorithm>

#include "base/TextLine.h"
#include "i18n/Format.h"
#include "link/Commands.h"
#include "shell/MessageNumbers.h"
#include "shell/ShellControls.h"

namespace qx::link {
namespace {

// What the user reads when the modem's own port may not be opened: the group that grants
// access on Linux, and that it takes a new login.
constexpr const char* kPermissionText =
    "Нет доступа к порту %s. Добавьте пользователя в группу dialout "
    "(sudo usermod -aG dialout $USER) и войдите в систему заново."
    "//\\ No permission to open %s. Add your user to the dialout group "
    "(sudo usermod -aG dialout $USER) and log in again.";

// What the user reads when another program holds the modem's port.
constexpr const char* kInUseBy = "%s is in use by %s. Close it, and the search finds the modem by itself.";
constexpr const char* kInUse = "%s is in use by another program. Close it, and the search finds the modem by itself.";

}  // namespace

PortBlocked whyPortRefused(const std::string& port, platform::OpenError error, platform::SystemProbe* system,
                           bool findHolders) {
  PortBlocked blocked;
  blocked.port = port;
  // Other errors keep reason None, which reportBlocked takes as nothing to tell the user.
  if (error != platform::OpenError::PermissionDenied && error != platform::OpenError::Busy) {
    return blocked;
  }
  // A port another program locked or opened exclusively is refused with the same words as
  // one this user may not open; the node's own access tells them apart.
  bool mayOpen = error == platform::OpenError::Busy;
  // The probe's answer replaces the guess made from the error: PermissionDenied on a node this
  // user can open ends as InUse. Without a probe the error alone decides.
  if (system != nullptr) {
    const auto access = system->access(port);
    mayOpen = access.exists && access.canOpen;
  }
  if (!mayOpen) {
    blocked.reason = PortBlocked::Reason::NoPermission;
    return blocked;
  }
  blocked.reason = PortBlocked::Reason::InUse;
  if (system != nullptr && findHolders) {
    const long long self = system->ownPid();
    for (auto& holder : system->holders(port).holders) {
      // This process is left out, so the user is not told to close the program showing the
      // message.
      if (holder.pid != self) {
        blocked.holders.push_back(std::move(holder));
      }
    }
  }
  return blocked;
}

// A holder without a name still shows its number, as in "? (pid 12)"; an empty list gives an empty
// text.
std::string holdersText(const std::vector<platform::ProcessInfo>& holders) {
  std::string text;
  for (const auto& holder : holders) {
    if (!text.empty()) {
      text += ", ";
    }
    // A program may give itself any name, control characters included.
    text += (holder.name.empty() ? std::string("?") : base::shortLine(holder.name, 32)) + " (pid " +
            std::to_string(holder.pid) + ")";
  }
  return text;
}

std::optional<std::string> findModemPortName(const std::vector<platform::PortInfo>& ports,
                                             const std::string& explicitPort, bool explicitPortExists,
                                             const config::ModemModel& model) {
  // A named port that does not exist yields nothing; there is no fallback to a marked port in the
  // list.
  if (!explicitPort.empty()) {
    return explicitPortExists ? std::optional<std::string>(explicitPort) : std::nullopt;
  }
  std::optional<std::string> found;
  for (const auto& port : ports) {
    // No break here, so a later match replaces an earlier one. A port without a name is passed
    // over, as the name is what gets opened.
    if (model.marksPort(port) && !port.name.empty()) {
      found = port.name;
    }
  }
  return found;
}

platform::SerialSettings modemSerialSettings() {
  platform::SerialSettings settings;
  // With its start and stop bits a byte takes ten bits on the line, so 19200 baud carries 1920
  // bytes a second.
  settings.baudRate = 19200;
  settings.dataBits = 8;
  settings.stopBits = 1;
  settings.parity = false;
  settings.hardwareFlowControl = false;
  return settings;
}

PortSearch::PortSearch(shell::SessionState& session, const shell::Ui& ui, Link& link, platform::PortEnumerator& ports,
                       WindowActions& window, const config::ModemModel& model, platform::SystemProbe* system)
    : m_session(session),
      m_form(ui.form),
      m_language(ui.language),
      m_link(link),
      m_port(link.port()),
      m_ports(ports),
      m_window(window),
      m_model(model),
      m_system(system),
      m_messages(ui.messages) {}

void PortSearch::setCaptionText(const std::string& text) {
  // A text given whole stays as it is when the language changes.
  m_caption = nullptr;
  m_form.label("ComPortDeviceCaption").setCaption(text);
}

void PortSearch::setCaption(std::string place, std::function<std::string()> state) {
  // The place is kept as it was at this call, while state() runs at each rewrite. A later change
  // of m_session.port_name therefore does not alter a caption already set.
  m_caption = [place = std::move(place), state = std::move(state)] { return place + ": " + state(); };
  m_form.label("ComPortDeviceCaption").setCaption(m_caption());
}

void PortSearch::languageChanged() {
  if (m_caption) {
    m_form.label("ComPortDeviceCaption").setCaption(m_caption());
  }
}

std::string PortSearch::linkText(int message, const char* builtIn) const {
  return m_language.GetMessageDef(message, builtIn);
}

bool PortSearch::FindModemPort() {
  const bool explicitExists = !m_explicitPort.empty() && m_ports.portExists(m_explicitPort);
  // The system's ports are listed only when no port was named; a named one is just checked for
  // existence.
  const auto found = findModemPortName(m_explicitPort.empty() ? m_ports.ports() : std::vector<platform::PortInfo>{},
                                       m_explicitPort, explicitExists, m_model);
  if (!found) {
    m_modemPort.clear();
    return false;
  }
  m_modemPort = *found;
  // Written on every successful scan, so a tick that is not leaving an unanswered probe tries the
  // modem's port first, whatever SelectNextPort chose before.
  m_session.port_name = *found;
  return true;
}

void PortSearch::UpdatePortPresence() {
  m_state.port_found = FindModemPort();
  // Only a change acts. A tick that finds the same presence as the last leaves the phase alone, so
  // an established connection outlasts the repeated scans.
  if (m_state.port_found != m_state.port_found_before) {
    if (m_state.port_found) {
      m_state.phase = LinkPhase::Searching;
    } else {
      ClosePortConnection();
    }
    m_state.port_found_before = m_state.port_found;
  }
}

void PortSearch::startSearch() {
  UpdatePortPresence();
  // Set even when presence did not change or no modem port was found, so that the other ports are
  // tried too.
  m_state.phase = LinkPhase::Searching;
}

bool PortSearch::OpenPort(const std::string& name) {
  if (m_port.isOpen()) {
    m_port.close();
  }
  m_lastOpenError = platform::OpenError::None;
  const auto result = m_port.open(name, modemSerialSettings());
  if (!result.ok()) {
    m_port.close();
    m_lastOpenError = result.error;
    return false;
  }
  // A new connection starts without the bytes of an earlier one.
  m_link.resetSerialInput();
  // Forgetting the refusal once the port opens lets reportBlocked show its message again if the
  // same port is refused later.
  if (name == m_blocked.port) {
    m_blocked = {};
    m_blockedReported.clear();
  }
  return m_port.isOpen();
}

void PortSearch::ClosePort() {
  m_port.close();
}

void PortSearch::ClosePortConnection() {
  ClosePort();
  m_state.phase = LinkPhase::Searching;
  m_state.any_hardware_allowed = false;
  m_state.device_type = m_model.deviceType;
  m_window.ButtonEnabled(false);
  // The handler runs last, when the port is closed and the state already reads as searching.
  if (m_connectionClosed) {
    m_connectionClosed();
  }
}

void PortSearch::registerReplies(ReplyRouter& router) {
  router.route(kCmdIdentify, [this](std::span<const std::uint8_t> d) { identification(d); });
  router.route(kCmdRestart, [this](std::span<const std::uint8_t> d) {
    // Reading d[0] relies on the router passing at least one byte. Any status but 0 counts as a
    // refusal and is handed on in the result.
    finished.fire(OperationResult{DeviceOperation::Restart, d[0] == 0 ? Outcome::Completed : Outcome::Refused, d[0]});
    if (d[0] == 0) {
      m_messages.MessageShow(m_language.GetMessage(shell::kMessageRestarting));
    }
  });
}

// Needs five bytes, since the type is read from d[4]; the router checks the length. A mode other
// than 0 or 1 changes nothing, and the next tick treats the probe as unanswered.
void PortSearch::identification(std::span<const std::uint8_t> d) {
  constexpr std::uint8_t kModeBootloader = 0;
  constexpr std::uint8_t kModeApplication = 1;
  const std::uint8_t mode = d[0];
  const std::uint8_t version = d[1];
  const std::uint8_t type = d[4];
  if (mode == kModeBootloader) {
    // The modem is found, in its bootloader: the firmware page is where it can be used.
    m_state.phase = LinkPhase::Bootloader;
    setCaption(m_session.port_name, [this, version] { return bootloaderText(version); });
    m_window.SelectPage(shell::kPageFirmware);
    // A bootloader that names no hardware takes an image for any.
    constexpr std::uint8_t kAnyHardware = 0xFA;
    // Version 0x23 with type 0 passes by its high digit 2, while 0x31 with type 0 does not.
    if (type == kAnyHardware || ((version >> 4) == 2 && type == 0)) {
      m_state.any_hardware_allowed = true;
    }
    m_state.device_type = type;
    m_form.picture("MImage9").setEnabled(true);
    if (m_bootloader) {
      m_bootloader(version, type);
    }
    finished.fire(OperationResult{DeviceOperation::Identify, Outcome::Completed, type});
  } else if (mode == kModeApplication) {
    m_state.device_type = type;
    // Only the low four bits choose the model: 0x12 is looked up as 2, while device_type and the
    // result keep 0x12. The call leaves the phase Idle, so Connected is set after it.
    if (TypeConnectedDevice(static_cast<std::uint8_t>(type & 0x0F))) {
      m_state.phase = LinkPhase::Connected;
      m_window.SelectPage(shell::kPageMonitor);
      finished.fire(OperationResult{DeviceOperation::Identify, Outcome::Completed, type});
    } else {
      finished.fire(OperationResult{DeviceOperation::Identify, Outcome::Refused, type});
      // Closing comes first because it puts the phase back to Searching; SelectNextPort picks no
      // port unless the search is active.
      ClosePortConnection();
      SelectNextPort();
    }
  }
}

void PortSearch::ResetDevice(std::uint8_t mode) {
  // An unset mayRestart counts as permission.
  if (mayRestart && !mayRestart()) {
    finished.fire(OperationResult{DeviceOperation::Restart, Outcome::Busy});
    return;
  }
  m_link.SendCommand(kCmdRestart, {mode});
  ClosePort();
  m_state.phase = LinkPhase::Searching;
}

void PortSearch::SelectNextPort() {
  setCaption(m_session.port_name, [this] { return linkText(shell::kMessageLinkNotConnected, "Not connected"); });
  auto& list = m_form.comboBox("ENUMPORTS");
  std::vector<std::string> names;
  if (!m_explicitPort.empty()) {
    // The port the user named is the only one tried.
    names.push_back(m_explicitPort);
  } else {
    for (const auto& port : m_ports.ports()) {
      names.push_back(port.name);
    }
    // A fixed order lets port_index step through the ports however the system lists them. The
    // order is textual, so ttyUSB10 comes before ttyUSB2.
    std::sort(names.begin(), names.end());
  }
  if (names != list.items()) {
    list.setItems(std::move(names));
  }
  if (!m_state.search_active()) {
    return;
  }
  // Wraps after the last port and also covers a list that shrank: index 3 with two ports left
  // starts again at 0.
  if (m_state.port_index >= list.count()) {
    m_state.port_index = 0;
  }
  list.setIndex(m_state.port_index);
  m_session.port_name = list.selectedText();
  ++m_state.port_index;
}

std::string PortSearch::bootloaderText(std::uint8_t version) const {
  // Each half is printed as a decimal number, so 0x1A reads v1.10.
  const i18n::FormatArg args[] = {static_cast<long long>(version >> 4), static_cast<long long>(version & 0x0F)};
  return m_language.FormatMessageDef(shell::kMessageLinkBootloader, "Bootloader version: v%d.%d", args);
}

bool PortSearch::TypeConnectedDevice(std::uint8_t type) {
  m_state.phase = LinkPhase::Idle;
  if (!m_model.supports(type)) {
    return false;
  }
  m_window.ButtonEnabled(true);
  if (m_link.remoteClientConnected()) {
    // The peer's description grows when the modem reports its IMEI.
    m_caption = [this, type] {
      return (m_remotePeer ? m_remotePeer() : std::string()) + ": " + m_model.typeName(type);
    };
    m_form.label("ComPortDeviceCaption").setCaption(m_caption());
  } else {
    setCaption(m_session.port_name, [this, type] { return m_model.typeName(type); });
  }
  if (m_state.port_found && m_modemReturned) {
    m_modemReturned();
  }
  return true;
}

void PortSearch::reportBlocked(const std::string& name, platform::OpenError error) {
  // The caption is written at every refused tick; the holders are looked up (a walk through
  // every process's open files) and the message shown only when the refusal is new.
  const PortBlocked why = whyPortRefused(name, error, m_system, false);
  if (why.reason == PortBlocked::Reason::None) {
    return;
  }
  const bool noPermission = why.reason == PortBlocked::Reason::NoPermission;
  // The reason is part of the key, so a port that turns from in use to forbidden is reported anew.
  const std::string reported = name + (noPermission ? "/permission" : "/in use");
  const bool fresh = m_blockedReported != reported;
  if (fresh) {
    m_blocked = noPermission ? why : whyPortRefused(name, error, m_system, true);
  }
  if (noPermission) {
    setCaption(name,
               [this] { return linkText(shell::kMessageLinkPermissionDenied, "permission denied (dialout group)"); });
  } else {
    setCaption(name, [this] { return linkText(shell::kMessageLinkInUse, "in use by another program"); });
  }
  if (!fresh) {
    return;
  }
  m_blockedReported = reported;
  std::string shown;
  if (noPermission) {
    const i18n::FormatArg args[] = {name, name};
    const auto text = i18n::formatChecked(m_language.GetStringDef("Messages", "PortPermission", kPermissionText), args);
    // A translated text that does not fit its arguments gives way to the short caption wording, so
    // the user still reads a reason.
    shown = text.ok ? text.text
                    : name + ": " + linkText(shell::kMessageLinkPermissionDenied, "permission denied (dialout group)");
  } else if (m_blocked.holders.empty()) {
    const i18n::FormatArg args[] = {name};
    shown = m_language.FormatMessageDef(shell::kMessagePortInUse, kInUse, args);
  } else {
    const i18n::FormatArg args[] = {name, holdersText(m_blocked.holders)};
    shown = m_language.FormatMessageDef(shell::kMessagePortInUseBy, kInUseBy, args);
  }
  m_messages.MessageShow(shown);
}

void PortSearch::Find_deviceTimer() {
  // Linux sends no window message when a USB port comes or goes: look once a second.
  UpdatePortPresence();

  if (m_state.ident_pending()) {
    // The probe went unanswered: the next port.
    m_state.phase = LinkPhase::Searching;
    SelectNextPort();
  }
  if (m_state.search_active()) {
    // Copied because SelectNextPort overwrites port_name, and the checks below need the port just
    // tried.
    const std::string name = m_session.port_name;
    setCaption(name, [this] { return linkText(shell::kMessageLinkSearching, "Find device"); });
    if (OpenPort(name)) {
      m_link.SendCommand(kCmdIdentify);
      m_state.phase = LinkPhase::Probing;
      closeUnansweredProbe(name);
    } else {
      const platform::OpenError error = m_lastOpenError;
      ClosePort();
      // Goes before reportBlocked, as it writes its own "Not connected" caption, which would
      // otherwise hide the reason.
      SelectNextPort();
      // Other ports that fail to open stay silent; the modem's own port says why.
      if (!m_modemPort.empty() && name == m_modemPort) {
        reportBlocked(name, error);
      }
    }
  }
}

void PortSearch::closeUnansweredProbe(const std::string& name) {
  // Dropping the token expires the earlier timer's weak pointer, so an old window cannot close the
  // port opened for this probe.
  m_probe.reset();
  // The modem's own port stays open: its answer may come late, and it is nobody else's.
  if (m_scheduler == nullptr || name == m_modemPort) {
    return;
  }
  m_probe = std::make_shared<int>(0);
  m_scheduler->singleShot(kProbeWindowMs, [this, probe = std::weak_ptr<int>(m_probe)] {
    // The token is tested before any member is touched, since it also expires when the search is
    // destroyed. The phase stays as it is after closing, so the next tick moves on to another
    // port.
    if (!probe.expired() && m_state.ident_pending()) {
      m_probe.reset();
      ClosePort();
    }
  });
}

void PortSearch::portVanished() {
  // Drops what was received so far, so that a frame cut short is not joined to bytes of the next
  // connection.
  m_link.resetSerialInput();
  ClosePortConnection();
}

}  // namespace qx::link
