#include "qtplatform/QtSystemProbe.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QtGlobal>

#include <filesystem>
#include <system_error>

#include "base/FileRead.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif
#ifdef Q_OS_LINUX
#include <sys/sysmacros.h>
#endif

namespace qx::qt {

namespace fs = std::filesystem;

namespace {

#ifdef Q_OS_UNIX
std::string groupName(gid_t gid) {
  const group* g = ::getgrgid(gid);
  return g != nullptr ? std::string(g->gr_name) : std::to_string(gid);
}

std::string userNameOf(uid_t uid) {
  const passwd* p = ::getpwuid(uid);
  return p != nullptr ? std::string(p->pw_name) : std::to_string(uid);
}
#endif

#ifdef Q_OS_LINUX
// A small text file of /proc, without its line end.
std::string procText(const fs::path& path) {
  auto read = base::readFileBytes(path, 4096);
  std::string text = read.ok() ? std::move(read.bytes) : std::string();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) {
    text.pop_back();
  }
  return text;
}

// The process folders of /proc: their names are all digits.
std::vector<fs::path> processFolders() {
  std::vector<fs::path> result;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
      result.push_back(it->path());
    }
  }
  return result;
}
#endif

}  // namespace

platform::NodeAccess QtSystemProbe::access(const std::string& path) {
  platform::NodeAccess a;
#ifdef Q_OS_UNIX
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    a.error = std::strerror(errno);
    return a;
  }
  a.exists = true;
  a.ownerUser = userNameOf(st.st_uid);
  a.ownerGroup = groupName(st.st_gid);
  a.mode = static_cast<unsigned>(st.st_mode) & 07777U;
  // As the system judges it for this process, access control lists included; nothing is
  // opened, so no modem is reset by a look.
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0) {
    a.canOpen = true;
  } else {
    a.error = std::strerror(errno);
  }
#else
  a.exists = true;
  a.canOpen = true;
  (void)path;
#endif
  return a;
}

std::string QtSystemProbe::userName() {
#ifdef Q_OS_UNIX
  return userNameOf(::geteuid());
#else
  return qEnvironmentVariable("USERNAME").toStdString();
#endif
}

std::vector<std::string> QtSystemProbe::processGroups() {
  std::vector<std::string> names;
#ifdef Q_OS_UNIX
  const int count = ::getgroups(0, nullptr);
  std::vector<gid_t> ids(static_cast<std::size_t>(count > 0 ? count : 0));
  const int got = ids.empty() ? 0 : ::getgroups(count, ids.data());
  ids.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  ids.push_back(::getegid());
  for (const gid_t id : ids) {
    names.push_back(groupName(id));
  }
#endif
  return names;
}

std::vector<std::string> QtSystemProbe::accountGroups(const std::string& user) {
  std::vector<std::string> names;
#ifdef Q_OS_UNIX
  const passwd* p = ::getpwnam(user.c_str());
  if (p == nullptr) {
    return names;
  }
#ifdef Q_OS_MACOS
  using GroupId = int;  // its getgrouplist takes ints
#else
  using GroupId = gid_t;
#endif
  const auto primary = static_cast<GroupId>(p->pw_gid);
  int count = 64;
  std::vector<GroupId> ids(static_cast<std::size_t>(count));
  if (::getgrouplist(user.c_str(), primary, ids.data(), &count) < 0) {
    ids.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(user.c_str(), primary, ids.data(), &count) < 0) {
      count = 0;
    }
  }
  ids.resize(static_cast<std::size_t>(count));
  for (const GroupId id : ids) {
    names.push_back(groupName(static_cast<gid_t>(id)));
  }
#else
  (void)user;
#endif
  return names;
}

