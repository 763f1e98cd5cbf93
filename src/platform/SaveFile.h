#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>
#if !defined(__unix__) && !defined(__APPLE__)
#include <cstdio>
#endif

namespace qx::platform {

// The machine's part of a safe save, which the standard library cannot say: a temporary
// file that is new (created exclusively, never through a link someone placed at its name)
// and readable by its owner only from its first moment, its bytes on the disk before it is
// renamed over the target, and the rename on the disk after it. POSIX systems get exactly
// that; elsewhere the nearest standard calls stand in.
class NewFile {
 public:
  // Creates the file with mode 0600; fails (ec set, the file not open) when anything
  // stands at the path, a symbolic link included.
  static NewFile create(const std::filesystem::path& path, std::error_code& ec);
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();  // closes a file that was not committed

  [[nodiscard]] bool isOpen() const;
  // All the bytes, or false with ec.
  bool write(std::string_view bytes, std::error_code& ec);
  // The permissions the file ends with.
  bool setMode(std::filesystem::perms mode, std::error_code& ec);
  // Puts the bytes on the disk and closes the file; false with ec when either fails.
  bool commit(std::error_code& ec);

 private:
  NewFile() = default;
  void close() noexcept;
#if defined(__unix__) || defined(__APPLE__)
  int m_fd = -1;
#else
  std::FILE* m_file = nullptr;
  std::filesystem::path m_path;
#endif
};

// Puts a folder's entries on the disk (after a rename in it). Failures are not reported:
// the rename itself has taken place.
void syncFolder(const std::filesystem::path& folder) noexcept;

// The permissions a new file gets by default: 0666 less the process's file mode mask.
std::filesystem::perms defaultNewFileMode();

}  // namespace qx::platform
