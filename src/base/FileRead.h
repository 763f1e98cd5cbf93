#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace qx::base {

// What a bounded read of a file found. Every file the program reads from outside goes
// through here, so that a folder, a file it may not read or an endless device gives a
// clear error instead of an exception or a read without end.
struct FileBytes {
  enum class Status { Read, Missing, Folder, Unreadable, TooLarge };
  Status status = Status::Read;
  // What was read: the whole file, or with TooLarge the first maxBytes.
  std::string bytes;

  [[nodiscard]] bool ok() const { return status == Status::Read; }
  // One line for the user: "'PATH' is a folder", "cannot read 'PATH'", ...
  [[nodiscard]] std::string problem(const std::filesystem::path& path) const;
};

// Reads at most maxBytes of a file; a file that holds more is TooLarge.
FileBytes readFileBytes(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace qx::base
