#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/ModemModel.h"
#include "firmware/FirmwareFile.h"
#include "fleet/JobStore.h"
#include "fleet/Jobs.h"

namespace qx::fleet {

// A job as someone asks for it, before anything is queued: the modems it is for, its kind
// and, for a write or a flash, the file's name and bytes. qxfleet's `job add` and the
// window's fleet page both build one and queue it through the same checks, so that a job
// the command line would refuse can never come in through the window, nor the other way.
struct JobRequest {
  std::vector<std::string> imeis;
  JobKind kind = JobKind::Status;
  std::string fileName;       // the file's name as the listings show it
  std::optional<Bytes> file;  // a write's configuration file, a flash's firmware file
  int retries = 0;            // further attempts after a failure
};

// What stops a request; nothing of it is queued then.
enum class JobRefusal {
  None,
  NoModem,               // no IMEI named
  BadImei,               // `imei` is no IMEI
  NoFile,                // a write or a flash without its file
  FileNotWanted,         // a read, status or restart given a file
  DamagedConfiguration,  // a write's file is no whole, undamaged configuration as the modem takes one
  RefusedFirmware,       // a flash's file is no firmware for this modem, or is not whole
};

struct CheckedJobs {
  JobRefusal refusal = JobRefusal::None;
  std::string imei;  // BadImei: the one refused
  // Why, in a few English words: the IMEI's problem; after the file's name, what is
  // damaged in a configuration or wrong with a firmware file.
  std::string detail;
  firmware::FirmwareProblem firmware = firmware::FirmwareProblem::None;
  // One job per modem, in the request's order, when nothing stops them.
  std::vector<NewJob> jobs;
  explicit operator bool() const { return refusal == JobRefusal::None; }
};

// Checks a request as every program that queues jobs checks it: each IMEI (15 digits with
// its check digit), a write's file as `qxctl write` checks one (both blocks whole, their
// fixed bytes and CRCs), a flash's file as the firmware page checks one, for the modem's
// hardware. The file's bytes become the jobs' payload as they stand.
CheckedJobs checkJobRequest(JobRequest request, const config::ModemModel& model = config::qxt402());

// Queues checked jobs, all or none, in one transaction: their ids. Throws StoreError.
std::vector<std::int64_t> queueJobs(JobStore& store, const CheckedJobs& checked, std::int64_t now);

}  // namespace qx::fleet
