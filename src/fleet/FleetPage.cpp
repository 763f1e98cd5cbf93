/*
 * Keeps a snapshot of a fleet job database for display and turns user requests into stored jobs.
 * use() opens the store and has to succeed before refresh(), queue() or cancel() can do anything;
 * without a store they return failure. refresh() replaces the shown modems, jobs and newest
 * results together, while queue() and cancel() change only the store, so their effect shows after
 * the next refresh. Store exceptions are caught here and become m_problem, which the failed call's
 * outcome then repeats.
 */
#include "fleet/FleetPage.h"

#include <utility>

#include "base/TextLine.h"
#include "fleet/Imei.h"
#include "fleet/JobRequests.h"
#include "shell/MessageNumbers.h"

namespace qx::fleet {

FleetPage::FleetPage(const i18n::Language& language, const platform::Clock& clock, Opener opener, Sources sources)
    : m_language(language), m_clock(clock), m_opener(std::move(opener)), m_sources(std::move(sources)) {}

std::string FleetPage::text(int number, std::string_view defaultText) const {
  return m_language.GetMessageDef(number, defaultText);
}

std::string FleetPage::format(int number, std::string_view defaultFormat,
                              std::initializer_list<i18n::FormatArg> args) const {
  // The span only borrows the caller's argument list, which lives until the call ends; the
  // finished text is returned by value.
  return m_language.FormatMessageDef(number, defaultFormat, std::span(args.begin(), args.size()));
}

std::vector<std::string> FleetPage::listMessage(int number, std::string_view defaultText) const {
  const std::string all = text(number, defaultText);
  std::vector<std::string> items;
  std::size_t start = 0;
  // Each pass takes the text up to the next ";", and the last pass takes the rest. "a;b" gives two
  // items, "a;" gives "a" and an empty one, and an empty message gives one empty item, so the
  // result is never an empty vector.
  while (true) {
    const std::size_t end = all.find(';', start);
    items.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) {
      return items;
    }
    start = end + 1;
  }
}

std::string FleetPage::kindText(JobKind kind) const {
  const auto names = listMessage(shell::kMessageFleetKinds, "read;write;flash;status;restart");
  // The enum value is the position in the list, so the message's items must keep the order of
  // JobKind. A translation with too few items falls back to kindName().
  const auto index = static_cast<std::size_t>(kind);
  return index < names.size() ? names[index] : std::string(kindName(kind));
}

std::string FleetPage::stateText(JobState state) const {
  const auto names = listMessage(shell::kMessageFleetStates, "pending;running;done;failed;cancelled");
  // As with the kinds, the items must follow the order of JobState, and a state beyond the list
  // shows its stateName().
  const auto index = static_cast<std::size_t>(state);
  return index < names.size() ? names[index] : std::string(stateName(state));
}

bool FleetPage::use(const std::string& url, bool retry) {
  // The same URL returns early in two cases: its store is open, whatever retry says, or it failed
  // before and no retry was asked for. m_tried tells a failed URL from one never tried, which
  // matters for an empty URL, as m_url starts empty too.
  if (url == m_url && (m_store != nullptr || (m_tried && !retry))) {
    return m_store != nullptr;
  }
  // Another database, or the same one tried again: what the old one showed goes with it.
  m_store.reset();
  m_modems.clear();
  m_jobs.clear();
  m_lastResults.clear();
  // Both are recorded before the opener runs, so that a failure is remembered and not repeated at
  // every refresh.
  m_url = url;
  m_tried = true;
  Opened opened = m_opener(url);
  if (opened.store == nullptr) {
    // A newer schema gets its own advice, as updating the program helps there; other failures pass
    // on the database's own words, shortened to fit the line.
    m_problem = opened.newerSchema
                    ? text(shell::kMessageFleetNewerSchema,
                           "The fleet database was made by a newer version of the program; it was left as it was. "
                           "Update the configurator to use it.")
                    : format(shell::kMessageFleetCannotOpen, "The fleet database cannot be opened: %s",
                             {base::shortLine(opened.error, 300)});
    return false;
  }
  m_store = std::move(opened.store);
  m_problem.clear();
  return true;
}

void FleetPage::storeFailed(const StoreError& error) {
  // Only the problem text changes: the store stays open and the lists keep their last content, so
  // the next call can try again.
  m_problem =
      format(shell::kMessageFleetStoreFailed, "The fleet database failed: %s", {base::shortLine(error.what(), 300)});
}

bool FleetPage::refresh(const std::string& imei) {
  if (m_store == nullptr) {
    return false;
  }
  try {
    // The IMEI narrows jobs and results only; the modem list is always read whole.
    const std::optional<std::string> only = imei.empty() ? std::nullopt : std::optional<std::string>(imei);
    std::vector<ModemRecord> modems = m_store->modems(m_clock.epochSeconds(), 0);
    std::vector<Job> jobs = m_store->jobs(only, std::nullopt);
    std::unordered_map<std::int64_t, JobResult> last;
    for (JobResult& result : m_store->results(std::nullopt, only)) {
      last[result.jobId] = std::move(result);  // oldest first: the newest stays
    }
    // The members are replaced only after all three reads succeeded. An exception from any of them
    // leaves the earlier lists untouched and still matching each other.
    m_modems = std::move(modems);
    m_jobs = std::move(jobs);
    m_lastResults = std::move(last);
  } catch (const StoreError& e) {
    storeFailed(e);
    return false;
  }
  m_problem.clear();
  return true;
}

