/*
 * Writes command output to standard output and turns a failed write into a failing exit status.
 */
#include "Output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Commands.h"

namespace qxctl {

bool writeStandardOutput(std::string_view bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
}

int finishStandardOutput(int status) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno;
  // ferror also catches an earlier write that failed, even when this flush succeeds.
  if (flushed && std::ferror(stdout) == 0) {
    return status;
  }
  std::fprintf(stderr, "qxctl: cannot write to standard output: %s\n",
               error != 0 ? std::strerror(error) : "a write failed");
  // A status that already tells of a failure is kept.
  return status == kExitOk ? kExitFailure : status;
}

}  // namespace qxctl
