#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/ModemModel.h"
#include "form/FormModel.h"
#include "i18n/Language.h"
#include "link/Link.h"
#include "link/LinkState.h"
#include "link/ReplyRouter.h"
#include "link/Results.h"
#include "link/WindowActions.h"
#include "platform/Clock.h"
#include "platform/SerialPort.h"
#include "platform/SystemProbe.h"
#include "shell/MessagePanel.h"
#include "shell/SessionState.h"
#include "shell/Ui.h"

namespace qx::link {

// The modem's port among the system's ports: the last one listed whose description or
// manufacturer holds the model's mark ("STMicro"). A port named explicitly (--port) is the
// modem's port while it exists, whatever the list says.
std::optional<std::string> findModemPortName(const std::vector<platform::PortInfo>& ports,
                                             const std::string& explicitPort, bool explicitPortExists,
                                             const config::ModemModel& model = config::qxt402());

// The serial port line settings the modem talks with.
platform::SerialSettings modemSerialSettings();

// Why the modem's own port would not open: this user may not open it, or another program
// holds it (a second window, `qxctl status --watch`, a terminal program).
struct PortBlocked {
  enum class Reason { None, NoPermission, InUse };
  Reason reason = Reason::None;
  std::string port;
  // The other programs that hold the port open; empty when none can be seen (another
  // user's programs are hidden from all but root).
  std::vector<platform::ProcessInfo> holders;
};

// Tells a busy port from a forbidden one after an open failed: the port's own answer
// first, then, where the machine can be asked, whether this user may open the node at all
// and (findHolders) who holds it. A user who may open the node is never told to join a group.
PortBlocked whyPortRefused(const std::string& port, platform::OpenError error, platform::SystemProbe* system,
                           bool findHolders = true);
// "qxctl (pid 4711)", several joined by ", ".
std::string holdersText(const std::vector<platform::ProcessInfo>& holders);

// Finding the modem among the serial ports, opening its port, probing each port with the
// identify command once a second, and taking the link down when the port vanishes, a
// write fails or the modem is restarted. Writes the link caption ComPortDeviceCaption.
class PortSearch {
 public:
  // model: the modem looked for (its port mark and device type); system: where a refused
  // port's holder and access are looked up; may be null.
  PortSearch(shell::SessionState& session, const shell::Ui& ui, Link& link, platform::PortEnumerator& ports,
             WindowActions& window, const config::ModemModel& model, platform::SystemProbe* system = nullptr);
  PortSearch(const PortSearch&) = delete;
  PortSearch& operator=(const PortSearch&) = delete;

  // --port DEVICE: this port is the modem's, and the only one the search tries.
  void setExplicitPort(std::string name) { m_explicitPort = std::move(name); }
  [[nodiscard]] const std::string& explicitPort() const { return m_explicitPort; }

  // Link-level duties of other subsystems, run where the link's rules say.
  void setConnectionClosedHandler(std::function<void()> handler) { m_connectionClosed = std::move(handler); }
  void setRemotePeerAddress(std::function<std::string()> peer) { m_remotePeer = std::move(peer); }
  // A supported modem answered on the serial port (a flash that ran is over).
  void setModemReturnedHandler(std::function<void()> handler) { m_modemReturned = std::move(handler); }
  // The bootloader answered the identification (the firmware procedure's own step);
  // without it the bootloader is still recognised and its page shown.
  void setBootloaderHandler(std::function<void(std::uint8_t version, std::uint8_t type)> handler) {
    m_bootloader = std::move(handler);
  }

  // A probe of a port that is not the modem's gets this long for its answer; unanswered,
  // the port is closed until the next probe, so that another program may use it (and its
  // lock file) meanwhile. Without a scheduler it stays open until the next probe.
  static constexpr int kProbeWindowMs = 500;
  void setScheduler(platform::Scheduler* scheduler) { m_scheduler = scheduler; }

  // Identification (0) and restart (4) are the search's replies.
  void registerReplies(ReplyRouter& router);

  bool FindModemPort();
  void UpdatePortPresence();
  // The start of the search, as the window does it when it is shown.
  void startSearch();
  // The remote server opened: no serial port is tried while it listens.
  void pauseSearch() { m_state.phase = LinkPhase::Idle; }
  bool OpenPort(const std::string& name);
  void ClosePort();
  void ClosePortConnection();
  // Restarts the modem (mode 1: into its bootloader). Refused as Busy, nothing sent, while
  // mayRestart says another operation runs.
  void ResetDevice(std::uint8_t mode);
  std::function<bool()> mayRestart;
  void SelectNextPort();
  bool TypeConnectedDevice(std::uint8_t type);
  // The QXT402's names of a device type, for the command line; the search names the
  // types by its own model.
  static std::string TypeDeviceToString(std::uint8_t type) { return config::qxt402().typeName(type); }
  [[nodiscard]] const config::ModemModel& model() const { return m_model; }
  // "Bootloader version: v2.3" of the version byte (major in the high four bits), in the
  // window's language.
  [[nodiscard]] std::string bootloaderText(std::uint8_t version) const;
  void Find_deviceTimer();
  // The serial port reported that it vanished (USB unplugged, simulator gone).
  void portVanished();

  // Writes the link caption ComPortDeviceCaption.
  void setCaptionText(const std::string& text);
  // The caption pass ran: the link caption is written again in the new language.
  void languageChanged();
  // The link caption written again, as the remote peer's description changed.
  void refreshCaption() { languageChanged(); }

  // An identification (0) or a restart (4) answered: identify completes when a supported
  // modem or its bootloader answers (the device type in status) and is refused for a device
  // of another type; a restart completes when the modem acknowledges it.
  form::Signal<const OperationResult&> finished;

  // Where the link stands; the search alone changes it.
  [[nodiscard]] const LinkState& state() const { return m_state; }

  // Why the modem's port last failed to open; reason None once it opens.
  [[nodiscard]] const PortBlocked& portBlocked() const { return m_blocked; }
  // The modem's port as the last scan found it; empty while none.
  [[nodiscard]] const std::string& modemPort() const { return m_modemPort; }

 private:
  // The link caption: the port (or the remote peer) and the link's state, whose text is
  // made again when the language changes.
  void setCaption(std::string place, std::function<std::string()> state);
  void closeUnansweredProbe(const std::string& name);
  // A text of the link caption from the language file, the program's own where it lacks one.
  [[nodiscard]] std::string linkText(int message, const char* builtIn) const;
  void identification(std::span<const std::uint8_t> d);
  void reportBlocked(const std::string& name, platform::OpenError error);

  shell::SessionState& m_session;
  form::FormModel& m_form;
  const i18n::Language& m_language;
  Link& m_link;
  platform::SerialPort& m_port;
  platform::PortEnumerator& m_ports;
  WindowActions& m_window;
  const config::ModemModel& m_model;
  platform::SystemProbe* m_system;
  shell::MessagePanel& m_messages;
  LinkState m_state;
  std::string m_explicitPort;
  std::string m_modemPort;
  PortBlocked m_blocked;
  std::string m_blockedReported;  // "port/reason", shown once until the port opens
  platform::OpenError m_lastOpenError = platform::OpenError::None;
  std::function<std::string()> m_caption;  // the caption shown, made in the current language
  std::function<void()> m_connectionClosed;
  std::function<std::string()> m_remotePeer;
  std::function<void()> m_modemReturned;
  std::function<void(std::uint8_t, std::uint8_t)> m_bootloader;
  platform::Scheduler* m_scheduler = nullptr;
  // The probe whose window is running; a later probe or the search's end drops it.
  std::shared_ptr<int> m_probe;
};

}  // namespace qx::link
