/*
 * Replaces a file in one step: the new bytes go to a temporary file in the target's folder, which
 * is then renamed over the target. A save first resolves symbolic links, refuses what is not a
 * regular file, settles the permissions and clears old temporaries, and only then creates, fills
 * and renames. The naming of the temporaries and isTemporaryOf must agree, since the clean-up
 * deletes by name. Errors of the file system calls come back in a FileSave.
 */
#include "base/FileWrite.h"

#include <algorithm>
#include <chrono>
#include <random>

#include "base/TextLine.h"
#include "platform/SaveFile.h"

namespace qx::base {
namespace {

namespace fs = std::filesystem;

// The file a path finally names, following symbolic links (relative ones from their
// own folder); nullopt when a link cannot be read or the chain does not end.
std::optional<fs::path> followLinks(fs::path path) {
  constexpr int kMaxLinks = 40;
  // The bound ends a cycle: with a -> b -> a the loop gives up after 40 links read.
  for (int i = 0; i < kMaxLinks; ++i) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) {
      return path;
    }
    const fs::path to = fs::read_symlink(path, ec);
    if (ec) {
      return std::nullopt;
    }
    // A relative link counts from the folder it lies in: /etc/a pointing to b/c leads to /etc/b/c,
    // whatever the current folder is.
    path = to.is_absolute() ? to : path.parent_path() / to;
  }
  return std::nullopt;
}

// What stands at a path when it is not a regular file; empty for a regular file or none.
std::string otherKind(const fs::file_status& status) {
  switch (status.type()) {
    case fs::file_type::not_found:
    case fs::file_type::none:
    case fs::file_type::regular:
      return {};
    case fs::file_type::directory:
      return "a folder";
    case fs::file_type::block:
    case fs::file_type::character:
      return "a device";
    case fs::file_type::fifo:
      return "a pipe";
    case fs::file_type::socket:
      return "a socket";
    default:
      return "not a regular file";
  }
}

// Removes what killed saves of this target left: temporary files older than a minute (a
// younger one may belong to a save running now in another process).
void removeStaleTemporaries(const fs::path& target) {
  std::error_code ec;
  // A bare file name has an empty parent path, which cannot be listed, so the current folder is
  // named outright.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const auto now = fs::file_time_type::clock::now();
  // increment(ec) sets ec anew, so a candidate that could not be examined or removed does not end
  // the walk.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& candidate = it->path();
    if (!isTemporaryOf(target, candidate) || !it->is_regular_file(ec)) {
      continue;
    }
    const auto written = fs::last_write_time(candidate, ec);
    if (!ec && now - written > std::chrono::minutes(1)) {
      fs::remove(candidate, ec);
    }
  }
}

FileSave failed(const std::error_code& ec) {
  return {FileSave::Status::Failed, {}, ec ? ec.message() : std::string("the file could not be written")};
}

}  // namespace

std::string FileSave::problem(const fs::path& path) const {
  const std::string name = "'" + shortLine(path.string()) + "'";
  switch (status) {
    case Status::Saved:
      break;
    case Status::NotAFile:
      // This kind already is the closing phrase, which would otherwise stand twice in the message.
      return name + " is " + (kind == "not a regular file" ? "not a regular file" : kind + ", not a regular file") +
             ": nothing was written";
    case Status::Failed:
      return "cannot write " + name + ": " + detail;
  }
  return {};
}

bool isTemporaryOf(const fs::path& target, const fs::path& candidate) {
  const std::string prefix = target.filename().string() + ".tmp";
  const std::string name = candidate.filename().string();
  // At least one digit must follow the prefix: for a.ini, a.ini.tmp42 matches, a.ini.tmp and
  // a.ini.tmp4x do not. Folders are not compared.
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

FileSave checkSaveTarget(const fs::path& requested) {
  const auto target = followLinks(requested);
  if (!target) {
    return failed(std::make_error_code(std::errc::too_many_symbolic_link_levels));
  }
  std::error_code ec;
  if (const std::string kind = otherKind(fs::status(*target, ec)); !ec && !kind.empty()) {
    return {FileSave::Status::NotAFile, kind, {}};
  }
  return {};
}

FileSave saveFileAtomically(const fs::path& requested, std::string_view bytes, std::optional<fs::perms> newFileMode,
                            bool alwaysMode) {
  std::error_code ec;
  const auto target = followLinks(requested);
  if (!target) {
    return failed(std::make_error_code(std::errc::too_many_symbolic_link_levels));
  }
  const fs::path& path = *target;
  const auto standing = fs::status(path, ec);
  if (const std::string kind = otherKind(standing); !ec && !kind.empty()) {
    return {FileSave::Status::NotAFile, kind, {}};
  }
  const bool exists = !ec && fs::exists(standing);
  // alwaysMode without newFileMode gives the platform's default even to a file that exists.
  const fs::perms mode = !alwaysMode && exists ? standing.permissions() & fs::perms::mask
                                               : newFileMode.value_or(platform::defaultNewFileMode());
  removeStaleTemporaries(path);
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");

  // A name nobody holds: one that stands there already (a leftover, or a link someone
  // placed) is never opened, another is tried.
  constexpr int kAttempts = 16;
  std::random_device rd;
  fs::path temp;
  std::optional<platform::NewFile> file;
  for (int i = 0; i < kAttempts && !file; ++i) {
    // Digits only after ".tmp", so that isTemporaryOf recognises a leftover later.
    temp = folder / (path.filename().string() + ".tmp" + std::to_string(rd() % 1000000U));
    auto made = platform::NewFile::create(temp, ec);
    if (made.isOpen()) {
      file.emplace(std::move(made));
    } else if (ec != std::errc::file_exists) {
      // Only a name clash is worth another try; a missing folder would fail the same way again.
      return failed(ec);
    }
  }
  if (!file) {
    return failed(ec);
  }
  // The chain stops at the first step that fails. The mode is set before the rename, so the
  // target's name does not stand for a file with the wrong permissions.
  if (!file->write(bytes, ec) || !file->setMode(mode, ec) || !file->commit(ec)) {
    // The NewFile goes first, as some systems refuse to remove a file that is still open; the
    // separate error code below keeps ec for the report.
    file.reset();
    std::error_code ignored;
    fs::remove(temp, ignored);
    return failed(ec);
  }
  // Being in the same folder keeps both names on one file system, which a rename needs to replace
  // the target in one step.
  fs::rename(temp, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return failed(ec);
  }
  platform::syncFolder(folder);
  return {};
}

bool writeFileAtomically(const fs::path& path, std::string_view bytes, std::optional<fs::perms> newFileMode,
                         bool alwaysMode) {
  return static_cast<bool>(saveFileAtomically(path, bytes, newFileMode, alwaysMode));
}

}  // namespace qx::base
