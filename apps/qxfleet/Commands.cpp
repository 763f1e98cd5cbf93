// The commands on the fleet's database: queue and cancel jobs, list jobs, modems, results
// and stored configurations, store a modem's password.
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Fleet.h"
#include "Store.h"
#include "base/Convert.h"
#include "base/FileRead.h"
#include "base/FileWrite.h"
#include "base/TextLine.h"
#include "config/FcgFile.h"
#include "config/ModemModel.h"
#include "firmware/FirmwareFile.h"
#include "fleet/Imei.h"
#include "fleet/JobRequests.h"

namespace qxfleet {
namespace {

using namespace qx;
using qt::CommandLine;

// A list of IMEIs larger than this is no list of modems.
constexpr std::size_t kMaxImeiFile = 4 * 1024 * 1024;

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

// Zero and negative times stand for an event that has not happened. Others are printed in UTC
// whatever the machine's time zone: 86400 gives 1970-01-02T00:00:00Z.
std::string timeText(std::int64_t seconds) {
  if (seconds <= 0) {
    return "never";
  }
  return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate).toStdString();
}

// Meant for arrays and objects only: a value of another kind becomes an empty object through
// toObject(). The text is written by its length, not as a C string.
void printJson(const QJsonValue& value) {
  const QByteArray text = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented)
                                          : QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented);
  std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
}

// Parses the command line; the exit status when the command ends here (help, a refusal).
std::optional<int> parseLine(CommandLine& line, const std::vector<std::string>& args, const char* help) {
  // The callers' idiom is 'if (ended) return *ended', so nullopt means go on. A command's help
  // text has to end inside its list of options, because the database options and the two shared
  // ones are printed straight after it.
  switch (line.parse(args)) {
    case CommandLine::Parsed::Run:
      return std::nullopt;
    case CommandLine::Parsed::Help:
      std::fputs(help, stdout);
      std::fputs(kDbHelp, stdout);
      std::fputs("  --json       print JSON\n  --help       show this help\n", stdout);
      return kExitOk;
    case CommandLine::Parsed::Refused:
      break;
  }
  return kExitUsage;
}

// The modem an --imei option names, checked: the exit status of a usage error, or nothing.
// Without the option, imei stays empty unless the command needs it.
std::optional<int> imeiOption(CommandLine& line, std::optional<std::string>& imei, bool needed) {
  if (!line.isSet("imei")) {
    if (needed) {
      return line.usageError("name the modem with --imei N");
    }
    return std::nullopt;
  }
  // Set before the check, so imei also holds a refused text; callers use it only when nothing was
  // returned. With needed true, a return of nothing guarantees that it has a value, which
  // runHistory and runPassword rely on when they dereference it.
  imei = line.value("imei");
  if (const std::string problem = fleet::imeiProblem(*imei); !problem.empty()) {
    return line.usageError("'" + base::shortLine(*imei) + "' is no IMEI: " + problem);
  }
  return std::nullopt;
}

// Called by each command before parseLine, since an option has to be declared before it can be
// parsed. openStore later gets the same line object.
void commonOptions(CommandLine& line) {
  line.addValue({"db"}, "URL");
  line.addFlag({"json"});
}

// A store call that failed: said on stderr, exit status 1.
int storeFailed(const char* who, const fleet::StoreError& e) {
  std::fprintf(stderr, "%s: the database failed: %s\n", who, base::shortLine(e.what()).c_str());
  return kExitFailure;
}

// Gives nothing for text that is no number, for zero and for negative numbers. The callers word
// the refusal, as the same check serves jobs and stored configurations.
std::optional<std::int64_t> idArgument(const std::string& text) {
  const auto value = base::parseDecimalInt32(text);
  if (!value || *value <= 0) {
    return std::nullopt;
  }
  return *value;
}

// Times go out as the text of timeText, so an unset one reads 'never' here. The server is the
// lease's owner and is null unless the job is running, so that an owner left over from an earlier
// attempt is not taken for a current one.
QJsonObject jobJson(const fleet::Job& j) {
  QJsonObject o;
  o["id"] = static_cast<qint64>(j.id);
  o["imei"] = qs(j.imei);
  o["kind"] = qs(std::string(fleet::kindName(j.kind)));
  o["file"] = qs(j.fileName);
  o["state"] = qs(std::string(fleet::stateName(j.state)));
  o["attempts"] = j.attempts;
  o["max_attempts"] = j.maxAttempts;
  o["created"] = qs(timeText(j.created));
  o["updated"] = qs(timeText(j.updated));
  o["reason"] = qs(j.reason);
  o["progress"] = static_cast<qint64>(j.progress);
  o["server"] = j.state == fleet::JobState::Running ? QJsonValue(qs(j.leaseOwner)) : QJsonValue();
  return o;
}

