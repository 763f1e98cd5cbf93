// qxfleet serve: the fleet server on the Qt event loop.
#include <QCoreApplication>
#include <QDateTime>
#include <QHostInfo>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "Fleet.h"
#include "Store.h"
#include "base/Convert.h"
#include "base/TextLine.h"
#include "fleet/FleetServer.h"
#include "qtplatform/Driver.h"
#include "qtplatform/QtClock.h"
#include "qtplatform/QtTcpServer.h"
#include "qtplatform/TerminationRequests.h"
#include "remote/AllowList.h"
#include "shell/Settings.h"

namespace qxfleet {
namespace {

using namespace qx;

// Ends after the server's own options on purpose: runServe prints kDbHelp and the line for --help
// straight after it, so an option added at the end still lands in the same list.
constexpr const char* kServeHelp =
    "Usage: qxfleet serve --listen [HOST:]PORT [--allow LIST] [--max-connections N] [OPTIONS]\n"
    "\n"
    "Serves the modems that dial in: each is identified by its IMEI and its queued jobs run in the\n"
    "order they were added; modems run in parallel. Several servers may share one PostgreSQL\n"
    "database behind a load balancer: each job runs once. Runs until SIGTERM or SIGINT; the\n"
    "jobs it was running go back to the queue. One line per event on standard error.\n"
    "\n"
    "Options:\n"
    "  --listen [HOST:]PORT\n"
    "               the port the modems dial (HOST: one IPv4 address of this machine; default all)\n"
    "  --allow LIST the modems' addresses: IPv4 addresses and ranges (10.0.0.0/8), separated by\n"
    "               commas (default anyone)\n"
    "  --max-connections N\n"
    "               connections held at once (default 1000)\n"
    "  --max-per-address N\n"
    "               connections from one address at once (default 1000)\n"
    "  --identify-timeout SECONDS\n"
    "               close a connection that gives no valid identification by then (default 30)\n"
    "  --lease SECONDS\n"
    "               how long a claimed job stays this server's without renewal; another server\n"
    "               takes it over after a crash once it runs out (default 60)\n"
    "  --name NAME  this server's name in the database (default HOST:PID)\n";

// One numeric option: both bounds are allowed values, and target is where an accepted value goes.
// A target keeps what it held before when the option is not given.
struct Numbers {
  const char* option;
  int low;
  int high;
  int* target;
};

}  // namespace

// Checks the whole command line before it touches the database or a socket, so wrong usage ends
// with status 2 and leaves nothing behind. After that come the store, the server, the listening
// port, the driver and the event loop, in that order, and the call returns only when the loop
// ends.
int runServe(const std::vector<std::string>& args) {
  const char* who = "qxfleet serve";
  qt::CommandLine line(who);
  line.addValue({"db"}, "URL");
  line.addValue({"listen"}, "[HOST:]PORT");
  line.addValue({"allow"}, "LIST");
  line.addValue({"max-connections"}, "N");
  line.addValue({"max-per-address"}, "N");
  line.addValue({"identify-timeout"}, "SECONDS");
  line.addValue({"lease"}, "SECONDS");
  line.addValue({"name"}, "NAME");
  switch (line.parse(args)) {
    case qt::CommandLine::Parsed::Run:
      break;
    case qt::CommandLine::Parsed::Help:
      std::fputs(kServeHelp, stdout);
      std::fputs(kDbHelp, stdout);
      std::fputs("  --help       show this help\n", stdout);
      return kExitOk;
    case qt::CommandLine::Parsed::Refused:
      return kExitUsage;
  }
  if (!line.arguments().empty()) {
    return line.usageError("takes no arguments");
  }
  if (!line.isSet("listen")) {
    return line.usageError("say where the modems dial with --listen [HOST:]PORT");
  }
  const std::string listen = line.value("listen");
  const auto colon = listen.rfind(':');
  const auto port = base::parseDecimalInt32(colon == std::string::npos ? listen : listen.substr(colon + 1));
  // Port 0 passes: the system then picks a free port, which is read back from the socket for the
  // message below.
  if (!port || *port < 0 || *port > 65535) {
    return line.usageError("--listen needs [HOST:]PORT with a port from 1 to 65535 (0: any free port)");
  }
  const std::string host = colon == std::string::npos ? std::string() : listen.substr(0, colon);
  if (!host.empty() && !remote::AllowList::parseIpv4(host)) {
    return line.usageError("--listen's HOST is an IPv4 address of this machine, not '" + base::shortLine(host) + "'");
  }
  fleet::ServerOptions options;
  // The table below writes through int pointers while the options hold these two as std::size_t,
  // so they are read into ints first and converted after the loop.
  int maxConnections = 1000;
  int maxPerAddress = 1000;
  const Numbers numbers[] = {
      {"max-connections", 1, 100000, &maxConnections},
      {"max-per-address", 1, 100000, &maxPerAddress},
      {"identify-timeout", 1, 3600, &options.identifySeconds},
      {"lease", 3, 86400, &options.leaseSeconds},
  };
  // Stops at the first bad value, in the table's order. With --lease 2 the answer is "--lease
  // needs a number from 3 to 86400".
  for (const auto& n : numbers) {
    if (!line.isSet(n.option)) {
      continue;
    }
    const auto value = base::parseDecimalInt32(line.value(n.option));
    if (!value || *value < n.low || *value > n.high) {
      return line.usageError(std::string("--") + n.option + " needs a number from " + std::to_string(n.low) + " to " +
                             std::to_string(n.high));
    }
    *n.target = *value;
  }
  // Both values lie between 1 and 100000 here, so the conversion to an unsigned type cannot wrap.
  options.maxConnections = static_cast<std::size_t>(maxConnections);
  options.maxPerAddress = static_cast<std::size_t>(maxPerAddress);
  options.allow = line.value("allow");
  // The list is parsed here only to refuse a bad entry before the database is opened; the server
  // gets the text itself in its options.
  if (std::string bad; !options.allow.empty() && !remote::AllowList::parse(options.allow, &bad)) {
    return line.usageError("--allow: '" + base::shortLine(bad) + "' is no IPv4 address or range");
  }
  // The process id keeps the default names of two servers running on one machine apart.
  options.owner = line.isSet("name") ? line.value("name")
                                     : QHostInfo::localHostName().toStdString() + ":" + std::to_string(::getpid());
  // Only an empty --name can get here, since the default holds at least the colon and the process
  // id.
  if (options.owner.empty()) {
    return line.usageError("--name needs a name");
  }

  // openStore has already printed the reason when it returns null, so only the status is left to
  // give.
  auto store = openStore(line, who);
  if (!store) {
    return kExitFailure;
  }
  // The sessions' settings: no config.ini, so no password is ever taken from one; the
  // modems' passwords come from the database.
  const shell::Settings settings(std::filesystem::path("/nonexistent/qxfleet/config.ini"), "localhost");
  // The clock, the socket server, the store and the settings are declared before the server that
  // works with them, so they are destroyed after it. Keep that order.
  qt::QtClock clock;
  qt::QtTcpServer tcp;
  fleet::FleetServer server(tcp, *store, clock, settings, options);
  // Set before listen() so that events from the very start are written. Each becomes one line on
  // standard error, stamped in UTC with milliseconds.
  server.log = [](const std::string& text) {
    const std::string stamp = QDateTime::currentDateTimeUtc().toString("yyyy-MM-ddTHH:mm:ss.zzzZ").toStdString();
    std::fprintf(stderr, "%s %s\n", stamp.c_str(), base::shortLine(text, 400).c_str());
  };
  // The port was checked to lie within 0 to 65535, so the narrowing keeps its value. A bad allow
  // list counts as wrong usage (2), a port that cannot be opened as a failure (1).
  switch (server.listen(host, static_cast<std::uint16_t>(*port))) {
    case fleet::FleetServer::OpenFailure::None:
      break;
    case fleet::FleetServer::OpenFailure::AllowInvalid:
      return line.usageError("--allow: '" + base::shortLine(server.badAllowEntry()) + "' is no IPv4 address or range");
    case fleet::FleetServer::OpenFailure::ListenRefused:
      std::fprintf(stderr, "%s: cannot listen on %s\n", who, base::shortLine(listen).c_str());
      return kExitFailure;
  }
  // Prints the port the socket really has, which differs from the one asked for when that was 0.
  std::printf("qxfleet: listening on %s:%u as %s\n", host.empty() ? "0.0.0.0" : host.c_str(),
              static_cast<unsigned>(tcp.serverPort()), options.owner.c_str());
  // Standard output is buffered when it is a pipe or a file, and the process now stays in the
  // event loop: without the flush a script waiting for this line would not see it.
  std::fflush(stdout);
  qt::Driver driver(server);
  driver.start();
  // The driver stops before the server it drives, and quit() comes last, so exec() returns only
  // after both were told to stop. The lambda holds references to locals of this function, which
  // stay alive because exec() runs inside it.
  qt::TerminationRequests termination([&] {
    server.log("asked to end: the running jobs go back to the queue");
    driver.stop();
    server.stop();
    QCoreApplication::quit();
  });
  QCoreApplication::exec();
  return kExitOk;
}

}  // namespace qxfleet
