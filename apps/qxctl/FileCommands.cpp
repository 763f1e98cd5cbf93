// Commands on .fcg configuration files: the factory file, showing, building from JSON and
// comparing. Each builds the core as the window would start it.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "ConfigJson.h"
#include "HeadlessCore.h"
#include "Output.h"
#include "base/FileRead.h"
#include "base/TextLine.h"
#include "config/ConfigCodec.h"
#include "config/ConfigControls.h"
#include "config/SettingsExport.h"
#include "qtplatform/CommandLine.h"

namespace qxctl {
namespace {

using namespace qx;

// The longest line a refusal prints.
constexpr std::size_t kLongestLine = 300;
// Far more than every setting of a configuration written out as JSON.
constexpr std::size_t kMaxSettingsBytes = 1024 * 1024;

// What a file command was given.
struct FileArgs {
  // Words that are not options, in the order given. Parsing does not limit their number, so each
  // runner checks the count itself.
  std::vector<std::string> positional;
  std::string output;                // -o FILE
  std::optional<std::int64_t> time;  // --time EPOCH
  bool json = false;
};

// The options a file command takes besides --help.
struct Allowed {
  // Each option is off until a command names it, so a braced list such as {.json = true} leaves
  // the other two unknown to the command line.
  bool output = false;
  bool time = false;
  bool json = false;
};

// An image time: decimal seconds that fit the image's 32 bits.
std::optional<std::int64_t> parseImageTime(const std::string& text) {
  // Ten digits are enough for 4294967295, the largest 32-bit value, and the length limit keeps
  // std::stoll from throwing on a number out of range. The digit check refuses signs, spaces and
  // decimal points, so "-1" and "1.5" give nothing.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const std::int64_t value = std::stoll(text);
  // Ten digits can still exceed 32 bits: 4294967295 is returned, while 4294967296 passes the
  // length check and is refused here.
  return value <= 0xFFFFFFFFLL ? std::optional(value) : std::nullopt;
}

// Reads the options a command allows into `out`. Returns the exit status when the command
// ends here: its help was printed, or a refusal.
std::optional<int> parse(const char* command, const std::vector<std::string>& args, Allowed allowed, const char* help,
                         FileArgs& out) {
  qt::CommandLine line(std::string("qxctl ") + command);
  if (allowed.output)
    line.addValue({"o", "output"}, "FILE");
  if (allowed.time)
    line.addValue({"time"}, "EPOCH");
  if (allowed.json)
    line.addFlag({"json"});
  switch (line.parse(args)) {
    case qt::CommandLine::Parsed::Run:
      break;
    case qt::CommandLine::Parsed::Help:
      std::puts(help);
      return kExitOk;
    case qt::CommandLine::Parsed::Refused:
      return kExitUsage;
  }
  // `out` is filled only once the line is known to run; after help or a refusal it keeps its
  // defaults.
  out.positional = line.arguments();
  if (allowed.output)
    out.output = line.value("output");
  // A missing --time leaves `time` empty, which later selects the machine's clock. One that is
  // given but cannot be read is a usage error and does not fall back to the clock.
  if (allowed.time && line.isSet("time")) {
    out.time = parseImageTime(line.value("time"));
    if (!out.time)
      return line.usageError("--time needs the image time in seconds since 1970");
  }
  // The option is asked about only when the command declared it: && stops before isSet for the
  // others.
  out.json = allowed.json && line.isSet("json");
  return std::nullopt;
}

// For a wrong count or a missing option, found after parsing. It returns kExitUsage, while fail()
// below returns kExitFailure for work that was tried and did not succeed.
int usageError(const char* command, const char* what) {
  std::fprintf(stderr, "qxctl %s: %s; see 'qxctl %s --help'\n", command, what, command);
  return kExitUsage;
}

// Every refusal is one line, whatever text from outside it quotes.
int fail(const char* command, const std::string& what) {
  std::fprintf(stderr, "qxctl %s: %s\n", command, base::shortLine(what, kLongestLine).c_str());
  return kExitFailure;
}

// Opens a configuration file into a core started with the factory defaults. A file that
// does not hold a whole configuration is refused: what it lacks would show as values it
// does not hold.
std::optional<std::string> openInto(HeadlessCore& core, const std::string& path) {
  // The core must be started before the file is opened: this fills the lists from the language
  // file, and the direction rows cannot be read without them.
  if (auto problem = core.startWithDefaults()) {
    return problem;
  }
  // Whatever lies beyond what the record walk can reach is never looked at.
  const auto file = base::readFileBytes(path, config::kMaxFcgRead);
  // TooLarge is let through on purpose: a file longer than kMaxFcgRead is judged by the part that
  // was read. Other read problems end here with their own message.
  if (!file.ok() && file.status != base::FileBytes::Status::TooLarge) {
    return file.problem(path);
  }
  // An empty string means no damage was found. Otherwise the text is the rest of a sentence that
  // starts with the quoted file name.
  if (const std::string damage =
          config::fcgDamage(std::span(reinterpret_cast<const std::uint8_t*>(file.bytes.data()), file.bytes.size()));
      !damage.empty()) {
    return "'" + base::shortLine(path) + "' " + damage;
  }
  // The path is opened a second time here, after the bytes read above passed the damage check. The
  // file can change or vanish between the two reads, so the result is examined in full.
  switch (core.app().configFiles.OpenFromFile(path)) {
    case config::OpenResult::Loaded:
      return std::nullopt;
    case config::OpenResult::NotOpened:
      return base::readFileBytes(path, config::kMaxFcgRead).problem(path);
    case config::OpenResult::Rejected:
      break;
  }
  return "'" + base::shortLine(path) + "' is not a configuration file";
}

// The configuration into a file (a new one readable by its owner only: it holds the
// modem's passwords), or to standard output for "-".
std::optional<std::string> save(HeadlessCore& core, const std::string& path) {
  if (path == kStandardOutput) {
    // The settings must be encoded into modem.image before encodeFcg turns that image into file
    // bytes. Without this step the output would miss what was set in the objects since the image
    // was last filled. On a failure nothing has reached standard output yet.
    if (auto encoded = core.app().codec.ReadConfigFromObjects(); !encoded) {
      return encoded.error + "; nothing written";
    }
    const auto bytes = config::encodeFcg(core.app().modem.image);
    if (!writeStandardOutput(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
      return std::string("cannot write to standard output");
    }
    return std::nullopt;
  }
  const auto saved = core.app().configFiles.SaveConfigToFile(path);
  if (saved) {
    return std::nullopt;
  }
  // Two kinds of failure are told apart: settings that could not be encoded, where no file was
  // touched, and a file problem, which is described with the path.
  if (saved.status == config::SaveResult::Status::NotEncoded) {
    return saved.error + "; nothing written";
  }
  return saved.file.problem(path);
}

void printJson(const QJsonObject& object) {
  const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
  std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
}

constexpr const char* kDefaultsHelp =
    "Usage: qxctl defaults -o FILE.fcg [--time EPOCH]\n\n"
    "Writes the factory configuration.\n"
    "  -o FILE       the file to write (replaced atomically; - for standard output)\n"
    "  --time EPOCH  image time, seconds as the image stores them (local time counted as UTC);\n"
    "                the current local time without it";

// The arguments are checked before the core is built, so a usage error needs neither the language
// file nor the output file. An empty result from each step means success, and the first problem
// ends the command.
int runDefaults(const GlobalOptions& options, const std::vector<std::string>& args) {
  const char* name = "defaults";
  FileArgs a;
  if (const auto ended = parse(name, args, {.output = true, .time = true}, kDefaultsHelp, a))
    return *ended;
  if (a.output.empty() || !a.positional.empty())
    return usageError(name, "expected -o FILE.fcg");
  HeadlessCore core(options.home, a.time);
  if (auto problem = core.startWithDefaults())
    return fail(name, *problem);
  if (auto problem = save(core, a.output))
    return fail(name, *problem);
  return kExitOk;
}

void printReadable(app::CommandFacade& app) {
  std::fputs(config::settingsText(app.form, app.directions, imageTimestamp(app)).c_str(), stdout);
}

constexpr const char* kShowHelp =
    "Usage: qxctl show FILE.fcg [--json]\n\n"
    "Shows the configuration of a file as the window would after opening it: readable text\n"
    "with the item texts of the language file, or one JSON object (see 'qxctl build --help').";

int runShow(const GlobalOptions& options, const std::vector<std::string>& args) {
  const char* name = "show";
  FileArgs a;
  if (const auto ended = parse(name, args, {.json = true}, kShowHelp, a))
    return *ended;
  if (a.positional.size() != 1)
    return usageError(name, "expected one FILE.fcg");
  // There is no --time here, so the core runs on the machine's clock.
  HeadlessCore core(options.home, std::nullopt);
  if (auto problem = openInto(core, a.positional[0]))
    return fail(name, *problem);
  if (a.json) {
    printJson(configToJson(core.app()));
  } else {
    printReadable(core.app());
  }
  return kExitOk;
}

constexpr const char* kBuildHelp =
    "Usage: qxctl build SETTINGS.json -o FILE.fcg [--time EPOCH]\n\n"
    "Starts from the factory configuration, applies the settings given and writes the file\n"
    "(-o - writes it to standard output).\n"
    "SETTINGS.json is one object; any subset of the keys 'qxctl show --json' prints, except\n"
    "\"timestamp\": check box true/false; list or radio group: item index (-1 for none);\n"
    "edit: its text; UPSTR: checked item indexes; ModGrid: up to 64 rows of 6 texts;\n"
    "LOGICGRID: up to 10 rows of 5 texts; \"directions\": [source, process, destination,\n"
    "protocol] item indexes in row order. A value that cannot be stored is refused with a\n"
    "message naming the setting, and nothing is written.";

int runBuild(const GlobalOptions& options, const std::vector<std::string>& args) {
  const char* name = "build";
  FileArgs a;
  if (const auto ended = parse(name, args, {.output = true, .time = true}, kBuildHelp, a))
    return *ended;
  // An absent -o and an empty one look the same here, as an empty string, and both are refused.
  if (a.positional.size() != 1 || a.output.empty())
    return usageError(name, "expected SETTINGS.json -o FILE.fcg");
  const std::string& path = a.positional[0];
  const auto file = base::readFileBytes(path, kMaxSettingsBytes);
  if (!file.ok())
    return fail(name, file.problem(path));
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(file.bytes), &parseError);
  // A null document is text that did not parse; the second test catches valid JSON of another
  // kind, such as an array at the top level.
  if (doc.isNull() || !doc.isObject()) {
    return fail(name,
                "'" + base::shortLine(path) + "' is not a JSON object: " + parseError.errorString().toStdString());
  }
  HeadlessCore core(options.home, a.time);
  // The factory values go in first and the settings are laid over them, so a key absent from the
  // JSON keeps its factory value.
  if (auto problem = core.startWithDefaults())
    return fail(name, *problem);
  // The settings change only the core in memory. A refusal returns before save is reached, so a
  // half-applied set never gets to the file.
  if (auto problem = applyJson(core.app(), doc.object()); !problem.empty()) {
    return fail(name, problem + "; nothing written");
  }
  // Built as the window stores it, but the modem would get no server address: say so.
  for (const int connection : config::connectionsWithoutPort(core.app().form)) {
    // The control's name is built from the connection number: connection 2 is read from CON_ADR2.
    // This is only a warning on stderr, so the build goes on and standard output stays free for
    // "-o -".
    const std::string address = core.app().form.edit("CON_ADR" + std::to_string(connection)).text();
    std::fprintf(stderr, "qxctl build: warning: CON_ADR%d '%s' has no ':port'; it is stored as an empty host\n",
                 connection, base::shortLine(address).c_str());
  }
  if (auto problem = save(core, a.output))
    return fail(name, *problem);
  return kExitOk;
}

constexpr const char* kDiffHelp =
    "Usage: qxctl diff A.fcg B.fcg [--json]\n\n"
    "Lists the settings, direction rows and table rows that differ (the image time is not\n"
    "compared). Exit status: 0 when none differ, 1 when some do, 2 on an error.";

// Status 1 means that the files differ, so an error must end with kExitUsage. That is why the
// problems below are printed here and not through fail(), which returns kExitFailure.
int runDiff(const GlobalOptions& options, const std::vector<std::string>& args) {
  const char* name = "diff";
  FileArgs a;
  if (const auto ended = parse(name, args, {.json = true}, kDiffHelp, a))
    return *ended;
  if (a.positional.size() != 2)
    return usageError(name, "expected A.fcg B.fcg");
  // Each file gets a core of its own, since opening a file replaces the configuration a core holds
  // and both are needed at once.
  HeadlessCore coreA(options.home, std::nullopt);
  HeadlessCore coreB(options.home, std::nullopt);
  if (auto problem = openInto(coreA, a.positional[0])) {
    std::fprintf(stderr, "qxctl diff: %s\n", problem->c_str());
    return kExitUsage;
  }
  if (auto problem = openInto(coreB, a.positional[1])) {
    std::fprintf(stderr, "qxctl diff: %s\n", problem->c_str());
    return kExitUsage;
  }
  const QJsonObject jsonA = configToJson(coreA.app());
  const QJsonObject jsonB = configToJson(coreB.app());
  QJsonObject diff = differences(jsonA, jsonB);
  // This adds to `diff` in place from the two images, so it has to run before the printing and
  // before the empty test that decides the exit status.
  addStoredBaudRates(diff, jsonA, jsonB, coreA.app().modem.image, coreB.app().modem.image);
  if (a.json) {
    printJson(diff);
  } else {
    // Each entry is itself an object describing one difference, keyed by the name of what differs.
    // QJsonObject iterates in key order, so the lines come out sorted by name.
    for (auto it = diff.begin(); it != diff.end(); ++it) {
      std::printf("%s\n", differenceLine(it.key(), it.value().toObject()).c_str());
    }
  }
  // The status follows the differences in both output forms; with --json and no difference an
  // empty object is printed and the status is kExitOk.
  return diff.isEmpty() ? kExitOk : kExitFailure;
}

}  // namespace

// The table pairs each command word with its one-line summary and its runner. The longer help text
// is not here: each runner hands its own to parse().
std::vector<Command> fileCommands() {
  return {
      {"defaults", "write the factory configuration to a .fcg file", runDefaults},
      {"show", "show the configuration of a .fcg file (text or JSON)", runShow},
      {"build", "make a .fcg file from the factory values and JSON settings", runBuild},
      {"diff", "list the settings that differ between two .fcg files", runDiff},
  };
}

}  // namespace qxctl
