#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "net/ServiceTexts.h"

namespace qx::net {

// The receive state of a download, one for the file download and the cloud download
// together: only one of them runs at a time, and the one that holds it says so.
class DownloadState {
 public:
  enum class Owner { None, File, Cloud };

  // What one read did to the state.
  struct Step {
    enum class Kind {
      Text,      // no transfer under way and no header: the read's text (up to a zero byte)
      Header,    // a header was taken; `header` says what it announced
      BadSize,   // a header whose size is not 1 to 64 MiB: refused, nothing kept
      Progress,  // file bytes appended, more to come
      Complete,  // every announced byte is there: `file` holds them, the state is empty again
      TooMany    // more bytes than announced: the transfer fails, nothing kept
    };
    Kind kind = Kind::Text;
    std::string text;
    FileHeader header;
    int percent = 0;  // received × 100 / announced, after Header (bytes with it), Progress and Complete
    std::vector<std::uint8_t> file;
  };

  [[nodiscard]] Owner owner() const { return m_owner; }
  // Takes the state for a new transfer; false while the other kind holds it.
  bool acquire(Owner owner);
  // Gives the state back (and empties it) when `owner` holds it.
  void release(Owner owner);

  // Header awaited again, buffer empty.
  void reset();
  Step feed(std::span<const std::uint8_t> bytes);

  [[nodiscard]] int download_mode() const { return m_downloadMode; }
  [[nodiscard]] std::int32_t announced_size() const { return m_announcedSize; }
  [[nodiscard]] std::size_t received() const { return m_downloadBuffer.size(); }

 private:
  Step append(std::span<const std::uint8_t> bytes, Step step);
  [[nodiscard]] int percent() const;

  Owner m_owner = Owner::None;
  int m_downloadMode = 0;  // 0 header awaited, 1 receiving file bytes
  std::int32_t m_announcedSize = 0;
  std::vector<std::uint8_t> m_downloadBuffer;
};

}  // namespace qx::net
