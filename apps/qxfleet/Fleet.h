#pragma once

#include <string>
#include <vector>

namespace qxfleet {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// qxfleet serve: the server, until it is told to end.
int runServe(const std::vector<std::string>& args);
// The commands on the database: job, jobs, modems, history, password, results.
int runJob(const std::vector<std::string>& args);
int runJobs(const std::vector<std::string>& args);
int runModems(const std::vector<std::string>& args);
int runHistory(const std::vector<std::string>& args);
int runPassword(const std::vector<std::string>& args);
int runResults(const std::vector<std::string>& args);

}  // namespace qxfleet
