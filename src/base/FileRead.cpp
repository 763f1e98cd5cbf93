#include "base/FileRead.h"

#include <fstream>

#include "base/TextLine.h"

namespace qx::base {

std::string FileBytes::problem(const std::filesystem::path& path) const {
  const std::string name = "'" + shortLine(path.string()) + "'";
  switch (status) {
    case Status::Read:
      return {};
    case Status::Missing:
      return name + " does not exist";
    case Status::Folder:
      return name + " is a folder, not a file";
    case Status::Unreadable:
      return "cannot read " + name;
    case Status::TooLarge:
      return name + " is larger than any file of its kind";
  }
  return {};
}

FileBytes readFileBytes(const std::filesystem::path& path, std::size_t maxBytes) {
  namespace fs = std::filesystem;
  FileBytes result;
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) {
    result.status =
        ec && ec != std::errc::no_such_file_or_directory ? FileBytes::Status::Unreadable : FileBytes::Status::Missing;
    return result;
  }
  if (fs::is_directory(status)) {
    result.status = FileBytes::Status::Folder;
    return result;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    result.status = FileBytes::Status::Unreadable;
    return result;
  }
  // One byte more than allowed tells a file that is too large from one that fits exactly.
  // The first read asks for the size the file says it has (and one byte more, to see its
  // end); a file that grows meanwhile, or a device that tells no size, is read on in chunks.
  constexpr std::size_t kChunk = 64 * 1024;
  std::size_t next = kChunk;
  if (fs::is_regular_file(status)) {
    const auto size = fs::file_size(path, ec);
    if (!ec && size < maxBytes) {
      next = static_cast<std::size_t>(size) + 1;
    }
  }
  std::string& bytes = result.bytes;
  while (bytes.size() <= maxBytes) {
    const std::size_t want = std::min(next, maxBytes + 1 - bytes.size());
    next = kChunk;
    const std::size_t had = bytes.size();
    bytes.resize(had + want);
    in.read(bytes.data() + had, static_cast<std::streamsize>(want));
    bytes.resize(had + static_cast<std::size_t>(in.gcount()));
    if (in.bad()) {
      result.status = FileBytes::Status::Unreadable;
      bytes.clear();
      return result;
    }
    if (!in) {
      break;
    }
  }
  if (bytes.size() > maxBytes) {
    bytes.resize(maxBytes);
    result.status = FileBytes::Status::TooLarge;
  }
  return result;
}

}  // namespace qx::base