platform::HolderScan QtSystemProbe::holders(const std::string& path) {
  platform::HolderScan scan;
#ifdef Q_OS_LINUX
  std::error_code ec;
  const fs::path target = fs::canonical(path, ec);
  if (ec) {
    return scan;
  }
  // A pseudo-terminal's other end (the simulated modem, a terminal window) holds its
  // master and often the slave too: that program is the far end of the line, not another
  // program in the way.
  const std::string targetText = target.string();
  const std::string ptyIndex = targetText.rfind("/dev/pts/", 0) == 0 ? targetText.substr(9) : std::string();
  const auto holdsMaster = [&ptyIndex](const fs::path& process, const fs::path& fd, const fs::path& opened) {
    if (ptyIndex.empty() || (opened != "/dev/ptmx" && opened != "/dev/pts/ptmx")) {
      return false;
    }
    const std::string info = procText(process / "fdinfo" / fd.filename());
    const auto at = info.find("tty-index:");
    if (at == std::string::npos) {
      return false;
    }
    std::size_t from = info.find_first_not_of(" \t", at + 10);
    const std::size_t to = info.find_first_not_of("0123456789", from);
    return from != std::string::npos && info.substr(from, to == std::string::npos ? to : to - from) == ptyIndex;
  };
  for (const auto& process : processFolders()) {
    std::error_code fdError;
    fs::directory_iterator fds(process / "fd", fdError);
    if (fdError) {
      // Another user's process: its open files are hidden from all but root.
      if (fdError == std::errc::permission_denied) {
        scan.complete = false;
      }
      continue;
    }
    bool holds = false;
    bool farEnd = false;
    for (fs::directory_iterator end; fds != end; fds.increment(fdError)) {
      if (fdError) {
        break;
      }
      std::error_code linkError;
      const fs::path opened = fs::read_symlink(fds->path(), linkError);
      if (linkError) {
        continue;
      }
      holds = holds || opened == target;
      farEnd = farEnd || holdsMaster(process, fds->path(), opened);
      if (holds && ptyIndex.empty()) {
        break;
      }
    }
    if (holds && !farEnd) {
      scan.holders.push_back({std::stoll(process.filename().string()), procText(process / "comm")});
    }
  }
#else
  (void)path;
  scan.complete = false;
#endif
  return scan;
}

long long QtSystemProbe::ownPid() {
  return QCoreApplication::applicationPid();
}

bool QtSystemProbe::processRunning(const std::string& name) {
#ifdef Q_OS_LINUX
  for (const auto& process : processFolders()) {
    if (procText(process / "comm") == name) {
      return true;
    }
  }
#else
  (void)name;
#endif
  return false;
}

bool QtSystemProbe::fileExists(const std::string& path) {
  return QFileInfo::exists(QString::fromStdString(path));
}

std::optional<std::string> QtSystemProbe::readTextFile(const std::string& path, std::size_t maxBytes) {
  auto read = base::readFileBytes(path, maxBytes);
  if (read.ok() || read.status == base::FileBytes::Status::TooLarge) {
    return std::move(read.bytes);
  }
  return std::nullopt;
}

std::optional<std::map<std::string, std::string>> QtSystemProbe::deviceProperties(const std::string& path) {
#ifdef Q_OS_LINUX
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) {
    return std::nullopt;
  }
  // udev keeps what its rules set for a character device in c<major>:<minor>, a property
  // a line as "E:KEY=VALUE".
  const std::string file =
      "/run/udev/data/c" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
  const auto read = base::readFileBytes(file, 1 << 16);
  if (!read.ok()) {
    return std::nullopt;
  }
  std::map<std::string, std::string> properties;
  std::size_t start = 0;
  while (start < read.bytes.size()) {
    std::size_t end = read.bytes.find('\n', start);
    if (end == std::string::npos) {
      end = read.bytes.size();
    }
    const std::string line = read.bytes.substr(start, end - start);
    const auto equals = line.find('=');
    if (line.rfind("E:", 0) == 0 && equals != std::string::npos) {
      properties[line.substr(2, equals - 2)] = line.substr(equals + 1);
    }
    start = end + 1;
  }
  return properties;
#else
  (void)path;
  return std::nullopt;
#endif
}

}  // namespace qx::qt
