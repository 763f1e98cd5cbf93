// The commands that talk to a modem: the configurator's core over the Qt platform, run in
// an event loop until the exchange is done, fails or runs out of time.
#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "ConfigJson.h"
#include "HeadlessCore.h"
#include "Output.h"
#include "app/App.h"
#include "base/Convert.h"
#include "base/FileRead.h"
#include "base/IniFile.h"
#include "base/TextLine.h"
#include "config/ConfigFiles.h"
#include "config/FcgFile.h"
#include "firmware/FirmwareFile.h"
#include "firmware/FlashProcedure.h"
#include "link/Commands.h"
#include "link/PortSearch.h"
#include "link/StatusText.h"
#include "monitor/DiagnosticLog.h"
#include "monitor/StatusMonitor.h"
#include "qtplatform/CommandLine.h"
#include "qtplatform/Driver.h"
#include "qtplatform/Environment.h"
#include "qtplatform/NetworkModule.h"
#include "qtplatform/QtClock.h"
#include "qtplatform/QtPortEnumerator.h"
#include "qtplatform/QtSerialPort.h"
#include "qtplatform/QtSystemProbe.h"
#include "remote/TransparentMode.h"

namespace qxctl {
namespace {

using namespace qx;

// The desktop services a command line has no use for; toolkit errors go to stderr.
// How a command's messages begin: "qxctl read".
std::string speaker(const std::string& command) {
  // An empty command gives plain "qxctl"; "read" gives "qxctl read". DeviceRun, the console
  // desktop and the commands build their messages through it, so errors from different places
  // begin alike.
  return command.empty() ? std::string("qxctl") : "qxctl " + command;
}

// One object fills four desktop interfaces, and DeviceRun hands it to the core once for each. The
// file dialogs answer as if cancelled, so core code that asks for a path gets none and the command
// does not stop at a prompt.
class ConsoleDesktop : public platform::FileDialogs,
                       public platform::Question,
                       public platform::Clipboard,
                       public platform::ShellOpen {
 public:
  std::optional<std::string> openFile(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::string> saveFile(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  bool askYesNo(const std::string&, const std::string&) override { return yes; }
  // A choice among several buttons gets its cancel button, whatever `yes` says: answerYes()
  // changes only the plain yes/no questions.
  platform::ChoiceAnswer choose(const platform::Choice& choice) override { return {choice.cancelButton, false}; }
  // The answer to every question (flash --resume accepts the modem's resume offer).
  bool yes = false;
  // The command the errors come from.
  std::string command;
  void showError(const std::string& text) override {
    std::fprintf(stderr, "%s: %s\n", speaker(command).c_str(), text.c_str());
  }
  void setText(const std::string&) override {}
  bool open(const std::string&) override { return false; }
};

// Filled by parseOptions, then read by the command and by DeviceRun, which keeps its own copy. The
// initial values are what a command sees for an option that was not given or that it does not
// take, so they double as the defaults.
struct DeviceOptions {
  // Messages name it, as "qxctl read: ...".
  std::string command;
  std::string port;
  int timeoutSeconds = 10;
  // Optional, not a plain number, because 0 is a password too. Without a value, runTransfer ends
  // with a hint when the modem asks for one.
  std::optional<int> password;
  bool json = false;
  bool watch = false;
  int seconds = 10;
  std::string output;
  bool bootloader = false;
  bool resume = false;
  bool verify = true;
  bool dryRun = false;
  // -1 means not given, since 0 is a valid index; runTransparent refuses to start on it.
  int portIndex = -1;
  // Kept as typed, after a check that it is a whole number, so that an empty text can mean not
  // given.
  std::string baud;
  std::string progress;  // --progress MODE: bar, plain or none; empty: bar on a terminal, else plain
  std::vector<std::string> positional;
};

// The options a command takes besides the common ones; File: one .fcg file as an argument.
enum class Flag { Json, Watch, Seconds, Output, Bootloader, File, Resume, PortIndex, Baud, NoVerify, DryRun, Progress };

// No value when the text does not parse as a 32-bit decimal number. Range limits are left to the
// callers, which differ: --timeout needs more than 0, --port-index 0 to 4, --password takes
// whatever parses.
std::optional<int> parseNumber(const std::string& text) {
  const auto value = base::parseDecimalInt32(text);
  return value ? std::optional<int>(*value) : std::nullopt;
}

// parseOptions prints this after a command's own usage text, so those texts need not repeat it.
// ports and fwinfo pass common = false to leave it out.
constexpr const char* kCommonOptions =
    "  --port DEVICE     the modem's serial port (default: the port marked STMicro)\n"
    "  --timeout SECONDS how long to wait for the modem (default 10)\n"
    "  --password N      the modem's configuration password, when it asks for one\n"
    "                    (or set QXCTL_PASSWORD, which other users cannot see)\n"
    "These three may also stand before the command: qxctl --port DEVICE COMMAND ...\n";

// Reads the common options and the flags a command takes into `out`. Returns the exit
// status when the command ends here: its help (`usage`, then the common options unless
// `common` is false) was printed, or a refusal.
std::optional<int> parseOptions(const char* command, const std::vector<std::string>& args,
                                std::initializer_list<Flag> flags, const char* usage, DeviceOptions& out,
                                bool common = true) {
  // Decides twice for each flag: whether the parser learns the option at all, and whether its
  // value is taken over below. A new Flag needs both places, or the option is either unknown or
  // accepted without effect.
  const auto allowed = [&flags](Flag f) { return std::find(flags.begin(), flags.end(), f) != flags.end(); };
  // Set before anything can fail, because later messages take the command's name from the options.
  out.command = command;
  qt::CommandLine line(std::string("qxctl ") + command);
  // The three common options are registered for each command that comes through here, also when
  // `common` is false: that argument changes the help text, not what is accepted.
  line.addValue({"port"}, "DEVICE");
  line.addValue({"timeout"}, "SECONDS");
  line.addValue({"password"}, "N");
  if (allowed(Flag::Json))
    line.addFlag({"json"});
  if (allowed(Flag::Watch))
    line.addFlag({"watch"});
  if (allowed(Flag::Bootloader))
    line.addFlag({"bootloader"});
  if (allowed(Flag::Resume))
    line.addFlag({"resume"});
  if (allowed(Flag::NoVerify))
    line.addFlag({"no-verify"});
  if (allowed(Flag::DryRun))
    line.addFlag({"dry-run"});
  if (allowed(Flag::PortIndex))
    line.addValue({"port-index"}, "N");
  if (allowed(Flag::Baud))
    line.addValue({"baud"}, "B");
  if (allowed(Flag::Seconds))
    line.addValue({"seconds"}, "N");
  if (allowed(Flag::Output))
    line.addValue({"o", "output"}, "FILE");
  if (allowed(Flag::Progress))
    line.addValue({"progress"}, "MODE");
  switch (line.parse(args)) {
    case qt::CommandLine::Parsed::Run:
      break;
    case qt::CommandLine::Parsed::Help:
      // Help is a success and goes to standard output, unlike the refusals, which give kExitUsage.
      std::printf("%s%s", usage, common ? kCommonOptions : "");
      return kExitOk;
    case qt::CommandLine::Parsed::Refused:
      return kExitUsage;
  }
  // One argument for the commands that take a file, none for the rest. Too few arguments is not an
  // error here: runWrite and readNamedFirmware check for a missing file themselves and say which
  // kind they need.
  if (!line.atMostArguments(allowed(Flag::File) ? 1 : 0))
    return kExitUsage;
  out.positional = line.arguments();
  out.port = line.value("port");
  if (line.isSet("timeout")) {
    const auto n = parseNumber(line.value("timeout"));
    // Zero is refused along with negative numbers, as a deadline of 0 ms would run out before the
    // modem could answer.
    if (!n || *n <= 0)
      return line.usageError("--timeout needs a number of seconds above 0");
    out.timeoutSeconds = *n;
  }
  if (line.isSet("password")) {
    const auto n = parseNumber(line.value("password"));
    if (!n)
      return line.usageError("--password needs a whole number");
    out.password = *n;
  }
  out.json = allowed(Flag::Json) && line.isSet("json");
  out.watch = allowed(Flag::Watch) && line.isSet("watch");
  out.bootloader = allowed(Flag::Bootloader) && line.isSet("bootloader");
  out.resume = allowed(Flag::Resume) && line.isSet("resume");
  // The option is negative and the field positive: --no-verify gives false, and a command without
  // that flag keeps true.
  out.verify = !(allowed(Flag::NoVerify) && line.isSet("no-verify"));
  out.dryRun = allowed(Flag::DryRun) && line.isSet("dry-run");
  if (allowed(Flag::PortIndex) && line.isSet("port-index")) {
    const auto n = parseNumber(line.value("port-index"));
    // The five indexes 0 to 4 are the ports that the transparent command's help lists.
    if (!n || *n < 0 || *n > 4)
      return line.usageError("--port-index needs a number from 0 to 4");
    out.portIndex = *n;
  }
  if (allowed(Flag::Baud) && line.isSet("baud")) {
    if (!parseNumber(line.value("baud")))
      return line.usageError("--baud needs a whole number");
    out.baud = line.value("baud");
  }
  if (allowed(Flag::Seconds) && line.isSet("seconds")) {
    const auto n = parseNumber(line.value("seconds"));
    if (!n || *n <= 0)
      return line.usageError("--seconds needs a number above 0");
    out.seconds = *n;
  }
  // Empty when -o was not given, which runRead treats as a missing file name.
  if (allowed(Flag::Output))
    out.output = line.value("output");
  if (allowed(Flag::Progress) && line.isSet("progress")) {
    out.progress = line.value("progress");
    // Only the three words pass. An empty --progress= is refused as well, so an empty field in
    // `out` means that the option was absent.
    if (out.progress != "bar" && out.progress != "plain" && out.progress != "none")
      return line.usageError("--progress needs bar, plain or none");
  }
  // A password on the command line is seen by every user of the machine (the process
  // list); QXCTL_PASSWORD keeps it out of sight.
  if (!out.password) {
    // Looked at only when the command line gave no password, so --password wins over the
    // environment. A variable that is set but empty counts as unset; one that is not a number ends
    // the command instead of being passed over.
    const char* fromEnvironment = std::getenv("QXCTL_PASSWORD");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
      const auto n = parseNumber(fromEnvironment);
      if (!n) {
        std::fprintf(stderr, "qxctl %s: QXCTL_PASSWORD needs a whole number\n", command);
        return kExitUsage;
      }
      out.password = *n;
    }
  }
  // No exit status means that the command goes on with `out` filled. On the other returns `out`
  // may be half filled, and the callers leave at once without using it.
  return std::nullopt;
}

// The core over the Qt platform, for one command.
// The core's ticks as the driver gives them, each followed by a look at what the command
// waits for; and the same look whenever the core reports news (bytes came, the search moved
// on), before the ticks due meanwhile are delivered: a transfer started on the modem's
// identification is under way before the poll's tick could send anything. So a command
// wakes only when the core has something to do, never on a timer of its own.
class WatchedTicks : public shell::TickTarget {
 public:
  // Holds a reference, so the core must outlive this object. It stands between the driver and the
  // core: DeviceRun gives the driver this object as its tick target, and this one passes the ticks
  // on.
  explicit WatchedTicks(shell::TickTarget& core) : m_core(core) {}
  std::function<void()> look;

  void Timer1Timer() override {
    ticked([this] { m_core.Timer1Timer(); });
  }
  void Find_deviceTimer() override {
    ticked([this] { m_core.Find_deviceTimer(); });
  }
  void TimerProgressTimer() override {
    ticked([this] { m_core.TimerProgressTimer(); });
  }
  // Passed through unchanged: the driver learns from the core itself how long it may stay idle.
  [[nodiscard]] int idleTicks() const override { return m_core.idleTicks(); }
  // The command is done: no tick reaches the core any more. The status poll due on the
  // tick after a transfer would otherwise go out as the program exits, and the modem's
  // reply (525 bytes, over a quarter of a second at 19200 baud) would hold up the next
  // command on the port.
  void stop() { m_stopped = true; }
  void setWakeHandler(std::function<void()> wake) override {
    // An empty handler goes on as none. Wrapped in the lambda below, it would look like a real
    // handler to the core and throw std::bad_function_call when called.
    if (!wake) {
      m_core.setWakeHandler(nullptr);
      return;
    }
    // The look comes before the wake, which gives the command its chance to start an operation
    // before the driver delivers what is due. When the news arrives inside a tick, lookNow() does
    // nothing and only the wake goes through.
    m_core.setWakeHandler([this, wake = std::move(wake)] {
      lookNow();
      wake();
    });
  }

 private:
  template <typename Tick>
  void ticked(const Tick& tick) {
    if (m_stopped) {
      return;
    }
    // The depth is above zero while the core works, so news it reports in the middle of a tick
    // does not run the command's code on a half-finished step. The look after the tick then covers
    // it.
    ++m_depth;
    tick();
    --m_depth;
    lookNow();
  }
  // Never from inside a tick or a look: the tick's own look follows it.
  void lookNow() {
    // An example: a tick raises the depth to 1, bytes arrive and the core reports news, lookNow()
    // sees 1 and returns; the tick ends, the depth is 0 and one look follows. The same count keeps
    // a look that causes news from calling itself.
    if (m_depth == 0 && look) {
      ++m_depth;
      look();
      --m_depth;
    }
  }
  shell::TickTarget& m_core;
  int m_depth = 0;
  bool m_stopped = false;
};

// One modem session for one command: it builds the core, finds the modem or waits for its call,
// and runs an event loop until done() or fail() sets the exit status. A command connects its
// handlers to app() first, then calls run() with what to do once connected and what to do at each
// later look. The first done() or fail() decides the result.
class DeviceRun {
 public:
  // The services are passed to the core by reference or address, so they are declared before m_app
  // and are destroyed after it. The TCP server goes in only with a listening port; otherwise the
  // core gets a null pointer there.
  DeviceRun(const GlobalOptions& global, const DeviceOptions& options)
      : m_options(options),
        m_global(global),
        m_app(app::PlatformServices{m_serial, m_ports, m_clock, m_desktop, m_desktop, m_desktop, m_desktop,
                                    global.listenPort != 0 ? &m_tcp : nullptr, nullptr, nullptr, &m_probe},
              qt::programPaths(global.home.empty() ? std::nullopt : std::optional<std::string>(global.home)),
              qt::defaultUpdateHost(), qt::programVersion()),
        m_ticks(m_app),
        m_driver(m_ticks) {
    m_desktop.command = options.command;
    // Toolkit errors the core reports (a faulty format) in English.
    m_core.session.language = "english";
    m_core.remote.traceRequested = global.trace;
    if (!options.port.empty()) {
      m_core.search.setExplicitPort(options.port);
    }
    // Whether the modem (or its bootloader) identified itself: the search's result.
    m_core.search.finished.connect([this](const link::OperationResult& result) {
      if (result.operation == link::DeviceOperation::Identify && result.outcome == link::Outcome::Completed) {
        m_identified = true;
      }
    });
  }

  // A port number of 0 means no --listen; this test chooses between the dial-in and the serial way
  // throughout the class.
  [[nodiscard]] bool listening() const { return m_global.listenPort != 0; }
  // Where the modem is: its serial port, or the address it dialled in from.
  [[nodiscard]] std::string where() const {
    return listening() ? m_core.remote.peerDescription() : m_core.session.port_name;
  }

  app::CommandFacade& app() { return m_core; }
  void answerYes() { m_desktop.yes = true; }

  // Runs until done() is called; step runs once the modem is connected, after each of the
  // core's ticks and each piece of news from it.
  // Returns the exit status.
  int run(const std::function<void()>& connected, const std::function<void()>& step) {
    // Both checks come before the event loop is entered and leave at once, so a mistyped port
    // costs no time-out.
    if (listening() && !m_options.port.empty()) {
      std::fprintf(stderr, "%s: --listen and --port name two ways to the modem; give one\n",
                   speaker(m_options.command).c_str());
      return kExitUsage;
    }
    if (!m_options.port.empty() && !m_ports.portExists(m_options.port)) {
      return fail("no serial port " + base::shortLine(m_options.port));
    }
    // One timer serves the search, the connection and later stages, and is started again for each.
    // Starting a running QTimer restarts it, so an earlier stage's rest is not added.
    m_deadline.setSingleShot(true);
    QObject::connect(&m_deadline, &QTimer::timeout, [this] {
      // The text is chosen from the most specific down: the one the command set for its stage,
      // then why no modem was found, then a plain time-out for a modem that is connected but
      // silent.
      if (!m_deadlineText.empty()) {
        fail(m_deadlineText);
      } else if (!m_core.search.state().device_connected()) {
        fail(notFoundText());
      } else {
        fail("time-out: the modem did not answer within " + std::to_string(m_options.timeoutSeconds) + " s");
      }
    });
    // The lambda holds references to this call's parameters, so `look` is cleared after the loop,
    // before they go out of scope.
    m_ticks.look = [this, &connected, &step] { watch(connected, step); };
    if (listening()) {
      // The modem dials in: the server opens, and the modem is identified once it is there.
      m_deadline.start(m_global.acceptTimeoutSeconds * 1000);
      using OpenFailure = remote::RemoteServer::OpenFailure;
      switch (m_core.remote.listen(m_global.listenHost, m_global.listenPort, m_core.settings.ReadRemoteAllow())) {
        case OpenFailure::None:
          break;
        case OpenFailure::AllowInvalid:
          return fail("config.ini [Remote] Allow: '" + base::shortLine(m_core.remote.badAllowEntry()) +
                      "' is neither an IPv4 address nor a range such as 10.0.0.0/8; the server was not opened");
        // The other failures share one text, except when the network module itself did not load: a
        // message about a port in use would then point the wrong way.
        default: {
          const std::string where = (m_global.listenHost.empty() ? std::string("port ") : m_global.listenHost + ":") +
                                    std::to_string(m_global.listenPort);
          // The module's own line on standard error has said why it could not be loaded.
          if (!m_networkModule.error().empty())
            return fail("cannot listen on " + where + ": the network module could not be loaded");
          return fail("cannot listen on " + where + " (in use, or not an address of this machine)");
        }
      }
      std::fprintf(stderr, "%s: waiting for the modem on port %d\n", speaker(m_options.command).c_str(),
                   m_global.listenPort);
      // The driver starts after the server is open, or after the search has been started below, so
      // its first ticks meet a core that already has something to do.
      m_driver.start();
    } else {
      m_deadline.start(m_options.timeoutSeconds * 1000);
      m_core.search.startSearch();
      m_driver.start();
      // The first probe at once rather than after a second.
      m_core.ticks.Find_deviceTimer();
    }
    // A handler may already have ended the run during the steps above. quit() on a loop that is
    // not yet running has no effect, so exec() would then wait with nothing left to end it.
    if (!m_finished) {
      m_loop.exec();
    }
    // Ticks stop first, then the command's callbacks are dropped, and only then are the port and
    // the server closed. Closing may make the core report news, which must no longer reach the
    // command.
    m_driver.stop();
    m_ticks.look = nullptr;
    m_core.search.ClosePort();
    if (m_core.remote.isOpen()) {
      m_core.remote.StopConfigServer();
    }
    return m_status;
  }

  // The first call counts and later ones return at once. That lets a command call done() after an
  // operation that may already have failed: the failure's message and status stand.
  void done(int status = kExitOk) {
    if (m_finished)
      return;
    m_finished = true;
    // Stopped before the loop is asked to quit, since events already queued can still be delivered
    // before exec() returns.
    m_ticks.stop();
    m_status = status;
    m_loop.quit();
  }
  // Prints the message and ends the run with kExitFailure; after the run has ended it prints
  // nothing, so a command gives one error rather than a chain of them. The text is cut to one
  // short line because it can hold device or file names.
  int fail(const std::string& text) {
    if (!m_finished) {
      std::fprintf(stderr, "%s: %s\n", speaker(m_options.command).c_str(), base::shortLine(text, 300).c_str());
    }
    done(kExitFailure);
    return kExitFailure;
  }
  // The deadline starts again: each stage of a command gets the whole time-out.
  void restartDeadline() { m_deadline.start(m_options.timeoutSeconds * 1000); }
  // For stages that something else times: the log's own timer, or the flash watchdog during the
  // image. A stage after that must call restartDeadline(), or nothing limits its wait.
  void stopDeadline() { m_deadline.stop(); }
  // What the deadline says from now on, instead of its own words.
  void setDeadlineText(std::string text) { m_deadlineText = std::move(text); }
  // Losing the modem after this is no failure (a restart).
  void expectDisconnect() { m_disconnectExpected = true; }
  // A modem found in its bootloader counts as connected (flashing).
  void acceptBootloader() { m_bootloaderAccepted = true; }

 private:
  // Called when the deadline passes without a connected modem. Over --listen it tells three cases
  // apart: a caller still connected but not identified, no caller at all, and callers that came
  // without a valid identification.
  std::string notFoundText() {
    if (listening()) {
      if (m_core.remote.clientConnected()) {
        return "the modem that dialled in (" + m_core.remote.peerDescription() + ") did not identify itself";
      }
      const std::string within = " on port " + std::to_string(m_global.listenPort) + " within " +
                                 std::to_string(m_global.acceptTimeoutSeconds) + " s";
      // The count picks the wording: 0 gives "no modem dialled in", 1 gives "1 caller connected",
      // 3 gives "3 callers connected".
      const int callers = m_core.remote.callersSeen();
      return callers == 0
                 ? "no modem dialled in" + within
                 : "no modem identified itself" + within + " (" + std::to_string(callers) +
                       (callers == 1 ? " caller" : " callers") + " connected and sent no valid identification)";
    }
    // A port that could not be opened explains more than "no modem answered", so it goes before
    // the other serial texts.
    if (m_core.search.portBlocked().reason != link::PortBlocked::Reason::None)
      return blockedText(m_core.search.portBlocked());
    if (!m_options.port.empty()) {
      return "no modem answered on " + m_options.port + " within " + std::to_string(m_options.timeoutSeconds) + " s";
    }
    return m_core.search.state().port_found ? "no modem answered on " + m_core.session.port_name
                                            : "no modem found (no serial port marked STMicro; name one with --port)";
  }
  // The two reasons need different help: a port in use names the programs that hold it when they
  // are known, and the other text tells how to get the permission. Callers make sure first that
  // the reason is not None.
  static std::string blockedText(const link::PortBlocked& blocked) {
    const std::string port = base::shortLine(blocked.port);
    if (blocked.reason == link::PortBlocked::Reason::InUse) {
      return port + " is in use by " +
             (blocked.holders.empty() ? std::string("another program")
                                      : base::shortLine(link::holdersText(blocked.holders), 200)) +
             "; close it and try again";
    }
    return "no permission to open " + port +
           "; add your user to the dialout group (sudo usermod -aG dialout $USER) and log in again "
           "('qxctl doctor' tells more)";
  }

  // The look behind each tick and each piece of news. It moves the run from searching to
  // connected, calls `connected` once at that point, and calls `step` at the looks that follow. A
  // blocked port or a lost modem ends the run here, so the commands need not test for either.
  void watch(const std::function<void()>& connected, const std::function<void()>& step) {
    if (m_finished)
      return;
    auto& s = m_core.session;
    // Checked before the connection state, so a port that is in use or forbidden fails at once
    // instead of using up the time-out.
    if (m_core.search.portBlocked().reason != link::PortBlocked::Reason::None) {
      fail(blockedText(m_core.search.portBlocked()));
      return;
    }
    if (!m_connected) {
      if (!m_identified) {
        return;
      }
      // Taken back before the states are tested: if neither the firmware nor the bootloader is
      // present now, the run waits for the next identification.
      m_identified = false;
      if (m_core.search.state().device_connected()) {
        m_connected = true;
        // Restarted before connected() is called, not after. runLog stops the deadline in its
        // callback, and a restart after that would end a log that runs longer than the time-out.
        restartDeadline();
        if (connected)
          connected();
      } else if (m_core.search.state().bootloader_present()) {
        // Only flash accepts this. The other commands need the modem's firmware, so they fail with
        // advice rather than wait for an answer.
        if (m_bootloaderAccepted) {
          m_connected = true;
          restartDeadline();
          if (connected)
            connected();
        } else {
          fail("the modem runs its bootloader; restart it into its firmware first");
        }
      }
      // The look that made the connection does not also run `step`; the first step comes with the
      // next tick or news.
      return;
    }
    // Restart, flash and transparent mode announce that the modem will go away. For them `step`
    // keeps running while it is gone, which is how flash notices its return.
    if (!m_core.search.state().device_connected() && !m_disconnectExpected) {
      fail(listening() ? "the modem's GPRS connection ended" : "lost the modem's port " + s.port_name);
      return;
    }
    if (step)
      step();
  }

  // Both are copies, so DeviceRun does not depend on the caller's objects. From here down the
  // order matters: members are built top to bottom, and the core, the ticks and the driver each
  // take the ones before them.
  DeviceOptions m_options;
  GlobalOptions m_global;
  qt::QtSerialPort m_serial;
  // Qt Network is loaded only by the commands that listen (qtplatform/NetworkModule.h).
  qt::NetworkModule m_networkModule{qt::NetworkModule::defaultPaths()};
  qt::ModuleTcpServer m_tcp{m_networkModule};
  qt::QtSystemProbe m_probe;
  qt::QtPortEnumerator m_ports;
  qt::QtClock m_clock;
  ConsoleDesktop m_desktop;
  app::App m_app;
  // The commands' view of m_app, built from it and therefore declared after it. The handlers that
  // commands connect hang on this object's signals.
  app::CommandFacade m_core{m_app.commands()};
  WatchedTicks m_ticks;
  qt::Driver m_driver;
  QEventLoop m_loop;
  QTimer m_deadline;
  bool m_finished = false;
  bool m_connected = false;
  bool m_identified = false;
  bool m_disconnectExpected = false;
  bool m_bootloaderAccepted = false;
  std::string m_deadlineText;
  // Failure until done() says otherwise, so a loop that ends some other way does not pass for
  // success.
  int m_status = kExitFailure;
};

// Two decimals, rounded: 12.345678 gives "12.35". snprintf cuts the text at 31 characters, so a
// huge value is shortened and does not overrun the buffer.
std::string fixed2(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// The network time as ISO 8601 text.
std::string networkTime(const monitor::StatusRecord& r) {
  const auto t = r.networkTime();
  char buf[48];
  // The precision pads with zeros: 7 March 2031, 9:05:00 gives "2031-03-07T09:05:00". There is no
  // zone suffix, as the record's fields are printed as they are.
  std::snprintf(buf, sizeof buf, "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

// The value as the text shows it, two decimals, as a JSON number.
double asShown(double v) {
  // Goes through the text so that the JSON and the text output show the same value: 12.345678
  // becomes 12.35 in both. Writing and reading use the same C locale, so a decimal comma written
  // by one is understood by the other.
  return std::strtod(fixed2(v).c_str(), nullptr);
}

// The status record as one JSON object, numbers as numbers.
QJsonObject statusJson(const monitor::StatusRecord& r, const std::string& port) {
  using namespace monitor::status;
  // The kind is given beside the value because the number alone does not say how the input is set
  // up.
  const auto input = [&r](int number, std::size_t kind) {
    return QJsonObject{{"kind", r.u8(kind)}, {"value", asShown(r.inputValue(number))}};
  };
  return QJsonObject{
      {"port", QString::fromStdString(port)},
      {"device_id", r.u16(kDeviceId)},
      {"imei", QString::fromStdString(r.imei())},
      {"type", QString::fromStdString(link::PortSearch::TypeDeviceToString(r.u8(kDeviceType)))},
      {"firmware", QString::fromStdString(r.firmwareVersion())},
      {"gsm_registration", r.u8(kRegistration) & 0x0F},
      {"gprs_registration", r.u8(kRegistration) >> 4},
      {"signal_quality", r.u8(kSignal)},
      {"connections", QJsonArray{r.connectionUp(0), r.connectionUp(1), r.connectionUp(2)}},
      {"operating_time_s", static_cast<qint64>(r.u32(kOperatingTime))},
      {"supply_v", asShown(r.supplyVolts())},
      {"temperature_c", r.temperature()},
      {"input1", input(1, kInput1Kind)},
      {"input2", input(2, kInput2Kind)},
      {"current_sim", r.u8(kCurrentSim)},
      {"network_time", QString::fromStdString(networkTime(r))},
  };
}

std::string statusText(const monitor::StatusRecord& r, const std::string& port) {
  using namespace monitor::status;
  // Must show the same record as statusJson: a field added to one needs its line in the other. The
  // registration byte holds two numbers, GSM in the low four bits and GPRS in the high four, so
  // 0x51 reads as GSM 1 and GPRS 5.
  const auto on = [&r](int i) { return r.connectionUp(i); };
  const std::string type = link::PortSearch::TypeDeviceToString(r.u8(kDeviceType));
  const int temperature = r.temperature();
  std::string s;
  s += "port:             " + port + "\n";
  s += "device id:        " + std::to_string(r.u16(kDeviceId)) + "\n";
  s += "imei:             " + r.imei() + "\n";
  s += "type:             " + type + "\n";
  s += "firmware:         " + r.firmwareVersion() + "\n";
  s += "gsm registration: " + std::to_string(r.u8(kRegistration) & 0x0F) + "\n";
  s += "gprs registration:" + std::string(" ") + std::to_string(r.u8(kRegistration) >> 4) + "\n";
  s += "signal quality:   " + std::to_string(r.u8(kSignal)) + " of 31\n";
  s += "connections:      " + std::string(on(0) ? "ON" : "OFF") + " " + (on(1) ? "ON" : "OFF") + " " +
       (on(2) ? "ON" : "OFF") + "\n";
  s += "operating time:   " + monitor::operatingTimeText(r.u32(kOperatingTime)) + "\n";
  s += "supply:           " + fixed2(r.supplyVolts()) + " V\n";
  s += "temperature:      " + std::to_string(temperature) + " C\n";
  s += "input 1:          " + fixed2(r.inputValue(1)) + " (kind " + std::to_string(r.u8(kInput1Kind)) + ")\n";
  s += "input 2:          " + fixed2(r.inputValue(2)) + " (kind " + std::to_string(r.u8(kInput2Kind)) + ")\n";
  s += "current sim:      " + std::to_string(r.u8(kCurrentSim)) + "\n";
  s += "network time:     " + networkTime(r) + "\n";
  return s;
}

// Counts the status replies the monitor took.
struct StatusCounter {
  explicit StatusCounter(app::CommandFacade& app) {
    // The handler keeps this object's address, so a counter must stay where it was built, neither
    // copied nor moved, for as long as the run delivers replies. The commands make it right after
    // their DeviceRun, as a local beside it.
    app.monitor.history().changed.connect([this] { ++count; });
  }
  // Commands compare it with what they have handled. A look comes for many reasons, and the number
  // tells whether a status reply has arrived since the last one.
  int count = 0;
};

// Lists what the system reports and opens no port, so it needs neither a DeviceRun nor an event
// loop and works while another program holds the modem.
int runPorts(const GlobalOptions&, const std::vector<std::string>& args) {
  DeviceOptions o;
  if (const auto ended =
          parseOptions("ports", args, {Flag::Json},
                       "Usage: qxctl ports [--port DEVICE] [--json]\n\nEvery serial port; the modem's "
                       "is marked with '*'.\n\n"
                       "  --port DEVICE  list this port too, as the modem's (a pseudo-terminal, say)\n"
                       "  --json         one JSON object: {\"modem\": PATH or null, \"ports\": [{\"path\",\n"
                       "                 \"description\", \"manufacturer\", \"usb_id\", \"modem\"}]}\n",
                       o, false)) {
    return *ended;
  }
  qt::QtPortEnumerator ports;
  auto list = ports.ports();
  // A port named with --port may exist without being enumerated, as a pseudo-terminal does. It is
  // added only if it exists and is not listed yet, so it cannot appear twice. Its zero ids give a
  // null "usb_id" below.
  if (!o.port.empty() && ports.portExists(o.port) &&
      std::none_of(list.begin(), list.end(), [&o](const auto& p) { return p.name == o.port; })) {
    list.push_back({o.port, "named with --port", "", 0, 0});
  }
  // Plain text order, so ttyACM10 comes before ttyACM2. Sorted after the extra port is added, so
  // that one takes its place among the rest.
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  const auto modem = link::findModemPortName(list, o.port, !o.port.empty() && ports.portExists(o.port));
  if (o.json) {
    QJsonArray array;
    for (const auto& p : list) {
      char usb[16] = "";
      // Both ids at zero mean no USB device. Otherwise the pair is written in hex with leading
      // zeros, as in "1a2b:003c".
      if (p.vendorId != 0 || p.productId != 0)
        std::snprintf(usb, sizeof usb, "%04x:%04x", p.vendorId, p.productId);
      array.append(QJsonObject{{"path", QString::fromStdString(p.name)},
                               {"description", QString::fromStdString(p.description)},
                               {"manufacturer", QString::fromStdString(p.manufacturer)},
                               {"usb_id", usb[0] != '\0' ? QJsonValue(QString::fromLatin1(usb)) : QJsonValue()},
                               {"modem", modem && *modem == p.name}});
    }
    // "modem" is null when none was found, so the key is present in both cases.
    const QJsonObject object{{"modem", modem ? QJsonValue(QString::fromStdString(*modem)) : QJsonValue()},
                             {"ports", array}};
    std::fputs(QJsonDocument(object).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
    return kExitOk;
  }
  for (const auto& p : list) {
    std::string about = p.description;
    // The space is put in only after a description: "Modem" by "Acme" gives "Modem (Acme)", and
    // without a description the text is "(Acme)".
    if (!p.manufacturer.empty())
      about += (about.empty() ? "" : " ") + std::string("(") + p.manufacturer + ")";
    std::printf("%s %-20s %s\n", modem && *modem == p.name ? "*" : " ", p.name.c_str(), about.c_str());
  }
  return kExitOk;
}

int runIdentify(const GlobalOptions& global, const std::vector<std::string>& args) {
  DeviceOptions o;
  if (const auto ended = parseOptions("identify", args, {Flag::Json},
                                      "Usage: qxctl identify [--json] [OPTIONS]\n\nFinds the modem and prints its "
                                      "port, type, IMEI and firmware.\n\n"
                                      "  --json            one JSON object on one line: {\"port\", \"type\",\n"
                                      "                    \"device_type\", \"imei\", \"firmware\"}\n",
                                      o)) {
    return *ended;
  }
  DeviceRun run(global, o);
  StatusCounter statuses(run.app());
  return run.run({}, [&] {
    // The IMEI and the firmware version come with the status record, so the command waits for the
    // first reply after the connection instead of printing at once.
    if (statuses.count == 0)
      return;
    const auto& r = run.app().monitor.status_record();
    // Only the low four bits name the type: 0x23 is taken as type 3. The name and the JSON number
    // both come from this masked value.
    const auto type = static_cast<std::uint8_t>(run.app().search.state().device_type & 0x0F);
    const std::string typeName = link::PortSearch::TypeDeviceToString(type);
    if (o.json) {
      const QJsonObject object{{"port", QString::fromStdString(run.where())},
                               {"type", QString::fromStdString(typeName)},
                               {"device_type", type},
                               {"imei", QString::fromStdString(r.imei())},
                               {"firmware", QString::fromStdString(r.firmwareVersion())}};
      std::fputs(QJsonDocument(object).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
    } else {
      std::printf("%s: %s imei %s firmware %s\n", run.where().c_str(), typeName.c_str(), r.imei().c_str(),
                  r.firmwareVersion().c_str());
    }
    run.done();
  });
}

int runStatus(const GlobalOptions& global, const std::vector<std::string>& args) {
  DeviceOptions o;
  if (const auto ended = parseOptions("status", args, {Flag::Json, Flag::Watch},
                                      "Usage: qxctl status [--json] [--watch] [OPTIONS]\n\nThe modem's live state; "
                                      "--watch prints every status reply until interrupted.\n\n",
                                      o)) {
    return *ended;
  }
  DeviceRun run(global, o);
  StatusCounter statuses(run.app());
  // How many replies had arrived at the last print. The newest record is what gets printed, so two
  // replies between two looks give one output, not two.
  int printed = 0;
  return run.run({}, [&] {
    if (statuses.count == printed)
      return;
    printed = statuses.count;
    const auto& record = run.app().monitor.status_record();
    const std::string port = run.where();
    if (o.json) {
      // One object a line, so that --watch gives a stream a line at a time.
      std::fputs(QJsonDocument(statusJson(record, port)).toJson(QJsonDocument::Compact).append('\n').constData(),
                 stdout);
    } else {
      std::fputs(statusText(record, port).c_str(), stdout);
    }
    // A pipe is buffered in blocks, so without the flush a reader of --watch would get its lines
    // late.
    std::fflush(stdout);
    if (!o.watch) {
      run.done();
    } else {
      if (!o.json)
        std::fputs("\n", stdout);
      // Each reply buys another full time-out. --watch can run on without limit, and ends with an
      // error once the modem falls silent for that long.
      run.restartDeadline();
    }
  });
}

int runLog(const GlobalOptions& global, const std::vector<std::string>& args) {
  DeviceOptions o;
  if (const auto ended = parseOptions(
          "log", args, {Flag::Seconds},
          "Usage: qxctl log [--seconds N] [OPTIONS]\n\nThe modem's diagnostic events for N seconds (default 10).\n\n",
          o)) {
    return *ended;
  }
  DeviceRun run(global, o);
  QTimer end;
  end.setSingleShot(true);
  // The timer ends the command with success: reaching the end of the period is the normal way out,
  // and a period without events is no error.
  QObject::connect(&end, &QTimer::timeout, [&run] { run.done(); });
  // Each line as the log takes it.
  run.app().diagnostics.lineAdded.connect([](const monitor::DiagnosticLine& line) {
    std::printf("%s\n", line.shown().c_str());
    std::fflush(stdout);
  });
  return run.run(
      [&] {
        // The log may run longer than the time-out, so `end` takes over from the deadline here.
        // The N seconds count from the connection, not from the start of the search.
        run.stopDeadline();
        end.start(o.seconds * 1000);
      },
      [] {});
}

// Read or write: started once connected, ended by the exchange's result. A password the
// modem asks for is the one given, sent once; once the modem accepts it, the operation
// starts again.
int runTransfer(DeviceRun& run, const DeviceOptions& options, const std::optional<config::ConfigImage>& blocks,
                const std::function<void(const link::OperationResult&)>& onDone) {
  // Shared by read, write and the dry run; `blocks` decides the direction. The handlers connected
  // here hold references to this call's locals and nothing disconnects them, so call it once for a
  // DeviceRun and start no second exchange on that run afterwards.
  auto& exchange = run.app().modem.exchange;
  exchange.verifyWrites = options.verify;
  const bool write = blocks.has_value();
  // Called at the connection and again after a password is accepted, so it must be able to begin
  // the whole operation afresh.
  const auto start = [&] {
    if (write) {
      exchange.writeBlocks(*blocks);
    } else {
      exchange.ReadFromDevice();
    }
  };
  bool passwordSent = false;
  // The deadline is restarted at the connection and here, not for each block: a write and its
  // reading back share one --timeout.
  exchange.step.connect([&](link::ExchangeStep step, link::DeviceOperation) {
    if (step == link::ExchangeStep::PasswordAccepted) {
      run.restartDeadline();
      start();
    }
  });
  const char* what = write ? "write" : "read";
  // What the modem holds after a write that did not complete.
  const auto held = [&](const link::OperationResult& result) -> std::string {
    if (!write)
      return std::string();
    // What was acknowledged is certain; a block whose acknowledgement was lost may still
    // have been stored.
    if (result.partial)
      return "; the modem acknowledged block 1, not block 2: it holds the new block 1 and perhaps its old block 2 "
             "(read it back with qxctl read, or write again)";
    if (result.block1Unconfirmed)
      return "; block 1 was sent but its answer never came: the modem may now hold the new block 1 with its old "
             "block 2 (read it back with qxctl read, or write again)";
    return "; the modem acknowledged neither block";
  };
  exchange.finished.connect([&](const link::OperationResult& result) {
    using link::Outcome;
    switch (result.outcome) {
      case Outcome::Completed:
        // Called while the session is still up and before done(), so the caller can copy the image
        // out of the core. It runs only for a completed exchange.
        onDone(result);
        run.done();
        break;
      case Outcome::VerifyMismatch: {
        // A bit for each block: 1 gives "block 1", 2 gives "block 2", 3 gives "block 1 and block
        // 2".
        std::string differing = (result.differingBlocks & 1U) != 0 ? "block 1" : "";
        if ((result.differingBlocks & 2U) != 0)
          differing += differing.empty() ? "block 2" : " and block 2";
        run.fail("the modem acknowledged the write, but " + differing + " reads back different from what was sent");
        break;
      }
      case Outcome::EndedWithoutData:
        run.fail(write ? "the modem ended the write without taking the configuration (status 5)"
                       : "the modem ended the read without sending its configuration (status 5)");
        break;
      case Outcome::Refused:
        run.fail(std::string("the modem refused the ") + what + " (status " + std::to_string(result.status) + ")" +
                 held(result));
        break;
      case Outcome::UnknownBlock:
        run.fail("the modem answered with a configuration block it should not have");
        break;
      case Outcome::PasswordRequired:
        // Three cases: no password to give, one already sent, or the first request. `passwordSent`
        // keeps a modem that asks again from receiving the same password over and over.
        if (!options.password) {
          run.fail("the modem asks for its configuration password; pass it with --password N");
        } else if (passwordSent) {
          run.fail("the modem asks for its password again");
        } else {
          passwordSent = true;
          exchange.sendPassword(static_cast<std::uint16_t>(static_cast<std::uint32_t>(*options.password) & 0xFFFFU));
        }
        break;
      case Outcome::PasswordRefused:
        // A refused password need not be the one from this command line: the exchange may have
        // used a stored one, and then the advice is to pass the right one.
        run.fail(result.storedPassword ? "the modem refused the stored password; pass the right one with --password N"
                                       : "the modem refused the password");
        break;
      case Outcome::TimedOut:
        run.fail("time-out: the modem did not answer" + held(result));
        break;
      case Outcome::LinkLost:
        run.fail("lost the modem at " + run.where() + held(result));
        break;
      case Outcome::Busy:
        run.fail(std::string("another operation with the modem is running; the ") + what + " was not started");
        break;
    }
  });
  // The operation starts as soon as the modem is connected. There is no step, since the signals
  // above end the run.
  return run.run(start, {});
}

int runRead(const GlobalOptions& global, const std::vector<std::string>& args) {
  DeviceOptions o;
  if (const auto ended = parseOptions(
          "read", args, {Flag::Output},
          "Usage: qxctl read -o FILE.fcg [OPTIONS]\n\nReads the modem's configuration into a file (-o - writes it to "
          "standard output).\n\n",
          o)) {
    return *ended;
  }
  if (o.output.empty()) {
    std::fputs("qxctl read: name the file with -o FILE.fcg\n", stderr);
    return kExitUsage;
  }
  const bool toStandardOutput = o.output == kStandardOutput;
  // A path the file could not be saved to is refused before the modem is read.
  if (const auto target = base::checkSaveTarget(o.output); !toStandardOutput && !target) {
    std::fprintf(stderr, "%s: %s\n", speaker(o.command).c_str(), target.problem(o.output).c_str());
    return kExitFailure;
  }
  DeviceRun run(global, o);
  // A failed save is remembered instead of reported inside the callback, because the exchange
  // itself succeeded and runTransfer will return kExitOk. It is turned into a failure once the run
  // is over.
  std::string problem;
  int status = runTransfer(run, o, std::nullopt, [&](const link::OperationResult&) {
    const auto bytes = config::encodeFcg(run.app().modem.image);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (toStandardOutput) {
      if (!writeStandardOutput(text))
        problem = "cannot write to standard output";
    } else if (const auto saved = base::saveFileAtomically(o.output, text, config::kConfigFileMode); !saved) {
      problem = saved.problem(o.output);
    }
  });
  if (status == kExitOk && !problem.empty()) {
    std::fprintf(stderr, "%s: %s\n", speaker(o.command).c_str(), problem.c_str());
    return kExitFailure;
  }
  // The file's own bytes stand alone on standard output.
  if (status == kExitOk && !toStandardOutput)
    std::printf("configuration read into %s\n", o.output.c_str());
  return status;
}

// The settings of an image as the file commands name them (decoded on a core of its own).
std::optional<QJsonObject> settingsOf(const GlobalOptions& global, const config::ConfigImage& image) {
  // A fresh core with default controls for each image, so both sides of a comparison start from
  // the same state. This matters for a rate that its list does not name, which leaves the control
  // at what it showed before.
  HeadlessCore core(global.home, std::nullopt);
  if (auto problem = core.startWithDefaults()) {
    std::fprintf(stderr, "qxctl write: %s\n", problem->c_str());
    return std::nullopt;
  }
  // The image must be in place before the codec runs: WriteConfigToObjects() decodes it into the
  // controls, and configToJson() then reads the controls.
  core.app().modem.image = image;
  core.app().codec.WriteConfigToObjects();
  return configToJson(core.app());
}

// write --dry-run: the modem is read, and what the write would change is listed.
int writeDryRun(const GlobalOptions& global, const DeviceOptions& o, const config::ConfigImage& image) {
  // The file is decoded before the modem is contacted, so a problem on this side is reported
  // without a search.
  const auto wanted = settingsOf(global, image);
  if (!wanted)
    return kExitFailure;
  DeviceRun run(global, o);
  config::ConfigImage modem;
  // A plain read, with no blocks passed, so nothing is written. The image is copied out of the
  // core in the callback and compared once the session is closed.
  const int status =
      runTransfer(run, o, std::nullopt, [&](const link::OperationResult&) { modem = run.app().modem.image; });
  if (status != kExitOk)
    return status;
  const auto held = settingsOf(global, modem);
  if (!held)
    return kExitFailure;
  // The modem is side "a" and the file side "b", so a line reads from what is held to what a write
  // would bring. The stored images are needed as well, because baud rates outside the lists do not
  // show up in the JSON.
  QJsonObject diff = differences(*held, *wanted);
  addStoredBaudRates(diff, *held, *wanted, modem, image);
  // The modem's passwords are not printed: that they change is enough.
  for (const char* secret : {"PassW", "SMSPass"}) {
    if (diff.contains(secret))
      diff.insert(secret, QJsonObject{{"a", "***"}, {"b", "***"}});
  }
  if (o.json) {
    std::printf("%s", QJsonDocument(diff).toJson(QJsonDocument::Indented).toStdString().c_str());
  } else if (diff.isEmpty()) {
    std::printf("the modem already holds this configuration; a write would change nothing\n");
  } else {
    for (auto it = diff.begin(); it != diff.end(); ++it) {
      std::printf("%s\n", differenceLine(it.key(), it.value().toObject()).c_str());
    }
  }
  return kExitOk;
}

// The order protects the modem: the file is read, checked and loaded before a DeviceRun exists, so
// a bad file ends the command with nothing sent.
int runWrite(const GlobalOptions& global, const std::vector<std::string>& args) {
  DeviceOptions o;
  if (const auto ended = parseOptions(
          "write", args, {Flag::File, Flag::NoVerify, Flag::DryRun, Flag::Json},
          "Usage: qxctl write FILE.fcg [--no-verify] [--dry-run [--json]] [OPTIONS]\n\nWrites a configuration file "
          "to the modem as it stands, then reads it back and compares (--no-verify: not).\n"
          "--dry-run reads the modem instead and lists what the write would change, as qxctl diff does (MODEM\n"
          "value -> FILE value; --json: as JSON), and writes nothing.\n\n",
          o)) {
    return *ended;
  }
  if (o.positional.empty()) {
    std::fputs("qxctl write: name one .fcg file\n", stderr);
    return kExitUsage;
  }
  const std::string& path = o.positional[0];
  // The read is limited to kMaxFcgRead, so a wrong path to a huge file does not load it whole.
  const auto file = base::readFileBytes(path, config::kMaxFcgRead);
  if (!file.ok()) {
    std::fprintf(stderr, "%s: %s\n", speaker(o.command).c_str(), file.problem(path).c_str());
    return kExitFailure;
  }
  // Both blocks are checked as the modem will check them before anything is sent: a
  // damaged file must not leave the modem with one new block and one old.
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(file.bytes.data()), file.bytes.size());
  if (const std::string fault = config::fcgDamage(bytes); !fault.empty()) {
    std::fprintf(stderr, "%s: '%s' %s; nothing was sent\n", speaker(o.command).c_str(), base::shortLine(path).c_str(),
                 fault.c_str());
    return kExitFailure;
  }
  config::ConfigImage image;
  config::loadFcg(bytes, image);
  if (o.dryRun)
    return writeDryRun(global, o, image);
  DeviceRun run(global, o);
  // The file's blocks go to the modem byte for byte.
  bool verified = false;
  // `verified` comes from the exchange's result. A completed write can still be unverified, and
  // the messages below separate the three cases: verified, reading back failed, and not asked for.
  const int status = runTransfer(run, o, image, [&](const link::OperationResult& r) { verified = r.verified; });
  if (status == kExitOk) {
    if (verified) {
      std::printf("configuration written and verified from %s\n", path.c_str());
    } else if (o.verify) {
      std::printf("configuration written from %s; reading it back failed, so it is not verified\n", path.c_str());
    } else {
      std::printf("configuration written from %s\n", path.c_str());
    }
  }
  return status;
}

int runRestart(const GlobalOptions& global, const std::vector<std::string>& args) {
  DeviceOptions o;
  if (const auto ended = parseOptions("restart", args, {Flag::Bootloader},
                                      "Usage: qxctl restart [--bootloader] [OPTIONS]\n\nRestarts the modem, into its "
                                      "bootloader with --bootloader.\n\n",
                                      o)) {
    return *ended;
  }
  DeviceRun run(global, o);
  // Reports a restart that could not be sent. Other results of the search come through the same
  // signal and are ignored here.
  run.app().search.finished.connect([&run](const link::OperationResult& result) {
    if (result.operation == link::DeviceOperation::Restart && result.outcome == link::Outcome::Busy) {
      run.fail("another operation with the modem is running; the restart was not sent");
    }
  });
  const int status = run.run(
      [&] {
        // Announced before the reset goes out, because the modem drops off the port as it restarts
        // and watch() would call that a lost modem.
        run.expectDisconnect();
        run.app().search.ResetDevice(o.bootloader ? 1 : 0);
        // The command does not wait for the modem to come back. If the busy result arrives during
        // the call above, fail() has already settled the run and this done() changes nothing.
        run.done();
      },
      {});
  // Printed after run() has returned, so it appears only when no failure took the place of the
  // success.
  if (status == kExitOk)
    std::printf("restart sent\n");
  return status;
}

// The five lines of the firmware page for a file.
QJsonObject firmwareJson(const firmware::FirmwareFile& f) {
  QJsonObject o;
  o["path"] = QString::fromStdString(f.path);
  o["hardware_type"] = f.hardware_type;
  o["hardware"] = QString::fromStdString(link::PortSearch::TypeDeviceToString(f.hardware_type));
  o["version"] = f.firmware_version;
  // Each part is padded with zeros: 12, 345 and 6 give "0012.0345.06".
  o["build"] = QString::asprintf("%.4d.%.4d.%.2d", f.build_part1, f.build_part2, f.build_part3);
  o["image_size"] = static_cast<qint64>(f.image_size);
  o["file_size"] = static_cast<qint64>(f.bytes.size());
  o["complete"] = f.complete();
  // Four digits are the least, not the most: 0x1A prints as 0x001A, and a larger value keeps all
  // its digits.
  o["crc"] = QString::asprintf("0x%.4X", static_cast<unsigned>(f.image_crc));
  QJsonArray lines;
  for (const auto& line : f.labelLines())
    lines.append(QString::fromStdString(line));
  o["lines"] = lines;
  return o;
}

// The one firmware file a command names, read and checked (any hardware); the exit status
// when the command ends here.
std::optional<int> readNamedFirmware(const DeviceOptions& o, firmware::FirmwareCheck& check) {
  if (o.positional.empty()) {
    std::fprintf(stderr, "%s: name one firmware file\n", speaker(o.command).c_str());
    return kExitUsage;
  }
  const std::string& path = o.positional[0];
  // Type 0 with any hardware allowed: the modem is not known yet, so the file is judged on its
  // own. runFlash reads it again with the modem's real type.
  check = firmware::readFirmwareFile(path, 0, true);
  if (!check.file && !check.damaged) {
    std::fprintf(stderr, "%s: %s\n", speaker(o.command).c_str(), check.problemText(path).c_str());
    return kExitFailure;
  }
  return std::nullopt;
}

int runFwinfo(const GlobalOptions&, const std::vector<std::string>& args) {
  DeviceOptions o;
  if (const auto ended = parseOptions("fwinfo", args, {Flag::Json, Flag::File},
                                      "Usage: qxctl fwinfo FILE.bin [--json]\n\nShows what a firmware file's header "
                                      "says, as the firmware page shows it.\n",
                                      o, false)) {
    return *ended;
  }
  firmware::FirmwareCheck check;
  if (const auto ended = readNamedFirmware(o, check)) {
    return *ended;
  }
  // A damaged file is shown as its header describes it, with what is wrong.
  const firmware::FirmwareFile& file = check.file ? *check.file : *check.damaged;
  const std::string problem = check.problemText(o.positional[0]);
  if (o.json) {
    QJsonObject object = firmwareJson(file);
    object["intact"] = problem.empty();
    // Given only when the check came as far as the checksum: for a good file, or for one whose
    // checksum is the problem. For other damage the key is left out.
    if (check.file || check.problem == firmware::FirmwareProblem::WrongCrc)
      object["image_crc_computed"] = QString::asprintf("0x%.8X", static_cast<unsigned>(check.actualCrc));
    if (!problem.empty())
      object["problem"] = QString::fromStdString(problem);
    std::fputs(QJsonDocument(object).toJson(QJsonDocument::Indented).constData(), stdout);
  } else {
    for (const auto& line : file.labelLines())
      std::printf("%s\n", line.c_str());
    if (problem.empty())
      std::printf("Image check: size and CRC-32 match the header\n");
  }
  // The header is shown first, and the exit status still says failure, so a script can rely on the
  // status without reading the output.
  if (!problem.empty()) {
    std::fprintf(stderr, "%s: %s; it cannot be flashed\n", speaker(o.command).c_str(), problem.c_str());
    return kExitFailure;
  }
  return kExitOk;
}

// The flash's progress on stderr: on a terminal a bar redrawn in place; otherwise (a log, a
// pipe, --progress plain) a line at every tenth of the image, which a log keeps readable.
class ProgressLine {
 public:
  // mode: "bar", "plain", "none", or empty for a bar on a terminal and lines elsewhere.
  explicit ProgressLine(const std::string& mode)
      : m_mode(mode == "none"                ? Mode::None
               : mode == "plain"             ? Mode::Plain
               : mode == "bar"               ? Mode::Bar
               : isatty(fileno(stderr)) != 0 ? Mode::Bar
                                             : Mode::Plain) {}
  // Ends an open bar on the ways out that do not call finish(), so the next output starts on a
  // line of its own.
  ~ProgressLine() { finish(); }
  // `percent` must lie within 0 to 100, because the bar's field widths are computed from it. An
  // unchanged value draws nothing, so it can be called for each block.
  void show(int percent, const char* what) {
    if (m_mode == Mode::None || (percent == m_percent && what == m_what))
      return;
    if (m_mode == Mode::Plain) {
      // Each tenth once, as it is passed.
      const int tenth = percent / 10 * 10;
      if (what == m_what && tenth <= m_percent)
        return;
      m_percent = tenth;
      m_what = what;
      std::fprintf(stderr, "%s: %d %%\n", what, tenth);
      std::fflush(stderr);
      return;
    }
    m_percent = percent;
    m_what = what;
    // The bar has 30 cells: 50 % fills 15 and leaves 15 blank. "%.*s" prints that many characters
    // from the start of each string, and "\r" goes back to the line's start to draw over the old
    // bar.
    const int filled = percent * 30 / 100;
    std::fprintf(stderr, "\r%-10s [%.*s%.*s] %3d %%", what, filled, "##############################", 30 - filled,
                 "                              ", percent);
    std::fflush(stderr);
    // The cursor now stands at the end of an unfinished line; finish() must end it before other
    // text is printed.
    m_open = true;
  }
  // May be called repeatedly: only an open bar gets a newline, and plain or silent mode prints
  // nothing here.
  void finish() {
    if (m_open)
      std::fputs("\n", stderr);
    m_open = false;
  }

 private:
  enum class Mode { Bar, Plain, None } m_mode;
  bool m_open = false;
  int m_percent = -1;
  const char* m_what = nullptr;
};

// Names the step in a refusal, with the command's code beside it. A code not listed is taken as
// the block command of a transfer over GPRS.
const char* stepName(std::uint8_t code) {
  switch (code) {
    case link::kCmdFlashBegin:
      return "start (0x10)";
    case link::kCmdImageLength:
      return "length (0x12)";
    case link::kCmdImageHeader:
      return "header (0x13)";
    case link::kCmdImageBlock:
      return "image block (0x14)";
    case link::kCmdImageEnd:
      return "finish (0x15)";
    default:
      return "remote block (0xD1)";
  }
}

// Goes through Starting, Flashing, Restarting and Checking on a serial port; over --listen it ends
// as soon as the file is sent. The signals report what happened, while the step callback follows
// the stage and adjusts the deadline.
int runFlash(const GlobalOptions& global, const std::vector<std::string>& args) {
  DeviceOptions o;
  if (const auto ended =
          parseOptions("flash", args, {Flag::File, Flag::Resume, Flag::Progress},
                       "Usage: qxctl flash FILE.bin [--resume] [--progress MODE] [OPTIONS]\n\nWrites a firmware file "
                       "into the modem through its bootloader, then waits for the\nmodem to start it and checks the "
                       "version it reports. --timeout bounds each\nwait (finding the modem, each step, "
                       "its restart).\nOver --listen the file goes to the modem in its firmware, in blocks; --resume\n"
                       "then accepts the modem's offer to go on where an earlier transfer stopped.\n\n"
                       "  --resume          accept the modem's offer to resume (over --listen)\n"
                       "  --progress MODE   on stderr: bar (redrawn in place), plain (a line at every\n"
                       "                    10 %) or none; default: bar on a terminal, plain otherwise\n",
                       o)) {
    return *ended;
  }
  // The file is checked before the modem is touched.
  firmware::FirmwareCheck check;
  if (const auto ended = readNamedFirmware(o, check)) {
    return *ended;
  }
  const std::string& path = o.positional[0];
  // readNamedFirmware() lets a damaged file through with a description, so it has to be refused
  // here before a DeviceRun is made.
  if (!check.file) {
    std::fprintf(stderr, "%s: %s; nothing was sent\n", speaker(o.command).c_str(), check.problemText(path).c_str());
    return kExitFailure;
  }
  constexpr const char* kStaysInBootloader = "; the modem stays in its bootloader and can be flashed again";
  DeviceRun run(global, o);
  // A modem left in its bootloader by an earlier attempt is a valid start for flashing.
  run.acceptBootloader();
  if (o.resume) {
    run.answerYes();
  }
  auto& app = run.app();
  auto& flash = app.modem.flash;
  // Declared outside the handlers, which hold it by reference, so that one bar lasts through the
  // whole transfer.
  ProgressLine progress(o.progress);
  enum class Stage { Starting, Flashing, Restarting, Checking } stage = Stage::Starting;
  flash.step.connect([&](const firmware::FlashStep& step) {
    // Only the image blocks, local or remote, move the bar; start, length, header and finish are
    // passed over.
    if (step.code != link::kCmdImageBlock && step.code != link::kCmdRemoteImageBlock)
      return;
    // 3000 of 4000 bytes gives 75. A total of 0 counts as finished rather than dividing by zero,
    // and the result is held to 100 at most, as the bar needs.
    const std::uint64_t percent = step.total == 0 ? 100 : std::min<std::uint64_t>(100, step.done * 100 / step.total);
    progress.show(static_cast<int>(percent), "flashing");
  });
  flash.finished.connect([&](const firmware::FlashResult& result) {
    using firmware::FlashOutcome;
    switch (result.outcome) {
      case FlashOutcome::Completed:
        // Over GPRS the command ends here with success, without checking the version the modem
        // runs afterwards.
        if (run.listening()) {
          // Over GPRS the modem takes the whole file and updates itself.
          progress.show(100, "flashing");
          progress.finish();
          std::printf("firmware sent; the modem updates itself\n");
          run.done();
          break;
        }
        // On a serial port, completion means only that the image is written. The run goes on until
        // the modem is back and its version has been compared.
        stage = Stage::Restarting;
        progress.show(100, "flashing");
        progress.finish();
        std::printf("firmware written; waiting for the modem to start it\n");
        std::fflush(stdout);
        run.setDeadlineText("the modem did not come back within " + std::to_string(o.timeoutSeconds) +
                            " s after the flash");
        // The deadline was stopped while the image went out, so it has to be started again here,
        // or a modem that does not return would be waited for without end.
        run.restartDeadline();
        break;
      case FlashOutcome::Refused:
        progress.finish();
        run.fail(std::string("the bootloader refused the ") + stepName(result.code) + " with status " +
                 std::to_string(result.status) + " (" + link::StatusText(app.language, result.status) + ")" +
                 kStaysInBootloader);
        break;
      case FlashOutcome::Abandoned:
        progress.finish();
        run.fail(std::string("the bootloader stopped acknowledging the image (no answer within 5 s)") +
                 kStaysInBootloader);
        break;
      case FlashOutcome::ModemInFirmware:
        run.fail("the modem restarted into its firmware instead of its bootloader; nothing was written");
        break;
      case FlashOutcome::LinkLost:
        progress.finish();
        // Three texts: a remote transfer tells how many bytes went out, an expired watchdog tells
        // how long the link was awaited, and the rest name the serial port. Only the two local
        // ones say that the modem stays in its bootloader.
        if (!result.local()) {
          run.fail("lost the modem at " + run.where() + " during the flash (" + std::to_string(result.bytesSent) +
                   " of " + std::to_string(result.total) + " bytes sent)");
        } else if (result.watchdogEnded) {
          run.fail("the link to the modem was lost during the image and did not come back within " +
                   std::to_string(firmware::FlashProcedure::kLocalWatchdog) + " s" + kStaysInBootloader);
        } else {
          run.fail("lost the modem's port " + app.session.port_name + " during the flash" + kStaysInBootloader);
        }
        break;
      case FlashOutcome::NoBootloader:
        run.fail("the modem did not come back in its bootloader within " +
                 std::to_string(firmware::FlashProcedure::kRestartWait) + " s of the restart; nothing was written");
        break;
      case FlashOutcome::NoFile:
      case FlashOutcome::FileIncomplete:
        run.fail("the firmware file was not taken; nothing was written");
        break;
      case FlashOutcome::Busy:
        run.fail("another operation with the modem is running; the flash was not started");
        break;
    }
  });
  // The last word on a flash over a serial port: the command succeeds only if the modem reports
  // the version that was written.
  flash.versionChecked.connect([&](bool runs, const std::string& reported, const std::string& written) {
    if (runs) {
      std::printf("the modem runs the new firmware %s\n", reported.c_str());
      run.done();
    } else {
      run.fail("the modem came back with firmware " + reported + ", not the " + written + " that was written");
    }
  });
  const int status = run.run(
      [&] {
        // Flashing restarts the modem, so the port may vanish more than once without that being an
        // error.
        run.expectDisconnect();
        // Checked again against the modem found: its hardware decides what it takes.
        const auto& link = app.search.state();
        // Read from disk again, this time with the type of the modem found. The earlier check
        // accepted any hardware, so a file for another device is stopped here, before the flash
        // starts.
        auto taken = firmware::readFirmwareFile(path, link.device_type, link.any_hardware_allowed);
        if (!taken.file) {
          run.fail(taken.problem == firmware::FirmwareProblem::WrongHardware
                       ? "'" + base::shortLine(path) + "' is built for another device (the modem is type " +
                             std::to_string(link.device_type) + ")"
                       : taken.problemText(path) + "; nothing was written");
          return;
        }
        // Set before the flash starts, so that the looks that follow find the right stage.
        stage = Stage::Flashing;
        run.setDeadlineText("the modem did not answer from its bootloader within " + std::to_string(o.timeoutSeconds) +
                            " s" + kStaysInBootloader);
        // The file is moved into the procedure; `taken` must not be used after this.
        flash.start(std::move(*taken.file));
      },
      [&] {
        // Until the watchdog runs, the ordinary deadline covers the wait for the bootloader. After
        // that a long image must not be cut off by it, so it is stopped.
        if (stage == Stage::Flashing) {
          // Once the image goes out, the bootloader's own watchdog times each block.
          if (flash.watchdog() != 0) {
            run.stopDeadline();
          }
        } else if (stage == Stage::Restarting && app.search.state().device_connected()) {
          // Found again in its application: its first status tells the version it runs.
          stage = Stage::Checking;
          // Moving to Checking makes this happen once. The version report gets a full time-out of
          // its own, and versionChecked then ends the run.
          run.restartDeadline();
        }
      });
  progress.finish();
  return status;
}

int runTransparent(const GlobalOptions& global, const std::vector<std::string>& args) {
  DeviceOptions o;
  if (const auto ended = parseOptions("transparent", args, {Flag::PortIndex, Flag::Baud},
                                      "Usage: qxctl transparent --port-index N --baud B [OPTIONS]\n\nOpens one of the "
                                      "modem's ports to other software: N is 0 GSM, 1 RS232, 2 RS485,\n3 RF1, 4 RF2; "
                                      "B is kept within 9600 to 115200. The modem then answers nothing\nelse until it "
                                      "restarts.\n\n",
                                      o)) {
    return *ended;
  }
  // Both are needed and have no default: the modem stays in this mode until it restarts, so the
  // port and the rate must be chosen on purpose.
  if (o.portIndex < 0 || o.baud.empty()) {
    std::fputs("qxctl transparent: give --port-index N (0-4) and --baud B\n", stderr);
    return kExitUsage;
  }
  DeviceRun run(global, o);
  auto& app = run.app();
  app.transparent.finished.connect([&](const remote::TransparentResult& result) {
    using remote::TransparentOutcome;
    switch (result.outcome) {
      case TransparentOutcome::Completed:
        // Shows the port and rate from the result, not the typed ones, because keptBaud() may have
        // changed the rate.
        std::printf("transparent mode on: port %d at %u baud\n", result.portIndex, static_cast<unsigned>(result.baud));
        run.done();
        break;
      case TransparentOutcome::Refused:
        run.fail("the modem refused transparent mode (status " + std::to_string(result.status) + ")");
        break;
      case TransparentOutcome::Busy:
        run.fail("another operation with the modem is running; transparent mode was not asked for");
        break;
      case TransparentOutcome::LinkLost:
        run.fail("lost the modem at " + run.where());
        break;
      case TransparentOutcome::TimedOut:
        run.fail("time-out: the modem did not answer");
        break;
    }
  });
  // parseOptions has already checked the text, so the fallback of 0 does not come into play; it
  // only avoids reading an empty optional.
  const std::int64_t baud = parseNumber(o.baud).value_or(0);
  return run.run(
      [&] {
        // The modem stops answering the poll once it switched.
        run.expectDisconnect();
        app.transparent.open(o.portIndex, remote::TransparentMode::keptBaud(baud));
      },
      {});
}

}  // namespace

// The way into this source: the run functions sit in an unnamed namespace, so a command without an
// entry here cannot be reached. An entry's name should match the one its function gives to
// parseOptions, which the messages and the parser use.
std::vector<Command> deviceCommands() {
  return {
      {"ports", "list the serial ports, the modem's marked", runPorts},
      {"identify", "find the modem and print its identity", runIdentify},
      {"status", "print the modem's live state", runStatus},
      {"log", "print the modem's diagnostic events", runLog},
      {"read", "read the modem's configuration into a .fcg file", runRead},
      {"write", "write a .fcg file to the modem", runWrite},
      {"restart", "restart the modem", runRestart},
      {"fwinfo", "show what a firmware file's header says", runFwinfo},
      {"flash", "write a firmware file into the modem", runFlash},
      {"transparent", "open one of the modem's ports to other software", runTransparent},
  };
}

}  // namespace qxctl
