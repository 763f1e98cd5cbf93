/*
 * Answers each question about device nodes, accounts, processes and files by asking the system
 * afresh; nothing is kept between calls, so they may come in any order. The search for a port's
 * holders walks the process folders of /proc, gathers the relevant open files of each process and
 * lets holdsAsAnotherProgram judge them. Processes come and go during such a walk, so an entry
 * that vanishes is passed over and the walk goes on.
 */
#include "qtplatform/QtSystemProbe.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QtGlobal>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "base/Convert.h"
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
#ifdef QX_HAVE_LIBUDEV
#include <libudev.h>
#endif

namespace qx::qt {

namespace fs = std::filesystem;

namespace {

#ifdef Q_OS_UNIX
// An id without an entry in the group database is shown as its number, so gid 1234 becomes "1234".
// The name is copied at once because a later lookup may overwrite the library's storage.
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
  // A process can end between being listed and being read; the failed read then becomes empty
  // text.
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
  // With the error code forms a failing listing throws nothing: the loop ends and the folders
  // found so far are returned.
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
  // stat follows symbolic links, so owner and mode are those of the device itself, not of a link
  // that leads to it.
  if (::stat(path.c_str(), &st) != 0) {
    a.error = std::strerror(errno);
    return a;
  }
  a.exists = true;
  a.ownerUser = userNameOf(st.st_uid);
  a.ownerGroup = groupName(st.st_gid);
  // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: 020660
  // becomes 0660.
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
  // A size of 0 only asks for the number of groups. Should the list grow before the second call,
  // that call fails and just the effective group below is named.
  const int count = ::getgroups(0, nullptr);
  std::vector<gid_t> ids(static_cast<std::size_t>(count > 0 ? count : 0));
  const int got = ids.empty() ? 0 : ::getgroups(count, ids.data());
  ids.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  // POSIX leaves open whether getgroups includes the effective group, so it is added here and may
  // appear twice.
  ids.push_back(::getegid());
  for (const gid_t id : ids) {
    names.push_back(groupName(id));
  }
#endif
  return names;
}

// Reads the account database, while processGroups reports what this process runs with: a group
// granted after login appears here first. An unknown user gives an empty list.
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
  // When the array is too small the call fails; on Linux it also stores the number needed. With 70
  // groups the first call sets count to 70 and the second one fits.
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

bool holdsAsAnotherProgram(const std::vector<OpenFile>& files, const std::string& target) {
  const bool holds = std::any_of(files.begin(), files.end(), [&target](const OpenFile& f) { return f.path == target; });
  if (!holds) {
    return false;
  }
  constexpr std::string_view kSlaves = "/dev/pts/";
  if (target.rfind(kSlaves, 0) != 0) {
    return true;
  }
  // For "/dev/pts/3" this is "3": a master with slave index 3, or with none known, makes the
  // process the far end, while a master with index 5 does not.
  const std::string number = target.substr(kSlaves.size());
  return std::none_of(files.begin(), files.end(), [&number](const OpenFile& f) {
    return f.ptyMaster && (!f.slaveIndex || std::to_string(*f.slaveIndex) == number);
  });
}

platform::HolderScan QtSystemProbe::holders(const std::string& path) {
  platform::HolderScan scan;
#ifdef Q_OS_LINUX
  std::error_code ec;
  // The links under /proc name resolved paths, so a port given through a symbolic link would match
  // none of them unless resolved first.
  const fs::path target = fs::canonical(path, ec);
  if (ec) {
    return scan;
  }
  const std::string targetText = target.string();
  const bool pseudoTerminal = targetText.rfind("/dev/pts/", 0) == 0;
  // The slave a master serves, from its fdinfo ("tty-index:\t3").
  const auto slaveOf = [](const fs::path& process, const fs::path& fd) -> std::optional<int> {
    const std::string info = procText(process / "fdinfo" / fd.filename());
    const auto at = info.find("tty-index:");
    if (at == std::string::npos) {
      return std::nullopt;
    }
    // The label is 10 characters long. In "tty-index:\t3" the digits start at offset 11; when they
    // run to the end of the text, substr stops there by itself.
    const auto from = info.find_first_not_of(" \t", at + 10);
    const auto to = info.find_first_not_of("0123456789", from);
    const auto value =
        base::parseDecimalInt32(from == std::string::npos ? std::string() : info.substr(from, to - from));
    return value ? std::optional<int>(*value) : std::nullopt;
  };
  // This process is scanned too, so it is listed if it holds the port itself.
  for (const auto& process : processFolders()) {
    std::error_code fdError;
    fs::directory_iterator fds(process / "fd", fdError);
    if (fdError) {
      // Another user's process: its open files are hidden from all but root.
      if (fdError == std::errc::permission_denied) {
        scan.complete = false;
      }
      // A process that ended since the listing also lands here, but leaves the scan complete, as
      // it holds nothing any more.
      continue;
    }
    std::vector<OpenFile> files;
    for (fs::directory_iterator end; fds != end; fds.increment(fdError)) {
      if (fdError) {
        break;
      }
      std::error_code linkError;
      const fs::path opened = fs::read_symlink(fds->path(), linkError);
      if (linkError) {
        // The descriptor was probably closed since the folder was listed.
        continue;
      }
      if (opened == target) {
        files.push_back({opened.string(), false, std::nullopt});
      } else if (pseudoTerminal && opened.filename() == "ptmx") {
        // Masters matter only for a pseudo-terminal's slave, so fdinfo is read in that case alone.
        files.push_back({opened.string(), true, slaveOf(process, fds->path())});
      }
    }
    if (holdsAsAnotherProgram(files, targetText)) {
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
    // Linux cuts a program's comm to 15 characters, so a longer name finds no match.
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
  // A file above the limit still returns the bytes the read result holds; other failures give no
  // value.
  if (read.ok() || read.status == base::FileBytes::Status::TooLarge) {
    return std::move(read.bytes);
  }
  return std::nullopt;
}

std::optional<std::map<std::string, std::string>> QtSystemProbe::deviceProperties(const std::string& path) {
#ifdef QX_HAVE_LIBUDEV
  struct stat st {};
  // The lookup below asks for a character device by number, and a block device may have the same
  // number.
  if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) {
    return std::nullopt;
  }
  // What udev's rules set for the device (ID_MM_DEVICE_IGNORE among them), asked of udev
  // through its library rather than read from its private database files.
  const std::unique_ptr<udev, decltype(&udev_unref)> context(udev_new(), &udev_unref);
  if (!context) {
    return std::nullopt;
  }
  const std::unique_ptr<udev_device, decltype(&udev_device_unref)> device(
      udev_device_new_from_devnum(context.get(), 'c', st.st_rdev), &udev_device_unref);
  if (!device) {
    return std::nullopt;
  }
  // A device udev has not processed (no udev running: a container, a chroot) has only the
  // kernel's few properties and none that a rule sets: udev keeps no data on it.
  if (udev_device_get_is_initialized(device.get()) == 0) {
    return std::nullopt;
  }
  std::map<std::string, std::string> properties;
  // The entries belong to the device object, so names and values are copied before it is released.
  for (udev_list_entry* entry = udev_device_get_properties_list_entry(device.get()); entry != nullptr;
       entry = udev_list_entry_get_next(entry)) {
    const char* value = udev_list_entry_get_value(entry);
    properties[udev_list_entry_get_name(entry)] = value != nullptr ? value : "";
  }
  return properties;
#else
  (void)path;
  return std::nullopt;
#endif
}

}  // namespace qx::qt
