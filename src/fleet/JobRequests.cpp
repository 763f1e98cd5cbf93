/*
 * Turns a request for one or more modems into jobs ready to queue, or into one refusal with its
 * reason. checkJobRequest tests the modems, then whether the kind takes a file, then the file's
 * content, and returns at the first fault with the job list still empty. queueJobs then hands the
 * whole list to the store in a single call.
 */
#include "fleet/JobRequests.h"

#include <span>
#include <utility>

#include "config/FcgFile.h"
#include "fleet/Imei.h"

namespace qx::fleet {

CheckedJobs checkJobRequest(JobRequest request, const config::ModemModel& model) {
  CheckedJobs checked;
  if (request.imeis.empty()) {
    checked.refusal = JobRefusal::NoModem;
    checked.detail = "no modem was named";
    return checked;
  }
  for (const std::string& imei : request.imeis) {
    if (std::string problem = imeiProblem(imei); !problem.empty()) {
      checked.refusal = JobRefusal::BadImei;
      checked.imei = imei;
      checked.detail = std::move(problem);
      return checked;
    }
  }
  // Past the next two tests a file is present exactly when the kind is Write or Flash, so the
  // dereferences below need no test.
  const bool needsFile = request.kind == JobKind::Write || request.kind == JobKind::Flash;
  if (needsFile && !request.file) {
    checked.refusal = JobRefusal::NoFile;
    checked.detail = std::string(kindName(request.kind)) + " needs one file";
    return checked;
  }
  if (!needsFile && request.file) {
    checked.refusal = JobRefusal::FileNotWanted;
    checked.detail = std::string(kindName(request.kind)) + " takes no file";
    return checked;
  }
  NewJob job;
  job.kind = request.kind;
  job.retries = request.retries;
  if (request.kind == JobKind::Write) {
    // A file the modem would refuse, or that would leave it with one new block and one
    // old, is never queued.
    if (std::string fault = config::fcgDamage(std::span<const std::uint8_t>(*request.file)); !fault.empty()) {
      checked.refusal = JobRefusal::DamagedConfiguration;
      checked.detail = std::move(fault);
      return checked;
    }
    job.fileName = std::move(request.fileName);
    job.payload = std::move(*request.file);
  } else if (request.kind == JobKind::Flash) {
    // The bytes move into the check and come back in firmware.file; the name is still needed for
    // problemText, so it moves only afterwards.
    firmware::FirmwareCheck firmware =
        firmware::checkFirmware(request.fileName, std::move(*request.file), model.deviceType, false);
    if (!firmware.file) {
      checked.refusal = JobRefusal::RefusedFirmware;
      checked.firmware = firmware.problem;
      checked.detail = firmware.problemText(request.fileName);
      return checked;
    }
    job.fileName = std::move(request.fileName);
    job.payload = std::move(firmware.file->bytes);
  }
  checked.jobs.reserve(request.imeis.size());
  for (std::string& imei : request.imeis) {
    job.imei = std::move(imei);
    // Copies job, payload included, so each modem's entry owns its bytes.
    checked.jobs.push_back(job);
  }
  return checked;
}

std::vector<std::int64_t> queueJobs(JobStore& store, const CheckedJobs& checked, std::int64_t now) {
  // A default CheckedJobs converts to true but has no jobs, hence the second test.
  if (!checked || checked.jobs.empty()) {
    return {};
  }
  return store.addJobs(checked.jobs, now);
}

}  // namespace qx::fleet
