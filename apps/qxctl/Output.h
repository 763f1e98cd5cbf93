#pragma once

#include <string_view>

namespace qxctl {

// "-o -": a command's file goes to standard output instead.
inline constexpr std::string_view kStandardOutput = "-";

// Writes bytes to standard output and flushes them; false when that fails.
bool writeStandardOutput(std::string_view bytes);

// The end of every command: standard output is flushed, and a failure to write it (a full
// disk, a closed pipe) is said on stderr and makes the exit status a failure, never 0.
int finishStandardOutput(int status);

}  // namespace qxctl
