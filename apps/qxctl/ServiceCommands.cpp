// The commands of the network services: the update service's questions, the download of
// an offered file, and the configuration cloud. Each runs its one dialogue in an event
// loop until it ends or --timeout passes.
#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "base/Convert.h"
#include "base/FileRead.h"
#include "base/IniFile.h"
#include "base/TextLine.h"
#include "config/ConfigImage.h"
#include "config/FcgFile.h"
#include "net/ConfigCloud.h"
#include "net/DownloadState.h"
#include "net/FileDownload.h"
#include "net/UpdateService.h"
#include "qtplatform/CommandLine.h"
#include "qtplatform/Environment.h"
#include "qtplatform/NetworkModule.h"
#include "qtplatform/QtClock.h"

namespace qxctl {
namespace {

using namespace qx;

constexpr int kDefaultTimeoutSeconds = 30;

// Port 0 means that no port was given; endpoint() then takes the fallback's.
struct Endpoint {
  std::string host;
  std::uint16_t port = 0;
};

struct ServiceOptions {
  std::optional<Endpoint> server;  // --server HOST[:PORT]
  int timeoutSeconds = kDefaultTimeoutSeconds;
  std::vector<std::string> positional;
};

std::optional<Endpoint> parseServer(const std::string& text) {
  Endpoint e;
  // The last colon splits the text: "host:8080" gives host and 8080, "host" alone gives port 0,
  // and ":8080" is refused because the host is empty.
  const auto colon = text.rfind(':');
  e.host = colon == std::string::npos ? text : text.substr(0, colon);
  if (e.host.empty()) {
    return std::nullopt;
  }
  if (colon != std::string::npos) {
    const auto port = base::parseDecimalInt32(text.substr(colon + 1));
    // An explicit 0 is refused as well, which keeps 0 free to mean "not given".
    if (!port || *port < 1 || *port > 65535) {
      return std::nullopt;
    }
    e.port = static_cast<std::uint16_t>(*port);
  }
  return e;
}

constexpr const char* kServiceOptions =
    "  --server HOST[:PORT]  the service's address (default: config.ini [Address])\n"
    "  --timeout SECONDS     give the dialogue up after this long (default 30)\n";

// The common options, `extra` values and flags; returns the exit status when the command
// ends here (help printed, or a refusal).
std::optional<int> parseCommon(qt::CommandLine& line, const std::vector<std::string>& args, const char* usage,
                               std::size_t arguments, ServiceOptions& out) {
  // The common options are added here and the line is parsed at once, so a runner must add its own
  // options before it calls this function.
  line.addValue({"server"}, "HOST[:PORT]");
  line.addValue({"timeout"}, "SECONDS");
  switch (line.parse(args)) {
    case qt::CommandLine::Parsed::Run:
      break;
    case qt::CommandLine::Parsed::Help:
      std::printf("%s%s", usage, kServiceOptions);
      return kExitOk;
    case qt::CommandLine::Parsed::Refused:
      return kExitUsage;
  }
  // Only too many arguments are refused here. Whether a needed one is missing is left to the
  // runner, which can say what it expected.
  if (!line.atMostArguments(arguments)) {
    return kExitUsage;
  }
  out.positional = line.arguments();
  if (line.isSet("server")) {
    out.server = parseServer(line.value("server"));
    if (!out.server) {
      return line.usageError("--server needs HOST or HOST:PORT with a port from 1 to 65535");
    }
  }
  if (line.isSet("timeout")) {
    const auto n = base::parseDecimalInt32(line.value("timeout"));
    // One day is the upper limit. It also keeps the later conversion to milliseconds inside an
    // int: 86400 * 1000 is 86400000.
    if (!n || *n <= 0 || *n > 86400) {
      return line.usageError("--timeout needs a number of seconds from 1 to 86400");
    }
    out.timeoutSeconds = *n;
  }
  return std::nullopt;
}

// The address config.ini gives the services: [Address] UpdServer with UpdPort or ConfPort.
Endpoint configured(const GlobalOptions& global, const char* portKey, int defaultPort) {
  const auto paths = qt::programPaths(global.home.empty() ? std::nullopt : std::optional<std::string>(global.home));
  const auto ini = base::IniFile::load(paths.configIni);
  // A port outside 1 to 65535 in the file is replaced by the default and not reported: 70000 under
  // ConfPort gives 10890. The range is checked before the cast, which would otherwise cut the
  // number to 16 bits.
  const auto port = ini.readInteger("Address", portKey, defaultPort);
  return {ini.readString("Address", "UpdServer", qt::defaultUpdateHost()),
          static_cast<std::uint16_t>(port > 0 && port <= 65535 ? port : defaultPort)};
}

// --server wins over the fallback, but host and port are settled separately: a host given without
// a port keeps the fallback's port, so config.ini can still supply it.
Endpoint endpoint(const ServiceOptions& o, Endpoint fallback) {
  if (!o.server) {
    return fallback;
  }
  return {o.server->host, o.server->port != 0 ? o.server->port : fallback.port};
}

// The network services over Qt for one dialogue, and the loop it runs in.
struct ServiceRun {
  // The deadline only sets the flag and leaves the loop; the dialogue itself is ended when the
  // caller returns and its objects are destroyed.
  explicit ServiceRun(int timeoutSeconds) : timeoutMs(timeoutSeconds * 1000) {
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [this] {
      timedOut = true;
      loop.quit();
    });
  }
  // Runs until done() or the time-out; false on the time-out.
  bool run() {
    deadline.start(timeoutMs);
    // The dialogue can end inside the call that started it, before the loop runs. A quit() at that
    // point has no effect on a later exec(), which would then wait for the whole time-out, so the
    // flag is tested first.
    if (!finished) {
      loop.exec();
    }
    // After true, done() has been called, and the callers store their result before they call it.
    // That is why they may read the optional result without a test, but only after this check.
    return !timedOut;
  }
  void done() {
    // The flag is set as well as the loop left, for the case that the loop has not started yet.
    finished = true;
    loop.quit();
  }