std::string FleetPage::resultText(const Job& job) const {
  // The job's own reason wins over its attempts. Otherwise the newest result is shown, for example
  // "failed: no answer" from an outcome and its detail, or the outcome alone when there is no
  // detail. A job with neither gives an empty text.
  if (!job.reason.empty()) {
    return job.reason;
  }
  const auto found = m_lastResults.find(job.id);
  if (found == m_lastResults.end()) {
    return {};
  }
  const JobResult& result = found->second;
  return result.detail.empty() ? result.outcome : result.outcome + ": " + result.detail;
}

FleetPage::Outcome FleetPage::queue(const std::string& imei, JobKind kind) {
  // The IMEI first: a typo costs no encoding of the editors and no question.
  if (!validImei(imei)) {
    return {false,
            format(shell::kMessageFleetBadImei, "'%s' is no IMEI: an IMEI is 15 digits, the last its check digit",
                   {base::shortLine(imei, 40)}),
            0};
  }
  if (m_store == nullptr) {
    return {false, m_problem, 0};
  }
  JobRequest request;
  request.imeis = {imei};
  request.kind = kind;
  if (kind == JobKind::Write) {
    // A source that was never set counts as one with nothing to give, so the job is refused and no
    // empty function is called.
    std::optional<Bytes> file = m_sources.configurationFile ? m_sources.configurationFile() : std::nullopt;
    if (!file) {
      return {};  // the window said why the editors cannot be encoded
    }
    request.file = std::move(*file);
    request.fileName = m_sources.configurationName ? m_sources.configurationName() : std::string();
  } else if (kind == JobKind::Flash) {
    const firmware::FirmwareFile* firmware = m_sources.firmwareFile ? m_sources.firmwareFile() : nullptr;
    if (firmware == nullptr) {
      return {false,
              text(shell::kMessageFleetNoFirmware,
                   "No firmware file is chosen on the firmware page: choose one there first"),
              0};
    }
    // The bytes are copied, since the firmware page keeps its file and may replace it later.
    request.file = firmware->bytes;
    request.fileName = firmware->path;
  }
  // The request is moved into the check, so from here on only checked may be used.
  const CheckedJobs checked = checkJobRequest(std::move(request));
  switch (checked.refusal) {
    case JobRefusal::None:
      break;
    case JobRefusal::RefusedFirmware: {
      const auto reasons = listMessage(shell::kMessageFleetFirmwareProblems,
                                       "it cannot be read;it is larger than 16 MiB;it is no firmware file;it is built "
                                       "for another device;it is damaged: its size is not its header's;it is "
                                       "damaged: its checksum is not its header's");
      // The list leaves out the value for no problem, hence the minus one: problem 1 takes the
      // first reason, "it cannot be read". A 0 would wrap to a huge index and, like a list that is
      // too short, fall back to checked.detail.
      const auto index = static_cast<std::size_t>(checked.firmware) - 1;
      const std::string why = index < reasons.size() ? reasons[index] : checked.detail;
      // Only a flash request carries firmware, and its branch above has already returned on a null
      // pointer, so the source can be read again here.
      const std::string name = m_sources.firmwareFile()->path;
      return {false,
              format(shell::kMessageFleetFirmwareRefused, "The firmware file %s cannot be queued: %s",
                     {base::shortLine(name, 120), why}),
              0};
    }
    case JobRefusal::DamagedConfiguration:
      return {false,
              format(shell::kMessageFleetDamagedConfiguration,
                     "The window's configuration is damaged and was not queued: %s", {checked.detail}),
              0};
    case JobRefusal::NoModem:
    case JobRefusal::BadImei:
    case JobRefusal::NoFile:
    case JobRefusal::FileNotWanted:
      // Ruled out above: one valid IMEI, a file exactly for a write or a flash.
      return {false, checked.detail, 0};
  }
  std::vector<std::int64_t> ids;
  try {
    ids = queueJobs(*m_store, checked, m_clock.epochSeconds());
  } catch (const StoreError& e) {
    // storeFailed() must come first, because the outcome returned next copies the m_problem it
    // sets.
    storeFailed(e);
    return {false, m_problem, 0};
  }
  // One IMEI was asked for, so the first id is the job's; 0 stands for no id.
  const std::int64_t id = ids.empty() ? 0 : ids.front();
  return {
      true,
      format(shell::kMessageFleetQueued, "Job %d added: %s, %s", {static_cast<long long>(id), imei, kindText(kind)}),
      id};
}

FleetPage::Outcome FleetPage::cancel(std::int64_t id) {
  if (m_store == nullptr) {
    return {false, m_problem, 0};
  }
  JobStore::CancelResult result{};
  try {
    // The store decides whether the job is still pending, not the list on show, which may be out
    // of date if the job started since the last refresh.
    result = m_store->cancel(id, m_clock.epochSeconds());
  } catch (const StoreError& e) {
    storeFailed(e);
    return {false, m_problem, 0};
  }
  const i18n::FormatArg number = static_cast<long long>(id);
  if (result == JobStore::CancelResult::Cancelled) {
    return {true, format(shell::kMessageFleetCancelled, "Job %d cancelled", {number}), id};
  }
  // The id is returned with this refusal too, unlike the store failures above, which return 0.
  return {false,
          format(shell::kMessageFleetNotPending, "Job %d is no longer pending; only a pending job can be cancelled",
                 {number}),
          id};
}

}  // namespace qx::fleet