// The IMEIs of --imei and of each line of --imei-file; the refusal on stderr when one is
// no IMEI, naming its line.
std::optional<std::vector<std::string>> imeisOf(const CommandLine& line, const char* who) {
  // The IMEI of --imei comes first, then those of the file in its order. Repeats are not removed
  // here. One bad entry refuses the whole list, and since jobAdd opens the database only later,
  // 'nothing was added' holds for each refusal.
  std::vector<std::string> imeis;
  if (line.isSet("imei")) {
    const std::string imei = line.value("imei");
    if (const std::string problem = fleet::imeiProblem(imei); !problem.empty()) {
      std::fprintf(stderr, "%s: '%s' is no IMEI: %s; nothing was added\n", who, base::shortLine(imei).c_str(),
                   problem.c_str());
      return std::nullopt;
    }
    imeis.push_back(imei);
  }
  if (line.isSet("imei-file")) {
    const std::string path = line.value("imei-file");
    const auto file = base::readFileBytes(path, kMaxImeiFile);
    if (!file.ok()) {
      std::fprintf(stderr, "%s: %s; nothing was added\n", who, file.problem(path).c_str());
      return std::nullopt;
    }
    std::size_t start = 0;
    int number = 0;
    // Splits at newlines, and the last line needs none. For the bytes 'A\nB' the first pass takes
    // 'A' and sets start to 2; the second finds no newline, takes 'B' up to the size 3 and sets
    // start to 4, which ends the loop.
    while (start < file.bytes.size()) {
      std::size_t end = file.bytes.find('\n', start);
      if (end == std::string::npos) {
        end = file.bytes.size();
      }
      std::string text = file.bytes.substr(start, end - start);
      start = end + 1;
      // Counted before blank lines and comments are skipped, so the number in a refusal is the one
      // an editor shows.
      ++number;
      // Taking off '\r' as well lets a file with Windows line ends pass; otherwise the carriage
      // return would count as part of the IMEI.
      while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) {
        text.pop_back();
      }
      while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.erase(0, 1);
      }
      if (text.empty() || text[0] == '#') {
        continue;  // blank lines and comments
      }
      if (const std::string problem = fleet::imeiProblem(text); !problem.empty()) {
        std::fprintf(stderr, "%s: '%s' line %d: '%s' is no IMEI: %s; nothing was added\n", who,
                     base::shortLine(path).c_str(), number, base::shortLine(text).c_str(), problem.c_str());
        return std::nullopt;
      }
      imeis.push_back(text);
    }
    // Tests the joined list, so a file of nothing but comments is refused when it stands alone but
    // accepted beside --imei, which has already given one modem.
    if (imeis.empty()) {
      std::fprintf(stderr, "%s: '%s' names no IMEI; nothing was added\n", who, base::shortLine(path).c_str());
      return std::nullopt;
    }
  }
  return imeis;
}

constexpr const char* kJobAddHelp =
    "Usage: qxfleet job add (--imei N | --imei-file LIST) [--retries N] [OPTIONS] (read | write FILE.fcg |\n"
    "                       flash FILE.bin | status | restart)\n"
    "       qxfleet job cancel ID [OPTIONS]\n"
    "\n"
    "job add queues a job for each modem, run when it next dials in: read (its configuration is\n"
    "stored), write (the file, read back and compared), flash (the firmware, resumed where an\n"
    "earlier attempt stopped), status (a snapshot), restart. The file is checked now, and kept\n"
    "with the job. job cancel takes back a job that has not started.\n"
    "\n"
    "Options:\n"
    "  --imei N     the modem's IMEI (15 digits)\n"
    "  --imei-file LIST\n"
    "               a file of IMEIs, one a line (blank lines and lines beginning with # are skipped)\n"
    "  --retries N  after a failure, try again at the modem's next connections, up to N times\n";

