#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "firmware/FirmwareFile.h"
#include "fleet/JobStore.h"
#include "fleet/Jobs.h"
#include "i18n/Language.h"
#include "platform/Clock.h"

namespace qx::fleet {

// What the window's fleet page does, without its widgets: it opens the fleet database that
// config.ini names (only when the page is shown), reads the modems and their jobs, cancels
// a pending job and queues one for a modem, the editors' configuration or the firmware
// page's file as its payload, through the same checks as qxfleet's `job add`. Its texts
// are the window's language.
class FleetPage {
 public:
  // A database opened, or why not.
  struct Opened {
    std::unique_ptr<JobStore> store;
    std::string error;         // the database's own words, English
    bool newerSchema = false;  // a newer program's database: left as it was
  };
  using Opener = std::function<Opened(const std::string& url)>;
  // Where a job's file comes from.
  struct Sources {
    // The configuration file the window would save now; none when the editors cannot be
    // encoded (the window has said why).
    std::function<std::optional<Bytes>()> configurationFile;
    // The name the listings give it.
    std::function<std::string()> configurationName;
    // The firmware page's file; null while none is chosen.
    std::function<const firmware::FirmwareFile*()> firmwareFile;
  };

  FleetPage(const i18n::Language& language, const platform::Clock& clock, Opener opener, Sources sources);

  // Works on the database the URL names: the one open stays open; another is opened in its
  // place. A URL that failed is tried again only when `retry` says so (the user asked), not
  // at every refresh. False, with problem(), while none is open.
  bool use(const std::string& url, bool retry);
  [[nodiscard]] bool isOpen() const { return m_store != nullptr; }
  // Why the page shows nothing, or why the last reading failed; empty when all went well.
  [[nodiscard]] const std::string& problem() const { return m_problem; }

  // Reads every modem, and the jobs of one modem (every job for an empty IMEI), each with
  // the last result of its attempts. False (problem() says why) when the store failed;
  // what was shown before stays.
  bool refresh(const std::string& imei);
  [[nodiscard]] const std::vector<ModemRecord>& modems() const { return m_modems; }
  [[nodiscard]] const std::vector<Job>& jobs() const { return m_jobs; }
  // What a job's attempts came to: its reason, or its last result's outcome and detail.
  [[nodiscard]] std::string resultText(const Job& job) const;

  struct Outcome {
    bool done = false;
    std::string text;  // what happened, or why nothing did; empty when the window said it
    std::int64_t jobId = 0;
  };
  // Queues one job for the modem: a write of the editors' configuration, a flash of the
  // firmware page's file, or a read, status or restart. Nothing is queued when the IMEI,
  // the file or the database refuses.
  Outcome queue(const std::string& imei, JobKind kind);
  // Takes back a job that has not started.
  Outcome cancel(std::int64_t id);

  [[nodiscard]] std::string kindText(JobKind kind) const;
  [[nodiscard]] std::string stateText(JobState state) const;
  // A message that holds a list separated by ";", as its items.
  [[nodiscard]] std::vector<std::string> listMessage(int number, std::string_view defaultText) const;

 private:
  [[nodiscard]] std::string text(int number, std::string_view defaultText) const;
  [[nodiscard]] std::string format(int number, std::string_view defaultFormat,
                                   std::initializer_list<i18n::FormatArg> args) const;
  void storeFailed(const StoreError& error);

  const i18n::Language& m_language;
  const platform::Clock& m_clock;
  Opener m_opener;
  Sources m_sources;
  std::unique_ptr<JobStore> m_store;
  std::string m_url;
  bool m_tried = false;
  std::string m_problem;
  std::vector<ModemRecord> m_modems;
  std::vector<Job> m_jobs;
  std::unordered_map<std::int64_t, JobResult> m_lastResults;  // per job shown, its newest result
};

}  // namespace qx::fleet
