#pragma once

#include <cstdint>

namespace qx::link {

// Command codes of the modem's protocol.
enum Command : std::uint8_t {
  kCmdIdentify = 0,
  kCmdRestart = 4,
  kCmdFlashBegin = 16,
  kCmdImageLength = 18,
  kCmdImageHeader = 19,
  kCmdImageBlock = 20,
  kCmdImageEnd = 21,
  kCmdReadBlock = 32,
  kCmdWriteBlock = 33,
  kCmdStatus = 34,
  kCmdPassword = 37,
  kCmdLog = 41,
  kCmdTransparent = 52,
  kCmdRemoteImageBlock = 209,
  kCmdError = 255,
};

}  // namespace qx::link