// Checks go from cheap to costly: the command line, the list of modems, the job's file, the
// request as a whole, and only then the database. A request refused on the way has therefore
// changed nothing. Wrong usage exits with kExitUsage, bad file contents with kExitFailure.
int jobAdd(const std::vector<std::string>& args) {
  const char* who = "qxfleet job add";
  CommandLine line(who);
  commonOptions(line);
  line.addValue({"imei"}, "N");
  line.addValue({"imei-file"}, "LIST");
  line.addValue({"retries"}, "N");
  if (const auto ended = parseLine(line, args, kJobAddHelp)) {
    return *ended;
  }
  const auto& rest = line.arguments();
  if (!line.isSet("imei") && !line.isSet("imei-file")) {
    return line.usageError("name the modems with --imei N or --imei-file LIST");
  }
  if (rest.empty()) {
    return line.usageError("name the job: read, write FILE.fcg, flash FILE.bin, status or restart");
  }
  const auto kind = fleet::kindFromName(rest[0]);
  if (!kind) {
    return line.usageError("unknown job '" + base::shortLine(rest[0]) +
                           "': read, write FILE.fcg, flash FILE.bin, status or restart");
  }
  // Only write and flash carry a file, so they need exactly two words, the job's name and the
  // path; the others allow only the name. The later reads of rest[1] depend on this check.
  const bool needsFile = *kind == fleet::JobKind::Write || *kind == fleet::JobKind::Flash;
  if (needsFile && rest.size() != 2) {
    return line.usageError(std::string(fleet::kindName(*kind)) + " needs one file");
  }
  if (!needsFile && rest.size() != 1) {
    return line.usageError(std::string(fleet::kindName(*kind)) + " takes no file");
  }
  int retries = 0;
  if (line.isSet("retries")) {
    const auto n = base::parseDecimalInt32(line.value("retries"));
    // Zero is allowed and is also the default: the job is then not tried again after a failure.
    if (!n || *n < 0 || *n > 1000) {
      return line.usageError("--retries needs a number from 0 to 1000");
    }
    retries = *n;
  }
  const auto imeis = imeisOf(line, who);
  if (!imeis) {
    return kExitFailure;
  }
  fleet::JobRequest request;
  request.imeis = *imeis;
  request.kind = *kind;
  request.retries = retries;
  if (needsFile) {
    // Read here, bounded by what a file of its kind can hold; checked with the window's
    // jobs, and kept with the job as read.
    const std::string& path = rest[1];
    // Past the needsFile test the job is either write or flash, so 'not write' means flash from
    // here on.
    const bool write = *kind == fleet::JobKind::Write;
    const auto file = base::readFileBytes(path, write ? config::kMaxFcgRead : firmware::kMaxFirmwareFile);
    if (!file.ok()) {
      std::string problem = file.problem(path);
      // An oversized firmware file is stopped by the read limit before the firmware check can see
      // it. A FirmwareCheck is filled in by hand so that the user gets that check's own wording
      // instead of the general one for file reads.
      if (!write && file.status == base::FileBytes::Status::TooLarge) {
        firmware::FirmwareCheck tooLarge;
        tooLarge.problem = firmware::FirmwareProblem::TooLarge;
        problem = tooLarge.problemText(path);
      }
      std::fprintf(stderr, "%s: %s; nothing was added\n", who, base::shortLine(problem).c_str());
      return kExitFailure;
    }
    request.fileName = path;
    request.file = fleet::Bytes(file.bytes.begin(), file.bytes.end());
  }
  // The request is moved from here and must not be used afterwards; what follows reads
  // checked.jobs and, for the path, rest[1].
  const fleet::CheckedJobs checked = fleet::checkJobRequest(std::move(request));
  if (!checked) {
    // For a damaged configuration the detail is only the second half of a sentence, so the file's
    // name is put in front of it. The other details are printed as they come.
    if (checked.refusal == fleet::JobRefusal::DamagedConfiguration) {
      std::fprintf(stderr, "%s: '%s' %s; nothing was added\n", who, base::shortLine(rest[1]).c_str(),
                   checked.detail.c_str());
    } else {
      std::fprintf(stderr, "%s: %s; nothing was added\n", who, base::shortLine(checked.detail).c_str());
    }
    return kExitFailure;
  }
  auto store = openStore(line, who);
  if (!store) {
    return kExitFailure;
  }
  const std::vector<fleet::NewJob>& jobs = checked.jobs;
  std::vector<std::int64_t> ids;
  try {
    // The ids come back in the order of checked.jobs. Both kinds of output below pair ids[i] with
    // jobs[i], so a store that returned them in another order would show wrong IMEIs.
    ids = fleet::queueJobs(*store, checked, QDateTime::currentSecsSinceEpoch());
  } catch (const fleet::StoreError& e) {
    return storeFailed(who, e);
  }
  if (line.isSet("json")) {
    QJsonArray list;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      QJsonObject o;
      o["id"] = static_cast<qint64>(ids[i]);
      o["imei"] = qs(jobs[i].imei);
      o["kind"] = qs(std::string(fleet::kindName(jobs[i].kind)));
      o["file"] = qs(jobs[i].fileName);
      list.append(o);
    }
    QJsonObject out;
    out["added"] = list;
    printJson(out);
  } else {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // The third %s is the space before the file's name and is empty along with it, so a read
      // job's line ends right after 'read' with no trailing blank.
      std::printf("job %lld added: %s %s%s%s\n", static_cast<long long>(ids[i]), jobs[i].imei.c_str(),
                  std::string(fleet::kindName(jobs[i].kind)).c_str(), jobs[i].fileName.empty() ? "" : " ",
                  jobs[i].fileName.c_str());
    }
  }
  return kExitOk;
}