  qt::QtClock clock;
  // Qt Network comes from the module, loaded by the first client.
  qt::NetworkModule module{qt::NetworkModule::defaultPaths()};
  qt::ModuleNetworkAccess network{module, false};
  // Also read by the runners, which pass it to the dialogue as its own connect or silence limit.
  int timeoutMs;
  QEventLoop loop;
  QTimer deadline;
  bool finished = false;
  bool timedOut = false;
};

// A service command that could not be done: its one line on stderr.
int serviceFailed(const char* command, const std::string& what) {
  std::fprintf(stderr, "qxctl %s: %s\n", command, what.c_str());
  return kExitFailure;
}

// Code 5 with the reason "refused" gives "error 5 (refused)", and with no reason just "error 5".
// The reason is shortened to keep the message on one line.
std::string socketText(int code, const std::string& reason) {
  return "error " + std::to_string(code) + (reason.empty() ? "" : " (" + base::shortLine(reason) + ")");
}

constexpr const char* kUpdateCheckHelp =
    "Usage: qxctl update check (--firmware --type N --current V.B1.B2.H | --configurator) [--json]\n"
    "\n"
    "Asks the update service for the newest firmware of a modem type or the newest\n"
    "configurator, and prints its name and whether it is newer than --current (the\n"
    "firmware as the modem reports it) or than this program.\n"
    "  --firmware            ask for the newest firmware of type N\n"
    "  --type N              the modem's device type, 0-255\n"
    "  --current V.B1.B2.H   the firmware the modem runs, e.g. 3.0012.0003.10\n"
    "  --configurator        ask for the newest configurator (default address: the\n"
    "                        built-in host, port 10500)\n"
    "  --json                print {\"offered\": NAME, \"newer\": true|false}; NAME is\n"
    "                        null when the service offers no file\n";

int runUpdateCheck(const GlobalOptions& global, const std::vector<std::string>& args) {
  qt::CommandLine line("qxctl update check");
  line.addFlag({"firmware"});
  line.addFlag({"configurator"});
  line.addFlag({"json"});
  line.addValue({"type"}, "N");
  line.addValue({"current"}, "V.B1.B2.H");
  ServiceOptions o;
  if (auto status = parseCommon(line, args, kUpdateCheckHelp, 0, o)) {
    return *status;
  }
  const bool firmware = line.isSet("firmware");
  // The two flags are compared with each other: equal means both or neither was given, and either
  // way the question is not clear.
  if (firmware == line.isSet("configurator")) {
    return line.usageError("say what to ask for: --firmware or --configurator");
  }
  int type = 0;
  net::FirmwareBuild current;
  if (firmware) {
    const auto t = base::parseDecimalInt32(line.value("type"));
    // The value is parsed first and its presence tested here, so an absent --type, text that is
    // not a number and a number outside 0 to 255 all get the same message.
    if (!line.isSet("type") || !t || *t < 0 || *t > 255) {
      return line.usageError("--firmware needs --type N, a device type from 0 to 255");
    }
    type = *t;
    const auto c = net::parseFirmwareBuild(line.value("current"));
    if (!line.isSet("current") || !c) {
      return line.usageError("--firmware needs --current V.B1.B2.H, the modem's firmware such as 3.0012.0003.10");
    }
    current = *c;
  } else if (line.isSet("type") || line.isSet("current")) {
    // These options say nothing about the configurator, so giving them without --firmware is
    // refused and not silently ignored.
    return line.usageError("--type and --current go with --firmware");
  }

  // The run is declared before the service, the timer and the result handler that use its clock,
  // network and loop. Locals are destroyed in reverse order, so it outlives them; keep this order.
  ServiceRun run(o.timeoutSeconds);
  net::UpdateService updates(&run.network, run.clock, run.clock);
  updates.setConnectLimitMs(run.timeoutMs);
  // The reply's ten seconds are counted in ticks of one second, as the window counts them.
  QTimer ticks;
  // The service does not count by itself here: each timer event is one step of its countdown. The
  // timer is declared after the service and destroyed before it, so no tick can reach a service
  // that is gone.
  QObject::connect(&ticks, &QTimer::timeout, &run.loop, [&updates] { updates.countdownTick(); });
  ticks.start(1000);
  std::optional<net::UpdateResult> result;
  // Connected before the request is sent, so a result that comes at once is not missed. The result
  // is stored before done() ends the wait.
  updates.finished.connect([&](const net::UpdateResult& r) {
    result = r;
    run.done();
  });
  if (firmware) {
    // The firmware question goes to the address from config.ini, with UpdPort, unless --server
    // names another.
    const auto at = endpoint(o, configured(global, "UpdPort", net::kUpdatePort));
    updates.GetFirmwareVersionFromServer(at.host, at.port, type, current);
  } else {
    // For the configurator config.ini is not consulted: the fallback is the built-in host and
    // port, and only --server changes it.
    const auto at = endpoint(o, Endpoint{qt::defaultUpdateHost(), net::kUpdatePort});
    updates.GetConfiguratorVersionFromServer(at.host, at.port, qt::programVersion());
  }
  if (!run.run()) {
    return serviceFailed("update check", "no answer within " + std::to_string(o.timeoutSeconds) + " s");
  }
  using Outcome = net::UpdateResult::Outcome;
  // Only Answered goes on to the output below; the other outcomes return with a message. The
  // connect limit equals --timeout, so the NotConnected text can quote the same number of seconds.
  switch (result->outcome) {
    case Outcome::Answered:
      break;
    case Outcome::SocketError:
      return serviceFailed("update check", "update server: " + socketText(result->errorCode, result->reason));
    case Outcome::NotConnected:
      return serviceFailed("update check", "no connection within " + std::to_string(o.timeoutSeconds) + " s");
    case Outcome::NoReply:
    case Outcome::Offline:
      return serviceFailed("update check", "the update server did not answer");
  }
  // A service without a file answers a word of its own ("noconfigurator"): no file is offered.
  const bool offered = firmware ? net::namesFirmware(result->reply) : net::namesConfigurator(result->reply);
  if (line.isSet("json")) {
    QJsonObject object;
    // A default QJsonValue is null, which is how "no file offered" is written. The reply goes in
    // as received, because the JSON writer does the escaping.
    object["offered"] = offered ? QJsonValue(QString::fromStdString(result->reply)) : QJsonValue();
    // Without an offered file this is false whatever the result says, so a script never sees
    // "newer" beside a null name.
    object["newer"] = offered && result->newer;
    std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
  } else if (!offered) {
    // The service's own word is shown, cut to 60 and made printable, so the person can see why
    // nothing counted as an offer.
    std::printf("no %s offered (the service answered '%s')\n", firmware ? "firmware" : "configurator",
                net::printableServerText(result->reply, 60).c_str());
  } else {
    // The server's text, with no control character that a terminal would act on.
    std::printf("%s (%s)\n", net::printableServerText(result->reply).c_str(), result->newer ? "newer" : "not newer");
  }
  return kExitOk;
}

constexpr const char* kUpdateGetHelp =
    "Usage: qxctl update get NAME -o DIR [--force]\n"
    "\n"
    "Downloads the file NAME the update service offered into the folder DIR (made when\n"
    "missing), stored as NAME (its last component) whatever name the server gives it. The\n"
    "file is stored whole or not at all, and never run; a file of that name in DIR is left\n"
    "as it is unless --force is given.\n"
    "  -o, --output DIR      the folder the file goes to\n"
    "  --force               replace a file of that name in DIR\n";

int runUpdateGet(const GlobalOptions& global, const std::vector<std::string>& args) {
  qt::CommandLine line("qxctl update get");
  line.addValue({"o", "output"}, "DIR");
  line.addFlag({"force"});
  ServiceOptions o;
  if (auto status = parseCommon(line, args, kUpdateGetHelp, 1, o)) {
    return *status;
  }
  // NAME may be missing or given as an empty word; both are refused before a connection is made.
  if (o.positional.empty() || o.positional[0].empty()) {
    return line.usageError("say which file: NAME, as 'update check' printed it");
  }
  if (line.value("output").empty()) {
    return line.usageError("say where the file goes: -o DIR");
  }
  // Stored under the name asked for: the server's header cannot choose another file of DIR.
  const auto name = net::storedFileName(o.positional[0]);
  // The name to store under is settled before the target path is built, so a NAME without a usable
  // last component ends here.
  if (!name) {
    return line.usageError("NAME must end in a file name, without control characters or ':'");
  }
  const bool force = line.isSet("force");
  const std::filesystem::path target = std::filesystem::path(line.value("output")) / *name;
  std::error_code statusError;
  // symlink_status looks at the link itself, so a link that points nowhere still counts as an
  // existing file. A path whose state cannot be determined has a type other than not_found and is
  // refused too. With --force the test is skipped.
  if (!force && std::filesystem::symlink_status(target, statusError).type() != std::filesystem::file_type::not_found) {
    return serviceFailed("update get", base::shortLine(target.string(), 300) + " exists; --force replaces it");
  }
  ServiceRun run(o.timeoutSeconds);
  net::DownloadState state;
  net::FileDownload download(&run.network, run.clock, run.clock, state);
  // The silence limit is as long as the limit for the whole run, and the two count from different
  // moments: the run's deadline starts with run(), whatever data arrives.
  download.setSilenceLimitMs(run.timeoutMs);
  std::optional<net::DownloadResult> result;
  // Connected before start(), so an outcome reported during that call is stored too, and run()
  // then returns without entering the loop.
  download.finished.connect([&](const net::DownloadResult& r) {
    result = r;
    run.done();
  });
  const auto at = endpoint(o, configured(global, "UpdPort", net::kUpdatePort));
  // The server is asked for NAME as it was typed, while the file is stored under its last
  // component only. The callback answers whether an existing file may be replaced. It is needed
  // besides the earlier test, because a file of that name can appear while the download runs;
  // without --force that ends as Exists.
  download.start(
      at.host, at.port, o.positional[0],
      net::DownloadTarget{line.value("output"), *name, [force](const std::filesystem::path&) { return force; }});
  if (!run.run()) {
    return serviceFailed("update get", "the download did not end within " + std::to_string(o.timeoutSeconds) + " s");
  }
  using Outcome = net::DownloadResult::Outcome;
  // The name comes from the server, so it is made printable and cut to 60 before a message quotes
  // it.
  const std::string stored = net::printableServerText(result->fileName, 60);
  switch (result->outcome) {
    case Outcome::Stored: {
      std::error_code ec;
      const auto size = std::filesystem::file_size(result->path, ec);
      std::printf("%s: %llu bytes\n", result->path.string().c_str(), static_cast<unsigned long long>(size));
      return kExitOk;
    }
    case Outcome::NotOnServer:
      return serviceFailed("update get", "the server has no file '" + base::shortLine(o.positional[0]) + "'");
    case Outcome::NameRefused:
      return serviceFailed("update get", "the server named the file '" + stored + "', which is not stored");
    case Outcome::SizeRefused:
      // The announced size is quoted as the text the server sent, made printable, since it need
      // not be a number. The upper limit named is 64 MiB: 64 * 1024 * 1024 = 67108864.
      return serviceFailed("update get", "the server announced a size of '" +
                                             net::printableServerText(result->detail, 60) +
                                             "'; 1 to 67108864 bytes are taken");
    case Outcome::TooManyBytes:
      return serviceFailed("update get", "the server sent more bytes than it announced; nothing stored");
    case Outcome::Silent:
      return serviceFailed("update get", "the server was silent for " + std::to_string(o.timeoutSeconds) + " s");
    case Outcome::Closed:
      return serviceFailed("update get", "the server closed the connection before the file was complete");
    case Outcome::SocketError:
      return serviceFailed("update get", "download server: " + socketText(result->errorCode, result->detail));
    case Outcome::NotStored:
      return serviceFailed("update get", "cannot write " + base::shortLine(result->detail, 300));
    case Outcome::Busy:
      return serviceFailed("update get", "a download runs already");
    case Outcome::Exists:
      // Reached when the file was not there at the first test but was found later, so the message
      // is the same as before the download.
      return serviceFailed("update get", base::shortLine(result->path.string(), 300) + " exists; --force replaces it");
  }
  // Every case above returns; this answers for a value outside the listed ones.
  return kExitFailure;
}

// Turns an outcome into an exit status and, for a failure, prints its one line. The two successes
// print nothing here, because upload and download each have their own closing message, which
// runCloud prints through `succeeded`.
int cloudFailure(const char* command, const net::CloudResult& r, int timeoutSeconds) {
  using Outcome = net::CloudResult::Outcome;
  switch (r.outcome) {
    case Outcome::Uploaded:
    case Outcome::Downloaded:
      return kExitOk;
    case Outcome::NotInCloud:
      return serviceFailed(command, "the cloud holds no configuration for IMEI " + r.key);
    // Both runners test the key with validCloudKey before they start, so these two outcomes back
    // up that check.
    case Outcome::KeyEmpty:
    case Outcome::KeyRefused:
      return serviceFailed(command, "--imei must be 1 to 15 digits");
    case Outcome::NotPrepared:
    case Outcome::TempFileUnreadable:
      return serviceFailed(command, "the configuration could not be prepared");
    case Outcome::SizeRefused:
      return serviceFailed(command, "the cloud announced a size of '" + net::printableServerText(r.detail, 60) +
                                        "'; 1 to 67108864 bytes are taken");
    case Outcome::TooManyBytes:
      return serviceFailed(command, "the cloud sent more bytes than it announced; nothing stored");
    case Outcome::Silent:
      return serviceFailed(command, "the cloud was silent for " + std::to_string(timeoutSeconds) + " s");
    case Outcome::Closed:
      return serviceFailed(command, "the cloud closed the connection before the exchange ended");
    case Outcome::SocketError:
      return serviceFailed(command, "cloud server: " + socketText(r.errorCode, r.detail));
    case Outcome::NotStored:
      return serviceFailed(command, "cannot write " + base::shortLine(r.detail, 300));
    case Outcome::Busy:
      return serviceFailed(command, "an exchange runs already");
    case Outcome::NotAConfiguration:
      // The damage found picks the phrase in the middle of the message: incomplete, block 1 or
      // block 2. Any other value falls to the last branch and is described as not being a
      // configuration file.
      return serviceFailed(
          command, std::string("the cloud sent no usable configuration: ") +
                       (r.damage == config::FcgCheck::Incomplete      ? "the file is incomplete"
                        : r.damage == config::FcgCheck::Block1Damaged ? "block 1 fails its check (fixed bytes or CRC)"
                        : r.damage == config::FcgCheck::Block2Damaged ? "block 2 fails its check (fixed bytes or CRC)"
                                                                      : "it is not a configuration file") +
                       "; nothing stored");
  }
  return kExitFailure;
}

// Runs one cloud exchange that `begin` starts; the exit status by its result.
int runCloud(const char* command, const ServiceOptions& o,
             const std::function<bool(net::ConfigCloud&, const Endpoint&)>& begin, const Endpoint& at,
             const std::function<void(const net::CloudResult&)>& succeeded) {
  // Declared first so that it outlives the cloud object, which is given its network and clock.
  ServiceRun run(o.timeoutSeconds);
  net::DownloadState state;
  net::ConfigCloud cloud(&run.network, run.clock, run.clock, state);
  // The cloud's own limit on silence equals the time allowed for the whole exchange; the deadline
  // in run() counts on even while data arrives.
  cloud.setSilenceLimitMs(run.timeoutMs);
  std::optional<net::CloudResult> result;
  // The handler must be in place before `begin` starts the exchange, since the outcome reaches
  // this function only through it.
  cloud.finished.connect([&](const net::CloudResult& r) {
    result = r;
    run.done();
  });
  begin(cloud, at);
  // On a time-out no result may have been stored, so this returns before *result is read.
  if (!run.run()) {
    return serviceFailed(command, "the exchange did not end within " + std::to_string(o.timeoutSeconds) + " s");
  }
  const int status = cloudFailure(command, *result, o.timeoutSeconds);
  // The success message is printed only after the outcome was judged, so a failed exchange leaves
  // standard output empty.
  if (status == kExitOk) {
    succeeded(*result);
  }
  return status;
}

constexpr const char* kCloudUploadHelp =
    "Usage: qxctl cloud upload FILE.fcg --imei IMEI\n"
    "\n"
    "Stores a configuration file in the configuration cloud under the modem's IMEI.\n"
    "  --imei IMEI           the key: the modem's IMEI, 1 to 15 digits\n";

int runCloudUpload(const GlobalOptions& global, const std::vector<std::string>& args) {
  qt::CommandLine line("qxctl cloud upload");
  line.addValue({"imei"}, "IMEI");
  ServiceOptions o;
  if (auto status = parseCommon(line, args, kCloudUploadHelp, 1, o)) {
    return *status;
  }
  if (o.positional.empty()) {
    return line.usageError("say which configuration file to upload: FILE.fcg");
  }
  const std::string imei = line.value("imei");
  // The key is checked before the file is read, and the file before a connection is made, so a
  // mistake on the command line costs no exchange.
  if (!net::validCloudKey(imei)) {
    return line.usageError("--imei needs the modem's IMEI, 1 to 15 digits");
  }
  const std::filesystem::path path = o.positional[0];
  const auto file = base::readFileBytes(path, config::kMaxFcgRead);
  // A file longer than kMaxFcgRead is refused here, while openInto in the file commands accepts
  // it: what was read would be only a part, and a part must not be stored in the cloud as the
  // configuration.
  if (!file.ok()) {
    return serviceFailed("cloud upload", file.problem(path));
  }
  std::vector<std::uint8_t> bytes(file.bytes.begin(), file.bytes.end());
  config::ConfigImage image;
  // The file is loaded only to see whether its header is accepted. The image is not used further:
  // the bytes sent are those read from the file, not a new encoding of it.
  if (!config::loadFcg(bytes, image).headerAccepted) {
    return serviceFailed("cloud upload", "'" + base::shortLine(path.string()) + "' is not a configuration file");
  }
  return runCloud(
      "cloud upload", o,
      [&](net::ConfigCloud& cloud, const Endpoint& at) {
        // The provider holds its own copy of the bytes and returns a fresh one at each call. The
        // other captures are references, which is enough because runCloud returns only after the
        // exchange has ended or timed out.
        return cloud.upload(at.host, at.port, imei, [bytes] { return std::optional(bytes); }, {});
      },
      endpoint(o, configured(global, "ConfPort", 10890)),
      [&](const net::CloudResult&) { std::printf("uploaded %zu bytes for IMEI %s\n", bytes.size(), imei.c_str()); });
}

constexpr const char* kCloudDownloadHelp =
    "Usage: qxctl cloud download --imei IMEI -o FILE.fcg\n"
    "\n"
    "Fetches the configuration the cloud keeps for the modem's IMEI into FILE.fcg, replaced\n"
    "whole or not at all (no file is left when the exchange fails).\n"
    "  --imei IMEI           the key: the modem's IMEI, 1 to 15 digits\n"
    "  -o, --output FILE     where the configuration goes\n";

int runCloudDownload(const GlobalOptions& global, const std::vector<std::string>& args) {
  qt::CommandLine line("qxctl cloud download");
  // These two are added before parseCommon, which adds the common options and then parses. No
  // positional argument is taken: the file goes with -o.
  line.addValue({"imei"}, "IMEI");
  line.addValue({"o", "output"}, "FILE");
  ServiceOptions o;
  if (auto status = parseCommon(line, args, kCloudDownloadHelp, 0, o)) {
    return *status;
  }
  const std::string imei = line.value("imei");
  if (!net::validCloudKey(imei)) {
    return line.usageError("--imei needs the modem's IMEI, 1 to 15 digits");
  }
  const std::string output = line.value("output");
  // An option left out and one given an empty text are refused alike.
  if (output.empty()) {
    return line.usageError("say where the configuration goes: -o FILE.fcg");
  }
  // The output path is handed to the cloud object, which does the storing; this command writes no
  // file itself. The closing message therefore prints the path from the result and not the one
  // typed.
  return runCloud(
      "cloud download", o,
      [&](net::ConfigCloud& cloud, const Endpoint& at) { return cloud.download(at.host, at.port, imei, output); },
      endpoint(o, configured(global, "ConfPort", 10890)),
      [&](const net::CloudResult& r) {
        std::printf("%s: configuration of IMEI %s\n", r.path.string().c_str(), imei.c_str());
      });
}

// "update check|get", "cloud upload|download": the subcommand picks the runner.
int dispatch(const char* family, const std::vector<std::pair<const char*, Command>>& subcommands,
             const GlobalOptions& global, const std::vector<std::string>& args) {
  // Only the first word is looked at here. A --help after a subcommand goes to that subcommand's
  // own parser, so "cloud upload --help" prints the upload help.
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    // Asked for: on stdout; a subcommand missing: on stderr, as any usage error.
    std::FILE* out = args.empty() ? stderr : stdout;
    std::fprintf(out, "Usage: qxctl %s SUBCOMMAND [OPTIONS]\n\nSubcommands:\n", family);
    for (const auto& [name, c] : subcommands) {
      // The summary is printed with its length given, so it does not have to end in a null
      // character. Names are padded to ten characters to line the summaries up.
      std::fprintf(out, "  %-10s %.*s\n", name, static_cast<int>(c.summary.size()), c.summary.data());
    }
    std::fprintf(out, "\nRun 'qxctl %s SUBCOMMAND --help' for its options.\n", family);
    return args.empty() ? kExitUsage : kExitOk;
  }
  for (const auto& [name, c] : subcommands) {
    if (args[0] == name) {
      // The subcommand word is dropped, so a runner sees only its own options and arguments; its
      // exit status is passed on unchanged.
      return c.run(global, withLinkOptions(global, std::vector<std::string>(args.begin() + 1, args.end())));
    }
  }
  std::fprintf(stderr, "qxctl %s: unknown subcommand '%s'; see 'qxctl %s --help'\n", family,
               base::shortLine(args[0]).c_str(), family);
  return kExitUsage;
}

// The word stands twice for each entry: the first is what dispatch compares and prints, the second
// belongs to the Command, whose summary and runner are used here.
int runUpdate(const GlobalOptions& global, const std::vector<std::string>& args) {
  return dispatch("update",
                  {{"check", {"check", "ask for the newest firmware or configurator", runUpdateCheck}},
                   {"get", {"get", "download an offered file into a folder", runUpdateGet}}},
                  global, args);
}

int runCloudFamily(const GlobalOptions& global, const std::vector<std::string>& args) {
  return dispatch("cloud",
                  {{"upload", {"upload", "store a .fcg file under an IMEI", runCloudUpload}},
                   {"download", {"download", "fetch the .fcg file stored under an IMEI", runCloudDownload}}},
                  global, args);
}

}  // namespace

// Only the two families are listed, each with a runner that picks the subcommand. A new subcommand
// goes into the list in runUpdate or runCloudFamily, and into the summary here, which names them.
std::vector<Command> serviceCommands() {
  return {
      {"update", "the update service: 'update check', 'update get'", runUpdate, true},
      {"cloud", "the configuration cloud: 'cloud upload', 'cloud download'", runCloudFamily, true},
  };
}

}  // namespace qxctl
