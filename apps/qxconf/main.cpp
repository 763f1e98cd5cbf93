// qxconf: the configurator window.
#include <QAccessible>
#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <QSessionManager>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DemoModem.h"
#include "FontWarmUp.h"
#include "MonitorScreenshots.h"
#include "Screenshots.h"
#include "app/App.h"
#include "qtplatform/CommandLine.h"
#include "qtplatform/Driver.h"
#include "qtplatform/Environment.h"
#include "qtplatform/NetworkModule.h"
#include "qtplatform/QtClock.h"
#include "qtplatform/QtDesktop.h"
#include "qtplatform/QtPortEnumerator.h"
#include "qtplatform/QtSerialPort.h"
#include "qtplatform/QtSystemProbe.h"
#include "qtplatform/SessionBus.h"
#include "qtplatform/StartHeap.h"
#include "qtplatform/TerminationRequests.h"
#include "ui/MainWindowWidget.h"
#include "ui/ToolkitTranslation.h"

namespace {

struct Options {
  std::optional<std::string> file;
  std::optional<std::string> home;
  std::optional<std::string> screenshotDir;
  std::optional<std::string> port;
  bool demo = false;
  bool trace = false;
};

void printUsage(std::FILE* out) {
  std::fputs(
      "Usage: qxconf [--port DEVICE | --demo] [--home DIR] [--screenshot DIR] [--trace] [FILE.fcg]\n"
      "\n"
      "The QX Configurator window; with FILE.fcg, that configuration file is opened.\n"
      "\n"
      "Options:\n"
      "  --port DEVICE      the modem is on DEVICE (e.g. a pseudo-terminal of qxsim)\n"
      "  --demo             start a simulated modem in this program and connect to it\n"
      "  --home DIR         keep config.ini, Log/ and Downloads/ in DIR\n"
      "  --screenshot DIR   save a picture of every page in both languages to DIR and quit;\n"
      "                     with --demo or --port, the status page shows the modem connected\n"
      "  --trace            the remote configuration server logs every frame in hex to Log/\n"
      "  --help             show this help\n"
      "  --version          show the program's version\n",
      out);
}

// The window's options; --help and -h come with every command line.
void addOptions(qx::qt::CommandLine& line) {
  line.addValue({"port"}, "DEVICE");
  line.addFlag({"demo"});
  line.addValue({"home"}, "DIR");
  line.addValue({"screenshot"}, "DIR");
  line.addFlag({"trace"});
  line.addFlag({"version"});
}

void printVersion() {
  std::printf("qxconf %s\n", qx::qt::programVersion().c_str());
}

// Reads what the toolkit left of the command line. Returns the exit status when the
// program should stop at once.
std::optional<int> parse(int argc, char** argv, Options& options) {
  qx::qt::CommandLine line("qxconf");
  addOptions(line);
  switch (line.parse(std::vector<std::string>(argv + 1, argv + argc))) {
    case qx::qt::CommandLine::Parsed::Run:
      break;
    case qx::qt::CommandLine::Parsed::Help:
      printUsage(stdout);
      return 0;
    case qx::qt::CommandLine::Parsed::Refused:
      return qx::qt::CommandLine::kExitUsage;
  }
  if (line.isSet("version")) {
    printVersion();
    return 0;
  }
  if (!line.atMostArguments(1)) {
    return qx::qt::CommandLine::kExitUsage;
  }
  if (!line.arguments().empty()) {
    // Named as the user sees it from where the program was started.
    options.file = QFileInfo(QString::fromStdString(line.arguments().front())).absoluteFilePath().toStdString();
  }
  const auto given = [&line](const QString& name) {
    return line.isSet(name) ? std::optional(line.value(name)) : std::nullopt;
  };
  options.home = given("home");
  options.screenshotDir = given("screenshot");
  options.port = given("port");
  options.demo = line.isSet("demo");
  options.trace = line.isSet("trace");
  if (options.demo && options.port) {
    std::fputs("qxconf: --demo and --port exclude each other\n", stderr);
    return qx::qt::CommandLine::kExitUsage;
  }
  return std::nullopt;
}

// The toolkit's accessibility bridge starts at the window's first text and waits there for
// its connection to the session bus. Where no bus can be reached, libdbus would still fork
// the whole process to look for dbus-launch along the PATH, and every page the window then
// writes takes a fault the fork left behind. There, the bridge is started here, before the
// first text, with an address that fails at once; the process's D-Bus library keeps that
// answer, and the environment is given back as it was, so the programs the window starts
// look for a bus themselves. Where a bus can be reached, nothing changes.
void startAccessibility() {
#if defined(Q_OS_LINUX)
  if (!qx::qt::sessionBusReachable(qx::qt::sessionBusPlacesOfThisProcess())) {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    QAccessible::isActive();
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
#endif
}

}  // namespace

// Help and version need no window system; without any display the program says how to
// run it instead of letting the toolkit abort. The toolkit's own options (-platform ...)
// are still on the command line here, so nothing is refused yet.
std::optional<int> beforeTheWindowSystem(int argc, char** argv) {
  qx::qt::CommandLine line("qxconf");
  addOptions(line);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (line.parse(args, qx::qt::CommandLine::Refusals::Silent) == qx::qt::CommandLine::Parsed::Help) {
    printUsage(stdout);
    return 0;
  }
  if (line.isSet("version")) {
    printVersion();
    return 0;
  }
#if defined(Q_OS_LINUX)
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    std::fputs(
        "qxconf: no display to open the window on; run it under Xvfb (xvfb-run -a qxconf ...)\n"
        "        or without a window system: QT_QPA_PLATFORM=offscreen qxconf ...\n",
        stderr);
    return 1;
  }
#endif
  return std::nullopt;
}

