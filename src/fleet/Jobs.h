#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx::fleet {

// What a job does with its modem when the modem next dials in.
enum class JobKind { Read, Write, Flash, Status, Restart };

// Where a job stands. A job ends done, failed (with its reason) or cancelled; a failed job
// with attempts left, and one whose connection dropped mid-way, is pending again.
enum class JobState { Pending, Running, Done, Failed, Cancelled };

[[nodiscard]] std::string_view kindName(JobKind kind);
[[nodiscard]] std::optional<JobKind> kindFromName(std::string_view name);
[[nodiscard]] std::string_view stateName(JobState state);
[[nodiscard]] std::optional<JobState> stateFromName(std::string_view name);

using Bytes = std::vector<std::uint8_t>;

// A job as it is queued: its file's bytes are kept with it (a write's .fcg, a flash's
// firmware), so that any server reaching the modem applies the same bytes, whatever
// happened to the file since.
struct NewJob {
  std::string imei;
  JobKind kind = JobKind::Status;
  std::string fileName;  // the file's name as given, for the listing
  Bytes payload;
  int retries = 0;  // further attempts after a failure, each at a later connection
};

struct Job {
  std::int64_t id = 0;
  std::string imei;
  JobKind kind = JobKind::Status;
  std::string fileName;
  JobState state = JobState::Pending;
  int attempts = 0;          // started this many times
  int maxAttempts = 1;       // 1 + retries
  std::int64_t created = 0;  // seconds since 1970 UTC
  std::int64_t updated = 0;
  std::string reason;           // a failed job's reason; an interrupted one's last interruption
  std::uint64_t progress = 0;   // a flash: file bytes the modem took before an interruption
  std::string leaseOwner;       // the server running it
  std::int64_t leaseUntil = 0;  // its claim holds until then
  Bytes payload;                // only where it was asked for (a claim)
};

// The one record every attempt of a job ends with.
struct JobResult {
  std::int64_t id = 0;
  std::int64_t jobId = 0;
  std::int64_t time = 0;  // when it ended, seconds since 1970 UTC
  std::string imei;
  std::string peer;
  JobKind kind = JobKind::Status;
  std::string outcome;              // one word: completed, refused, timed-out, link-lost, ...
  JobState state = JobState::Done;  // where the job went: done, failed, or pending again
  int status = 0;                   // the modem's status byte, where it gave one
  std::int64_t durationMs = 0;
  std::uint64_t bytes = 0;  // bytes both ways on the connection while it ran
  std::string detail;       // what a person reads: the reason, the snapshot
  std::string server;
};

// A modem the fleet knows: it dialled in, or a job or password names it.
struct ModemRecord {
  std::string imei;
  std::int64_t lastSeen = 0;  // 0: never
  std::string peer;
  std::string firmware;
  int signal = -1;  // -1: not reported
  int pendingJobs = 0;
  bool connected = false;  // a server holds its connection now
  std::string server;
};

// A configuration read from a modem, as a whole .fcg file.
struct StoredConfiguration {
  std::int64_t id = 0;
  std::string imei;
  std::int64_t time = 0;
  std::int64_t jobId = 0;
  Bytes fcg;  // only where it was asked for
};

}  // namespace qx::fleet
