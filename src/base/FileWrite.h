#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qx::base {

// How a save ended.
struct FileSave {
  enum class Status {
    Saved,
    NotAFile,  // something that is not a regular file stands at the path: nothing was touched
    Failed,    // the temporary file could not be made, written or put in place
  };
  Status status = Status::Saved;
  std::string kind;    // NotAFile: "a folder", "a device", "a pipe", "a socket", ...
  std::string detail;  // Failed: the system's word for it

  explicit operator bool() const { return status == Status::Saved; }
  // One line for the user: "'PATH' is a device, not a regular file: nothing was written",
  // "cannot write 'PATH': No space left on device"; empty when saved.
  [[nodiscard]] std::string problem(const std::filesystem::path& path) const;
};

// The one writer of every file the program saves. The target may be missing, a regular
// file or a symbolic link to one (written through: the link's target is replaced);
// anything else standing there (a device, a pipe, a socket, a folder) is refused and left
// alone. The bytes go to a new temporary file beside the target, made exclusively and
// private (0600) from its first moment, are put on the disk, and the file is renamed over
// the target; the folder is put on the disk after. On failure the old file is untouched
// and the temporary file removed. A file that stands there keeps its permissions; a new
// one gets newFileMode when given (otherwise the user's default); with alwaysMode the file
// gets newFileMode either way (a private file that an older version left readable).
// Temporary files of this target older than a minute, left by a save that was killed, are
// removed.
FileSave saveFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                            std::optional<std::filesystem::perms> newFileMode = std::nullopt, bool alwaysMode = false);
// Whether a save to this path would be refused for what stands there (NotAFile), without
// writing anything: for a caller that has work to do before it saves, such as reading the
// modem. Saved when the path is free, a regular file or a link to one.
FileSave checkSaveTarget(const std::filesystem::path& path);
// The same, for callers that need to know only whether it was saved.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::optional<std::filesystem::perms> newFileMode = std::nullopt, bool alwaysMode = false);

// The temporary files a save of this target makes: its name, ".tmp" and digits.
bool isTemporaryOf(const std::filesystem::path& target, const std::filesystem::path& candidate);

}  // namespace qx::base
