/*
 * Writes a new file under a temporary name so that it can replace another in one step. The
 * expected order is create, write, setMode and commit, after which the caller renames the file and
 * calls syncFolder. There are two versions, chosen at compile time: file descriptors on Unix and
 * macOS, C streams elsewhere. In both, a NewFile is the sole owner of its handle, and write,
 * setMode and commit need it open.
 */
#include "platform/SaveFile.h"

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#else
#include <cstdio>
#endif

namespace qx::platform {

#if defined(__unix__) || defined(__APPLE__)

namespace {

std::error_code lastError() {
  return {errno, std::generic_category()};
}

}  // namespace

NewFile NewFile::create(const std::filesystem::path& path, std::error_code& ec) {
  NewFile file;
  // O_EXCL with O_CREAT fails on anything standing at the name, a link included; the mode
  // holds from the first moment, whatever the process's mask would allow.
  file.m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  ec = file.m_fd < 0 ? lastError() : std::error_code();
  return file;
}

NewFile::NewFile(NewFile&& other) noexcept : m_fd(other.m_fd) {
  // The source gives up the descriptor, or both destructors would close the same number.
  other.m_fd = -1;
}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    close();
    m_fd = other.m_fd;
    other.m_fd = -1;
  }
  return *this;
}

NewFile::~NewFile() {
  close();
}

// Only closes: the file stays on the disk under its name, and removing it is left to the caller.
void NewFile::close() noexcept {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

bool NewFile::isOpen() const {
  return m_fd >= 0;
}

bool NewFile::write(std::string_view bytes, std::error_code& ec) {
  // One call may take fewer bytes than asked: if 4096 of 10000 are written, the loop goes on with
  // the other 5904. An interrupted call wrote nothing and is repeated.
  while (!bytes.empty()) {
    const ::ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      ec = lastError();
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool NewFile::setMode(std::filesystem::perms mode, std::error_code& ec) {
  // Works on the open file rather than its name, and the process's mask does not apply to it.
  if (::fchmod(m_fd, static_cast<::mode_t>(mode & std::filesystem::perms::mask)) != 0) {
    ec = lastError();
    return false;
  }
  return true;
}

bool NewFile::commit(std::error_code& ec) {
  const bool synced = ::fsync(m_fd) == 0;
  if (!synced) {
    ec = lastError();
  }
  const int fd = m_fd;
  // Forgotten before the close, so that the destructor does not close the number again, even when
  // this close fails.
  m_fd = -1;
  // A close error is reported only when the sync succeeded; otherwise ec keeps the first error.
  if (::close(fd) != 0 && synced) {
    ec = lastError();
    return false;
  }
  return synced;
}

void syncFolder(const std::filesystem::path& folder) noexcept {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

std::filesystem::perms defaultNewFileMode() {
  // The mask can only be read by setting it; it is put back at once. Read once: the
  // program never changes it.
  static const ::mode_t mask = [] {
    // The mask belongs to the whole process. A file another thread creates in between gets too few
    // permissions rather than too many.
    const ::mode_t m = ::umask(0077);
    ::umask(m);
    return m;
  }();
  // A mask of 022 gives 0644.
  return static_cast<std::filesystem::perms>(0666U & ~static_cast<unsigned>(mask));
}

#else

NewFile NewFile::create(const std::filesystem::path& path, std::error_code& ec) {
  NewFile file;
  // "x": created exclusively, as standard C has it.
  file.m_file = std::fopen(path.string().c_str(), "wbx");
  file.m_path = path;
  ec = file.m_file == nullptr ? std::make_error_code(std::errc::file_exists) : std::error_code();
  if (file.m_file != nullptr) {
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ec);
  }
  return file;
}

NewFile::NewFile(NewFile&& other) noexcept : m_file(other.m_file), m_path(std::move(other.m_path)) {
  other.m_file = nullptr;
}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    close();
    m_file = other.m_file;
    m_path = std::move(other.m_path);
    other.m_file = nullptr;
  }
  return *this;
}

NewFile::~NewFile() {
  close();
}

void NewFile::close() noexcept {
  if (m_file != nullptr) {
    std::fclose(m_file);
    m_file = nullptr;
  }
}

bool NewFile::isOpen() const {
  return m_file != nullptr;
}

bool NewFile::write(std::string_view bytes, std::error_code& ec) {
  // A short count from fwrite already means an error, so no loop is needed here.
  if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size()) {
    ec = std::make_error_code(std::errc::io_error);
    return false;
  }
  return true;
}

bool NewFile::setMode(std::filesystem::perms mode, std::error_code& ec) {
  // Goes by the name, as C streams have no call for permissions; it must therefore come before the
  // rename.
  std::filesystem::permissions(m_path, mode, std::filesystem::perm_options::replace, ec);
  return !ec;
}

bool NewFile::commit(std::error_code& ec) {
  // Written bytes may still sit in the stream's buffer, so a full disk can show up only here. The
  // stream is closed even when the flush fails, as it must be released either way.
  const bool flushed = std::fflush(m_file) == 0;
  const bool closed = std::fclose(m_file) == 0;
  m_file = nullptr;
  if (!flushed || !closed) {
    ec = std::make_error_code(std::errc::io_error);
    return false;
  }
  return true;
}

void syncFolder(const std::filesystem::path&) noexcept {}

std::filesystem::perms defaultNewFileMode() {
  return std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read |
         std::filesystem::perms::others_read;
}

#endif

}  // namespace qx::platform