int jobCancel(const std::vector<std::string>& args) {
  const char* who = "qxfleet job cancel";
  CommandLine line(who);
  commonOptions(line);
  if (const auto ended = parseLine(line, args, kJobAddHelp)) {
    return *ended;
  }
  if (line.arguments().size() != 1) {
    return line.usageError("name one job by its ID");
  }
  const auto id = idArgument(line.arguments()[0]);
  if (!id) {
    return line.usageError("a job's ID is a number above 0");
  }
  auto store = openStore(line, who);
  if (!store) {
    return kExitFailure;
  }
  try {
    // Only Cancelled leaves the switch and goes on to the success output below the try block; the
    // other results return from here with a failure. The store decides whether the job is still
    // pending, so there is no separate check beforehand that a server could overtake.
    switch (store->cancel(*id, QDateTime::currentSecsSinceEpoch())) {
      case fleet::JobStore::CancelResult::Cancelled:
        break;
      case fleet::JobStore::CancelResult::NotFound:
        std::fprintf(stderr, "%s: there is no job %lld\n", who, static_cast<long long>(*id));
        return kExitFailure;
      case fleet::JobStore::CancelResult::NotPending: {
        // The state is read after the refusal, in a second call, and only for the message. The job
        // may have moved on or been removed in between, hence 'gone' when it is no longer found.
        const auto job = store->job(*id);
        std::fprintf(stderr, "%s: job %lld is %s; only a pending job can be cancelled\n", who,
                     static_cast<long long>(*id), job ? std::string(fleet::stateName(job->state)).c_str() : "gone");
        return kExitFailure;
      }
    }
  } catch (const fleet::StoreError& e) {
    return storeFailed(who, e);
  }
  if (line.isSet("json")) {
    QJsonObject out;
    out["cancelled"] = static_cast<qint64>(*id);
    printJson(out);
  } else {
    std::printf("job %lld cancelled\n", static_cast<long long>(*id));
  }
  return kExitOk;
}

// Standard input's line without echo while it is a terminal.
std::optional<std::string> readSecretLine() {
  // Nothing is returned when standard input is a pipe or a file, which lets runPassword point to
  // QXFLEET_PASSWORD instead. An empty line typed at a terminal is returned as empty text, not as
  // nothing.
  if (::isatty(STDIN_FILENO) == 0) {
    return std::nullopt;
  }
  // The settings as found are kept apart from the changed copy, so that the same ones can be put
  // back after the line is read.
  termios saved{};
  ::tcgetattr(STDIN_FILENO, &saved);
  termios quiet = saved;
  // Only echo is turned off; line editing still works while typing. TCSAFLUSH also drops input
  // typed before the change took effect, so earlier keystrokes do not become part of the password.
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  // The prompt goes to stderr, as does the line end further down, so that stdout carries only the
  // command's result, for instance its JSON.
  std::fputs("Password: ", stderr);
  std::string text;
  std::getline(std::cin, text);
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  // The user's Enter was not echoed, so the line has to be ended here or the next message would
  // follow the prompt directly.
  std::fputs("\n", stderr);
  return text;
}

}  // namespace