int main(int argc, char** argv) {
  if (const auto status = beforeTheWindowSystem(argc, argv)) {
    return *status;
  }
  qx::qt::StartHeap heap;
  FontWarmUp fonts;
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("qxconf"));
  QApplication::setApplicationDisplayName(QStringLiteral("QX Configurator"));
  // The desktop entry the window belongs to (its icon, its name in the task list); on X11
  // the window's class is the application name, the entry's StartupWMClass.
  QGuiApplication::setDesktopFileName(QStringLiteral("qx-configurator"));
  // The toolkit has taken its own options out of argv.
  Options options;
  if (const auto status = parse(argc, argv, options)) {
    return *status;
  }

  // The demo modem lives longer than the window and the core that talk to it.
  std::unique_ptr<qx::sim::SimulatedModem> demo;
  if (options.demo) {
    std::string error;
    demo = startDemoModem(error);
    if (!demo) {
      std::fprintf(stderr, "qxconf: the demo modem could not start: %s\n", error.c_str());
      return 1;
    }
    options.port = demo->devicePath();
  }

  // A home folder named on the command line is there from the start (the save dialog opens in it).
  if (options.home) {
    std::error_code ec;
    std::filesystem::create_directories(*options.home, ec);
  }

  qx::qt::QtSerialPort serial;
  qx::qt::QtPortEnumerator ports;
  qx::qt::QtClock clock;
  qx::qt::QtFileDialogs fileDialogs;
  qx::qt::QtQuestion question;
  qx::qt::QtClipboard clipboard;
  qx::qt::QtShellOpen shellOpen;
  // The network and the fleet's database come from a module loaded at their first use.
  qx::qt::NetworkModule networkModule(qx::qt::NetworkModule::defaultPaths());
  qx::qt::ModuleTcpServer tcpServer(networkModule);
  qx::qt::ModuleNetworkAccess network(networkModule);
  qx::qt::QtSystemProbe system;
  qx::app::App app(qx::app::PlatformServices{serial, ports, clock, fileDialogs, question, clipboard, shellOpen,
                                             &tcpServer, &clock, &network, &system},
                   qx::qt::programPaths(options.home), qx::qt::defaultUpdateHost(), qx::qt::programVersion());
  // A first start speaks the user's language: Russian for a Russian locale, English otherwise.
  app.settings.setFirstRunLanguage(QLocale::system().language() == QLocale::Russian ? "russian" : "english");

  // Without its language file the window would stand there without a word (the window
  // says so too, in a box).
  if (const std::string problem = app.language.fileProblem(); !problem.empty()) {
    std::fprintf(stderr, "qxconf: %s; the window has no texts\n", problem.c_str());
  }

  if (demo) {
    app.settings.setTemporaryPort(demo->devicePath());
  }
  if (options.port) {
    if (!ports.portExists(*options.port)) {
      std::fprintf(stderr, "qxconf: no serial port %s yet; waiting for it\n", options.port->c_str());
    }
    app.search.setExplicitPort(*options.port);
  }
  app.remote.traceRequested = options.trace;
  if (options.file) {
    app.mainWindow.setStartFile(*options.file);
  }

  // The file dialogs' and message boxes' own texts follow the window's language.
  qx::ui::ToolkitTranslation toolkitTexts(app.captions);
  fonts.finish();
  startAccessibility();
  qx::ui::MainWindowWidget window(app.window());
  window.setStoreOpener(
      [&networkModule](const std::string& url) { return qx::qt::openStoreThrough(networkModule, url); });
  window.setAfterFirstPaint([&heap] { heap.finish(); });
  fileDialogs.setParent(&window);
  fileDialogs.setStartFolder(app.paths.dataDir.string());
  question.setParent(&window);
  qx::qt::Driver driver(app);

  if (options.screenshotDir) {
    window.show();
    const QString dir = QString::fromStdString(*options.screenshotDir);
    int failures = takeScreenshots(window, app, dir);
    if (options.port) {
      failures += takeConnectedMonitorScreenshots(window, app, driver, dir);
    }
    window.closeUnasked();
    return failures == 0 ? 0 : 1;
  }
  // Where it last closed, or centred, and wholly on the screen either way.
  window.placeOnScreen();
  // The desktop session ends: edits neither saved nor written are asked for, where the
  // session lets the program ask; otherwise the settings are saved as on a close.
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, &window, [&window](QSessionManager& manager) {
    const bool mayAsk = manager.allowsInteraction();
    if (!window.sessionEnding(mayAsk)) {
      manager.cancel();
    }
    if (mayAsk) {
      manager.release();
    }
  });
  // Asked to end from outside (SIGTERM, a logout): closed as the close button closes it,
  // config.ini saved, with no question that nobody would answer.
  qx::qt::TerminationRequests termination([&window] {
    window.closeUnasked();
    QApplication::exit(0);
  });
  window.show();
  driver.start();
  const int status = QApplication::exec();
  driver.stop();
  return status;
}
