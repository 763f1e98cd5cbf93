// qxconf: the configurator window.
#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DemoModem.h"
#include "MonitorScreenshots.h"
#include "Screenshots.h"
#include "qtplatform/Driver.h"
#include "qtplatform/Environment.h"
#include "qtplatform/QtClock.h"
#include "qtplatform/QtDesktop.h"
#include "qtplatform/QtPortEnumerator.h"
#include "qtplatform/QtSerialPort.h"
#include "app/App.h"
#include "ui/MainWindowWidget.h"

namespace {

struct Options {
  std::optional<std::string> home;
  std::optional<std::string> screenshotDir;
  std::optional<std::string> port;
  bool demo = false;
};

void printUsage(std::FILE* out) {
  std::fputs(
      "Usage: qxconf [--port DEVICE | --demo] [--home DIR] [--screenshot DIR]\n"
      "\n"
      "The QX Configurator window.\n"
      "\n"
      "Options:\n"
      "  --port DEVICE      the modem is on DEVICE (e.g. a pseudo-terminal of qxsim)\n"
      "  --demo             start a simulated modem in this program and connect to it\n"
      "  --home DIR         keep config.ini, Log/ and Downloads/ in DIR\n"
      "  --screenshot DIR   save a picture of every page in both languages to DIR and quit;\n"
      "                     with --demo or --port, the status page shows the modem connected\n"
      "  --help             show this help\n"
      "  --version          show the program's version\n",
      out);
}

// Returns the exit status when the program should stop at once.
std::optional<int> parse(const std::vector<std::string>& args, Options& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const auto value = [&](std::optional<std::string>& into) -> bool {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "qxconf: %s needs %s\n", a.c_str(), a == "--port" ? "a device" : "a folder");
        return false;
      }
      into = args[++i];
      return true;
    };
    if (a == "--home") {
      if (!value(options.home)) return 2;
    } else if (a == "--screenshot") {
      if (!value(options.screenshotDir)) return 2;
    } else if (a == "--port") {
      if (!value(options.port)) return 2;
    } else if (a == "--demo") {
      options.demo = true;
    } else if (a == "--help" || a == "-h") {
      printUsage(stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("qxconf %s\n", qx::qt::programVersion().c_str());
      return 0;
    } else {
      std::fprintf(stderr, "qxconf: unknown option %s\n", a.c_str());
      printUsage(stderr);
      return 2;
    }
  }
  if (options.demo && options.port) {
    std::fputs("qxconf: --demo and --port exclude each other\n", stderr);
    return 2;
  }
  return std::nullopt;
}

}  // namespace

// Help and version need no window system; without any display the program says how to
// run it instead of letting the toolkit abort.
std::optional<int> beforeTheWindowSystem(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      printUsage(stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("qxconf %s\n", qx::qt::programVersion().c_str());
      return 0;
    }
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
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("qxconf"));
  QApplication::setApplicationDisplayName(QStringLiteral("QX Configurator"));
  Options options;
  const QStringList arguments = QApplication::arguments();
  std::vector<std::string> args;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    args.push_back(arguments[i].toStdString());
  }
  if (const auto status = parse(args, options)) {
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

  qx::qt::QtSerialPort serial;
  qx::qt::QtPortEnumerator ports;
  qx::qt::QtClock clock;
  qx::qt::QtFileDialogs fileDialogs;
  qx::qt::QtQuestion question;
  qx::qt::QtClipboard clipboard;
  qx::qt::QtShellOpen shellOpen;
  qx::app::App app(
      qx::app::PlatformServices{serial, ports, clock, clock, fileDialogs, question, clipboard, shellOpen},
      qx::qt::programPaths(options.home), qx::qt::defaultUpdateHost(), qx::qt::programVersion());

  if (options.port) {
    if (!ports.portExists(*options.port)) {
      std::fprintf(stderr, "qxconf: no serial port %s yet; waiting for it\n", options.port->c_str());
    }
    app.search.setExplicitPort(*options.port);
  }

  qx::ui::MainWindowWidget window(app);
  fileDialogs.setParent(&window);
  question.setParent(&window);
  qx::qt::Driver driver(app);

  if (options.screenshotDir) {
    window.show();
    const QString dir = QString::fromStdString(*options.screenshotDir);
    int failures = takeScreenshots(window, dir);
    if (options.port) {
      failures += takeConnectedMonitorScreenshots(window, driver, dir);
    }
    window.close();
    return failures == 0 ? 0 : 1;
  }
  // Centred on the screen at start.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
  }
  window.show();
  driver.start();
  const int status = QApplication::exec();
  driver.stop();
  return status;
}
