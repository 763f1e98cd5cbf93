/*
 * Builds the configurator's core on platform services that do nothing, so that commands can load,
 * change and save configurations without a port, a window or a person. The constructor creates the
 * services, then the App over them, then the facade that app() hands out. startWithDefaults must
 * succeed before the core is used: it checks the language file, fills the lists and loads the
 * factory values.
 */
#include "HeadlessCore.h"

#include "base/TextLine.h"
#include "config/ConfigCodec.h"
#include "qtplatform/Environment.h"
#include "qtplatform/QtClock.h"

namespace qxctl {
namespace {

using namespace qx;

class NoSerialPort : public platform::SerialPort {
 public:
  platform::OpenResult open(const std::string&, const platform::SerialSettings&) override {
    // An attempt to open a port gets an ordinary error result, so the core meets the same kind of
    // answer as for a port that is missing.
    return {platform::OpenError::NotFound, "no serial port in file commands"};
  }
  void close() override {}
  [[nodiscard]] bool isOpen() const override { return false; }
  int write(std::span<const std::uint8_t>) override { return -1; }
  void setReceiveHandler(ReceiveHandler) override {}
  void setErrorHandler(ErrorHandler) override {}
};

class NoPorts : public platform::PortEnumerator {
 public:
  [[nodiscard]] std::vector<platform::PortInfo> ports() override { return {}; }
};

// The machine's clock, or one standing at a fixed image time.
class CommandClock : public platform::Clock {
 public:
  explicit CommandClock(std::optional<std::int64_t> fixed) : m_fixed(fixed) {}
  // Elapsed time runs on even when the image time is fixed; only the calendar and the epoch
  // seconds stand still.
  [[nodiscard]] std::int64_t monotonicMs() const override { return m_real.monotonicMs(); }
  [[nodiscard]] std::int64_t epochSeconds() const override { return m_fixed ? *m_fixed : m_real.epochSeconds(); }
  [[nodiscard]] platform::LocalTime localNow() const override {
    // The fixed seconds already count local time as UTC, so they are split without a time zone
    // shift.
    return m_fixed ? config::utcCalendar(*m_fixed) : m_real.localNow();
  }

 private:
  std::optional<std::int64_t> m_fixed;
  qt::QtClock m_real;
};

class NoDialogs : public platform::FileDialogs, public platform::Question {
 public:
  std::optional<std::string> openFile(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::string> saveFile(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  bool askYesNo(const std::string&, const std::string&) override { return false; }
  // Each question is answered as if the person had cancelled it.
  platform::ChoiceAnswer choose(const platform::Choice& choice) override { return {choice.cancelButton, false}; }
  void showError(const std::string&) override {}
};

class NoDesktop : public platform::Clipboard, public platform::ShellOpen {
 public:
  void setText(const std::string&) override {}
  bool open(const std::string&) override { return false; }
};

}  // namespace

struct HeadlessCore::Services {
  explicit Services(std::optional<std::int64_t> fixed) : clock(fixed) {}
  NoSerialPort serial;
  NoPorts ports;
  CommandClock clock;
  NoDialogs dialogs;
  NoDesktop desktop;
};

// An empty home means that none was given. The services are declared first in the class and so are
// destroyed last, after the facade and the App that use them.
HeadlessCore::HeadlessCore(const std::string& home, std::optional<std::int64_t> fixedTime)
    : m_services(std::make_unique<Services>(fixedTime)) {
  auto& s = *m_services;
  const app::PlatformServices platform{s.serial, s.ports, s.clock, s.dialogs, s.dialogs, s.desktop, s.desktop};
  m_app = std::make_unique<app::App>(platform, qt::programPaths(home.empty() ? std::nullopt : std::optional(home)),
                                     qt::defaultUpdateHost(), qt::programVersion());
  m_core = std::make_unique<app::CommandFacade>(m_app->commands());
}

// Defined here because unique_ptr needs the complete Services type to destroy it, and the header
// only declares it.
HeadlessCore::~HeadlessCore() = default;

std::optional<std::string> HeadlessCore::startWithDefaults() {
  if (std::string problem = m_app->language.fileProblem(); !problem.empty()) {
    return problem + "; without it the direction rows cannot be read or written";
  }
  const auto file = m_app->language.open();
  for (const char* list : {"SrcDestList", "ProcessList", "ProtocolList"}) {
    // One empty list is enough to refuse the start, and the message names the first one found.
    if (file.GetListCount(list) == 0) {
      return "the language file '" + base::shortLine(m_app->language.file().string()) + "' has no " + list +
             "; without it the direction rows cannot be read or written";
    }
  }
  // The lists the file lacks keep the window's design items.
  m_app->captions.fillLanguageLists(file, app::Captions::MissingList::KeepItems);
  m_app->configFiles.Load_default();
  return std::nullopt;
}

}  // namespace qxctl
