/*
 * Keeps a list of paths with the newest first; taking a path out before inserting it prevents
 * duplicates, so B remembered on A, B, C gives B, A, C.
 */
#include "shell/RecentFiles.h"

#include <algorithm>

namespace qx::shell {

void rememberRecentFile(std::vector<std::string>& list, const std::string& path) {
  if (path.empty()) {
    return;
  }
  forgetRecentFile(list, path);
  list.insert(list.begin(), path);
  if (list.size() > kRecentFileCount) {
    list.resize(kRecentFileCount);
  }
}

void forgetRecentFile(std::vector<std::string>& list, const std::string& path) {
  list.erase(std::remove(list.begin(), list.end(), path), list.end());
}

}  // namespace qx::shell
