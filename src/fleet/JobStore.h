#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fleet/Jobs.h"

namespace qx::fleet {

// The store failed (the database went away, a statement was refused): what it said.
// Nothing of the call that failed is kept.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the fleet keeps its jobs, their results, the modems, their passwords and the
// configurations read from them. Several servers may share one store: a job is claimed by
// one of them at a time, under a lease that the claimant renews while it runs the job and
// that lets another take the job once it runs out. Every call is one transaction; a call
// that fails throws StoreError and changes nothing.
class JobStore {
 public:
  virtual ~JobStore() = default;

  // --- what the command line asks ---

  // Queues the jobs in the given order (all or none); their ids.
  virtual std::vector<std::int64_t> addJobs(const std::vector<NewJob>& jobs, std::int64_t now) = 0;
  // Jobs in the order they were added; imei or state narrow them. No payloads.
  [[nodiscard]] virtual std::vector<Job> jobs(const std::optional<std::string>& imei,
                                              const std::optional<JobState>& state) = 0;
  [[nodiscard]] virtual std::optional<Job> job(std::int64_t id) = 0;
  enum class CancelResult { Cancelled, NotFound, NotPending };
  // Only a pending job can be cancelled: a running one is in the modem's hands.
  virtual CancelResult cancel(std::int64_t id, std::int64_t now) = 0;
  // Every modem the fleet knows, by IMEI; a modem counts as connected while its record
  // says so and was renewed within `liveSeconds` (a server that died says nothing).
  [[nodiscard]] virtual std::vector<ModemRecord> modems(std::int64_t now, int liveSeconds) = 0;
  // The configurations read from a modem, newest first (no bytes).
  [[nodiscard]] virtual std::vector<StoredConfiguration> configurations(const std::string& imei) = 0;
  [[nodiscard]] virtual std::optional<StoredConfiguration> configuration(std::int64_t id) = 0;
  // The results, oldest first; jobId or imei narrow them.
  [[nodiscard]] virtual std::vector<JobResult> results(const std::optional<std::int64_t>& jobId,
                                                       const std::optional<std::string>& imei) = 0;
  // The modem's configuration password (the number the modem asks for).
  virtual void setPassword(const std::string& imei, int password) = 0;

  // --- what a server does ---

  // The oldest job of the modem that may run now, marked running for `owner` until
  // now + leaseSeconds: a pending one, or a running one whose lease ran out. None while
  // another job of the modem runs under a live lease (its jobs run one at a time, in order),
  // while another server is claiming for the same modem, or when every candidate is in
  // `skip` (jobs that failed on this connection wait for the next one).
  virtual std::optional<Job> claim(const std::string& imei, const std::string& owner, std::int64_t now,
                                   int leaseSeconds, const std::vector<std::int64_t>& skip) = 0;
  // Every job `owner` runs, and every modem it serves, holds until `until`.
  virtual void renewLeases(const std::string& owner, std::int64_t until) = 0;
  // Records an attempt's result and moves its job to result.state (Done, Failed, or Pending
  // again; Failed becomes Pending while attempts are left). False, nothing recorded, when
  // the job is no longer this owner's (its lease ran out and another took it).
  virtual bool finish(const JobResult& result, std::uint64_t progress) = 0;
  // A read that completed: keeps the configuration it read and records its result as finish
  // does, in one transaction, the result's detail made by detailOf from the configuration's
  // id. That id; none, with nothing kept or recorded, when the job is no longer this owner's.
  virtual std::optional<std::int64_t> finishRead(JobResult& result, const Bytes& fcg,
                                                 const std::function<std::string(std::int64_t)>& detailOf) = 0;
  // The modem identified itself on a server's connection; or its connection ended.
  virtual void modemSeen(const ModemRecord& modem, const std::string& owner, std::int64_t leaseUntil) = 0;
  virtual void modemGone(const std::string& imei, const std::string& owner, std::int64_t now) = 0;
  // Of these modems, the ones with a job that may run now.
  [[nodiscard]] virtual std::vector<std::string> withWork(const std::vector<std::string>& imeis, std::int64_t now) = 0;
  [[nodiscard]] virtual std::optional<int> password(const std::string& imei) = 0;
};

}  // namespace qx::fleet