// Picks the subcommand by the first word and passes on the words after it. A --help standing after
// 'add' or 'cancel' is answered by that subcommand's parseLine; only one in the first place is
// answered here.
int runJob(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "add") {
    return jobAdd(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  if (!args.empty() && args[0] == "cancel") {
    return jobCancel(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  // No CommandLine has been set up at this point, so the help is put together by hand from the
  // same pieces that parseLine prints, with the subcommands added at the end.
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kJobAddHelp, stdout);
    std::fputs(kDbHelp, stdout);
    std::fputs("  --json       print JSON\n  --help       show this help\n\nSubcommands:\n  add\n  cancel\n", stdout);
    return kExitOk;
  }
  std::fputs("qxfleet job: say 'job add' or 'job cancel'; see 'qxfleet job --help'\n", stderr);
  return kExitUsage;
}

int runJobs(const std::vector<std::string>& args) {
  const char* who = "qxfleet jobs";
  CommandLine line(who);
  commonOptions(line);
  line.addValue({"imei"}, "N");
  line.addValue({"state"}, "STATE");
  if (const auto ended = parseLine(line, args,
                                   "Usage: qxfleet jobs [--imei N] [--state STATE] [OPTIONS]\n\n"
                                   "Lists the jobs in the order they were added.\n\n"
                                   "Options:\n"
                                   "  --imei N     only this modem's\n"
                                   "  --state STATE\n"
                                   "               only the jobs in this state: pending, running, done, failed or "
                                   "cancelled\n")) {
    return *ended;
  }
  if (!line.arguments().empty()) {
    return line.usageError("takes no arguments");
  }
  std::optional<std::string> imei;
  if (const auto ended = imeiOption(line, imei, false)) {
    return *ended;
  }
  // Like imei, it stays empty without its option, and an empty filter leaves the list
  // unrestricted. An unknown state is refused before the database is opened and not treated as one
  // that matches no job.
  std::optional<fleet::JobState> state;
  if (line.isSet("state")) {
    state = fleet::stateFromName(line.value("state"));
    if (!state) {
      return line.usageError("--state is pending, running, done, failed or cancelled");
    }
  }
  auto store = openStore(line, who);
  if (!store) {
    return kExitFailure;
  }
  std::vector<fleet::Job> jobs;
  try {
    jobs = store->jobs(imei, state);
  } catch (const fleet::StoreError& e) {
    return storeFailed(who, e);
  }
  if (line.isSet("json")) {
    QJsonArray list;
    for (const auto& j : jobs) {
      list.append(jobJson(j));
    }
    printJson(list);
    return kExitOk;
  }
  std::printf("%-6s %-15s %-7s %-9s %-8s %s\n", "ID", "IMEI", "JOB", "STATE", "ATTEMPTS", "FILE / REASON");
  for (const auto& j : jobs) {
    // The last column joins the file with the server or the reason. A running write job shows
    // 'a.fcg / on SERVER', a running read job just 'on SERVER', and a failed read job only its
    // reason. While a job runs, the server takes the place of a reason left by an earlier attempt.
    std::string tail = j.fileName;
    if (j.state == fleet::JobState::Running) {
      tail += (tail.empty() ? "on " : " / on ") + j.leaseOwner;
    } else if (!j.reason.empty()) {
      tail += (tail.empty() ? "" : " / ") + j.reason;
    }
    // Attempts print as '1/3' with the second number padded to six places, which with a one-digit
    // count and the slash fills the eight of the ATTEMPTS heading. The last column is cut to a
    // single line of bounded length.
    std::printf("%-6lld %-15s %-7s %-9s %d/%-6d %s\n", static_cast<long long>(j.id), j.imei.c_str(),
                std::string(fleet::kindName(j.kind)).c_str(), std::string(fleet::stateName(j.state)).c_str(),
                j.attempts, j.maxAttempts, base::shortLine(tail, 200).c_str());
  }
  return kExitOk;
}

int runModems(const std::vector<std::string>& args) {
  const char* who = "qxfleet modems";
  CommandLine line(who);
  commonOptions(line);
  if (const auto ended = parseLine(line, args,
                                   "Usage: qxfleet modems [OPTIONS]\n\n"
                                   "Lists the modems the fleet knows: when each was last seen and from where, its "
                                   "firmware and signal,\nits pending jobs and whether a server holds its connection "
                                   "now.\n\nOptions:\n")) {
    return *ended;
  }
  if (!line.arguments().empty()) {
    return line.usageError("takes no arguments");
  }
  auto store = openStore(line, who);
  if (!store) {
    return kExitFailure;
  }
  std::vector<fleet::ModemRecord> modems;
  try {
    // The store is given the current time and does not have to read a clock of its own. The call
    // is the only one in the try block, so a database error comes before any output.
    modems = store->modems(QDateTime::currentSecsSinceEpoch(), 0);
  } catch (const fleet::StoreError& e) {
    return storeFailed(who, e);
  }
  if (line.isSet("json")) {
    QJsonArray list;
    for (const auto& m : modems) {
      QJsonObject o;
      o["imei"] = qs(m.imei);
      // Unlike timeText's 'never', a modem not yet seen is null in JSON, so a script can test for
      // it without knowing the word. The signal is treated alike: below zero means unknown, and 0
      // is a real reading.
      o["last_seen"] = m.lastSeen > 0 ? QJsonValue(qs(timeText(m.lastSeen))) : QJsonValue();
      o["peer"] = qs(m.peer);
      o["firmware"] = qs(m.firmware);
      o["signal"] = m.signal >= 0 ? QJsonValue(m.signal) : QJsonValue();
      o["pending_jobs"] = m.pendingJobs;
      o["connected"] = m.connected;
      list.append(o);
    }
    printJson(list);
    return kExitOk;
  }
  std::printf("%-15s %-20s %-15s %-15s %-6s %-7s %s\n", "IMEI", "LAST SEEN", "PEER", "FIRMWARE", "SIGNAL", "PENDING",
              "CONNECTED");
  for (const auto& m : modems) {
    // The table writes '-' for an empty peer or firmware and for an unknown signal, so that each
    // row keeps the same number of columns.
    std::printf("%-15s %-20s %-15s %-15s %-6s %-7d %s\n", m.imei.c_str(), timeText(m.lastSeen).c_str(),
                m.peer.empty() ? "-" : m.peer.c_str(), m.firmware.empty() ? "-" : m.firmware.c_str(),
                m.signal >= 0 ? std::to_string(m.signal).c_str() : "-", m.pendingJobs, m.connected ? "yes" : "no");
  }
  return kExitOk;
}

int runResults(const std::vector<std::string>& args) {
  const char* who = "qxfleet results";
  CommandLine line(who);
  commonOptions(line);
  line.addValue({"imei"}, "N");
  line.addValue({"job"}, "ID");
  if (const auto ended = parseLine(line, args,
                                   "Usage: qxfleet results [--imei N] [--job ID] [OPTIONS]\n\n"
                                   "Lists the record of every attempt of a job, oldest first: when it ended, the modem "
                                   "and its address,\nthe job, how it ended, the modem's status byte, how long it "
                                   "took and the bytes it moved.\n\nOptions:\n"
                                   "  --imei N     only this modem's\n"
                                   "  --job ID     only this job's\n")) {
    return *ended;
  }
  if (!line.arguments().empty()) {
    return line.usageError("takes no arguments");
  }
  std::optional<std::string> imei;
  if (const auto ended = imeiOption(line, imei, false)) {
    return *ended;
  }
  // The two filters are independent: with both --job and --imei given, the store gets both. The ID
  // is checked before the database is opened, so a mistyped one is a usage error.
  std::optional<std::int64_t> job;
  if (line.isSet("job")) {
    job = idArgument(line.value("job"));
    if (!job) {
      return line.usageError("a job's ID is a number above 0");
    }
  }
  auto store = openStore(line, who);
  if (!store) {
    return kExitFailure;
  }
  std::vector<fleet::JobResult> results;
  try {
    // An attempt has a record of its own, so a job that was retried can appear several times under
    // the same job ID.
    results = store->results(job, imei);
  } catch (const fleet::StoreError& e) {
    return storeFailed(who, e);
  }
  if (line.isSet("json")) {
    QJsonArray list;
    for (const auto& r : results) {
      QJsonObject o;
      o["time"] = qs(timeText(r.time));
      o["job"] = static_cast<qint64>(r.jobId);
      o["imei"] = qs(r.imei);
      o["peer"] = qs(r.peer);
      o["kind"] = qs(std::string(fleet::kindName(r.kind)));
      o["outcome"] = qs(r.outcome);
      o["state"] = qs(std::string(fleet::stateName(r.state)));
      // The raw status number goes out unchanged beside the outcome's text, in JSON as in the
      // plain listing.
      o["status"] = r.status;
      o["duration_ms"] = static_cast<qint64>(r.durationMs);
      o["bytes"] = static_cast<qint64>(r.bytes);
      o["detail"] = qs(r.detail);
      o["server"] = qs(r.server);
      list.append(o);
    }
    printJson(list);
    return kExitOk;
  }
  for (const auto& r : results) {
    // Each result is one line without a heading. The detail comes last because it is free text;
    // shortLine keeps it to one line, so line-based tools can count on one record a line.
    std::printf("%s job %lld %s %s (%s): %s, status %d, %lld ms, %llu bytes: %s\n", timeText(r.time).c_str(),
                static_cast<long long>(r.jobId), r.imei.c_str(), std::string(fleet::kindName(r.kind)).c_str(),
                r.peer.c_str(), r.outcome.c_str(), r.status, static_cast<long long>(r.durationMs),
                static_cast<unsigned long long>(r.bytes), base::shortLine(r.detail, 300).c_str());
  }
  return kExitOk;
}

int runHistory(const std::vector<std::string>& args) {
  // One function serves both forms: 'get' as the first word selects saving, anything else listing.
  // It is decided before the CommandLine is made, so that messages carry the right command name.
  const bool get = !args.empty() && args[0] == "get";
  const char* who = get ? "qxfleet history get" : "qxfleet history";
  CommandLine line(who);
  commonOptions(line);
  line.addValue({"imei"}, "N");
  line.addValue({"o", "output"}, "FILE");
  // Drops the word 'get' only if it is there. With no arguments at all, get is false and the range
  // is empty, so begin() is not moved past the end.
  const std::vector<std::string> rest(args.begin() + (get ? 1 : 0), args.end());
  if (const auto ended = parseLine(line, rest,
                                   "Usage: qxfleet history --imei N [OPTIONS]\n"
                                   "       qxfleet history get ID -o FILE.fcg [OPTIONS]\n\n"
                                   "Lists the configurations read from a modem, newest first, or saves one as a .fcg "
                                   "file (-o -: to\nstandard output).\n\nOptions:\n"
                                   "  --imei N     the modem's IMEI\n"
                                   "  -o, --output FILE\n"
                                   "               where history get saves the configuration\n")) {
    return *ended;
  }
  // Left empty here and opened in each branch only after that branch has checked its arguments.
  auto store = std::unique_ptr<qt::SqlJobStore>();
  if (get) {
    if (line.arguments().size() != 1) {
      return line.usageError("name one stored configuration by its ID");
    }
    const auto id = idArgument(line.arguments()[0]);
    if (!id) {
      return line.usageError("a stored configuration's ID is a number above 0");
    }
    if (!line.isSet("output")) {
      return line.usageError("say where with -o FILE.fcg");
    }
    const std::string output = line.value("output");
    // The target is tried before the database is opened, so a path that cannot be written is
    // reported without fetching anything. The '-' for standard output names no file and skips the
    // check.
    if (output != "-") {
      if (const auto target = base::checkSaveTarget(output); !target) {
        std::fprintf(stderr, "%s: %s\n", who, target.problem(output).c_str());
        return kExitFailure;
      }
    }
    store = openStore(line, who);
    if (!store) {
      return kExitFailure;
    }
    std::optional<fleet::StoredConfiguration> stored;
    try {
      stored = store->configuration(*id);
    } catch (const fleet::StoreError& e) {
      return storeFailed(who, e);
    }
    if (!stored) {
      std::fprintf(stderr, "%s: there is no stored configuration %lld\n", who, static_cast<long long>(*id));
      return kExitFailure;
    }
    // Only a view of the bytes inside stored, without a copy, so stored has to stay alive and
    // unchanged until the write below is done.
    const std::string_view bytes(reinterpret_cast<const char*>(stored->fcg.data()), stored->fcg.size());
    // Writes the file's bytes and nothing else, not even with --json: a message or JSON on the
    // same stream would end up inside the saved .fcg.
    if (output == "-") {
      std::fwrite(bytes.data(), 1, bytes.size(), stdout);
      return kExitOk;
    }
    // It holds the modem's passwords: readable by its owner only.
    const auto saved = base::saveFileAtomically(
        output, bytes, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Success is reported only past this point, so a script that sees the line or the JSON object
    // can count on the save having succeeded.
    if (!saved) {
      std::fprintf(stderr, "%s: %s\n", who, saved.problem(output).c_str());
      return kExitFailure;
    }
    if (line.isSet("json")) {
      QJsonObject out;
      out["id"] = static_cast<qint64>(stored->id);
      out["imei"] = qs(stored->imei);
      out["time"] = qs(timeText(stored->time));
      out["file"] = qs(output);
      printJson(out);
    } else {
      std::printf("configuration %lld of %s (%s) saved to %s\n", static_cast<long long>(stored->id),
                  stored->imei.c_str(), timeText(stored->time).c_str(), output.c_str());
    }
    return kExitOk;
  }
  if (!line.arguments().empty()) {
    return line.usageError("takes no arguments but 'get ID'");
  }
  std::optional<std::string> named;
  // Listing needs a modem, unlike runJobs and runResults, where --imei only narrows the list.
  if (const auto ended = imeiOption(line, named, true)) {
    return *ended;
  }
  const std::string imei = *named;
  store = openStore(line, who);
  if (!store) {
    return kExitFailure;
  }
  std::vector<fleet::StoredConfiguration> list;
  try {
    list = store->configurations(imei);
  } catch (const fleet::StoreError& e) {
    return storeFailed(who, e);
  }
  if (line.isSet("json")) {
    QJsonArray out;
    for (const auto& c : list) {
      // Gives the facts about a stored configuration but not its contents; its ID is what 'history
      // get' takes to fetch them.
      QJsonObject o;
      o["id"] = static_cast<qint64>(c.id);
      o["imei"] = qs(c.imei);
      o["time"] = qs(timeText(c.time));
      o["job"] = static_cast<qint64>(c.jobId);
      out.append(o);
    }
    printJson(out);
    return kExitOk;
  }
  std::printf("%-6s %-20s %s\n", "ID", "READ", "JOB");
  for (const auto& c : list) {
    std::printf("%-6lld %-20s %lld\n", static_cast<long long>(c.id), timeText(c.time).c_str(),
                static_cast<long long>(c.jobId));
  }
  return kExitOk;
}

int runPassword(const std::vector<std::string>& args) {
  const char* who = "qxfleet password set";
  CommandLine line(who);
  commonOptions(line);
  line.addValue({"imei"}, "N");
  const char* help =
      "Usage: qxfleet password set --imei N [OPTIONS]\n\n"
      "Stores the modem's configuration password (a number from 1 to 65535), which the server gives\n"
      "when the modem asks for it. It is read from QXFLEET_PASSWORD, or else from the terminal without\n"
      "echo; it is never printed or logged.\n\nOptions:\n"
      "  --imei N     the modem's IMEI\n";
  // The subcommand is handled before parseLine, which only gets the words after 'set'. A --help in
  // its place is therefore answered here, and one after 'set' by parseLine, both with the same
  // text.
  if (args.empty() || args[0] != "set") {
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
      std::fputs(help, stdout);
      std::fputs(kDbHelp, stdout);
      std::fputs("  --json       print JSON\n  --help       show this help\n\nSubcommands:\n  set\n", stdout);
      return kExitOk;
    }
    std::fputs("qxfleet password: say 'password set'; see 'qxfleet password --help'\n", stderr);
    return kExitUsage;
  }
  if (const auto ended = parseLine(line, std::vector<std::string>(args.begin() + 1, args.end()), help)) {
    return *ended;
  }
  if (!line.arguments().empty()) {
    return line.usageError("takes no arguments");
  }
  std::optional<std::string> named;
  if (const auto ended = imeiOption(line, named, true)) {
    return *ended;
  }
  const std::string imei = *named;
  std::optional<std::string> text;
  // The variable wins whenever it exists, even if it is empty: an empty value is then checked like
  // any other and the terminal is not asked. Scripts can thus run without a prompt.
  if (const char* env = std::getenv("QXFLEET_PASSWORD"); env != nullptr) {
    text = env;
  } else {
    text = readSecretLine();
    if (!text) {
      std::fprintf(stderr, "%s: no terminal to read the password from; set QXFLEET_PASSWORD\n", who);
      return kExitFailure;
    }
  }
  const auto value = base::parseDecimalInt32(*text);
  // Besides the range, the text may have at most five characters, the length of 65535, so a longer
  // spelling is refused whatever number it gives. The message names the rule but does not repeat
  // what was typed, as it may be a near miss of the real password.
  if (!value || *value < 1 || *value > 65535 || text->size() > 5) {
    std::fprintf(stderr, "%s: the password is a number from 1 to 65535; nothing was stored\n", who);
    return kExitFailure;
  }
  auto store = openStore(line, who);
  if (!store) {
    return kExitFailure;
  }
  try {
    // The checked number is stored, not the text. The database is opened only after the password
    // has been read and checked, so no connection is held while the user types.
    store->setPassword(imei, *value);
  } catch (const fleet::StoreError& e) {
    return storeFailed(who, e);
  }
  if (line.isSet("json")) {
    QJsonObject out;
    out["imei"] = qs(imei);
    // Confirms the storing with a flag instead of the value, in keeping with the help's promise
    // that the password is never printed.
    out["password_stored"] = true;
    printJson(out);
  } else {
    std::printf("password stored for %s\n", imei.c_str());
  }
  return kExitOk;
}

}  // namespace qxfleet
