#pragma once

#include <string>
#include <vector>

namespace qx::shell {

// The configuration files the user last opened or saved, newest first, each once.
inline constexpr std::size_t kRecentFileCount = 8;

// Puts a path at the head of the list, taking it out of where it stood, and keeps the
// newest kRecentFileCount.
void rememberRecentFile(std::vector<std::string>& list, const std::string& path);
// Takes a path out of the list (a file that could not be opened).
void forgetRecentFile(std::vector<std::string>& list, const std::string& path);

}  // namespace qx::shell
