#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/ModemModel.h"

namespace qx::firmware {

inline constexpr std::size_t kHeaderSize = 512;
// The largest file taken: more than any modem of the family holds.
inline constexpr std::size_t kMaxFirmwareFile = config::qxt402().maxFirmwareFile;

// A firmware file as it was read and checked: a 512-byte header, then the image. The
// bytes are kept from the check on, so that what is flashed is what was checked.
struct FirmwareFile {
  std::string path;
  std::vector<std::uint8_t> bytes;  // the whole file as read
  std::uint8_t hardware_type = 0;
  std::uint8_t firmware_version = 0;
  std::uint32_t image_size = 0;
  std::uint32_t image_crc = 0;
  std::uint16_t build_part1 = 0;
  std::uint16_t build_part2 = 0;
  std::uint8_t build_part3 = 0;

  [[nodiscard]] std::span<const std::uint8_t> header() const { return {bytes.data(), kHeaderSize}; }
  // The file holds every image byte its header announces (a file that was taken holds
  // exactly those).
  [[nodiscard]] bool complete() const { return bytes.size() >= kHeaderSize + std::size_t{image_size}; }
  // Up to `count` bytes of the file from `offset`; fewer (or none) where the file ends.
  [[nodiscard]] std::span<const std::uint8_t> slice(std::uint64_t offset, std::size_t count) const;

  // The page's lines, in their fixed formats whatever the window's language:
  // version, hardware, size, checksum, build.
  [[nodiscard]] std::array<std::string, 5> labelLines() const;
  // The firmware version as the modem's status reports it ("5.2026.0001.01").
  [[nodiscard]] std::string versionText() const;
};

// Why a file was not taken.
enum class FirmwareProblem {
  None,
  NotReadable,    // missing, a folder, unreadable
  TooLarge,       // over kMaxFirmwareFile
  NotFirmware,    // shorter than the header, or without the magic
  WrongHardware,  // built for another device type
  WrongSize,      // damaged: not exactly the header and the image size its header states
  WrongCrc,       // damaged: the image's CRC-32 is not the one its header states
};

struct FirmwareCheck {
  std::optional<FirmwareFile> file;  // the file, when it was taken
  FirmwareProblem problem = FirmwareProblem::None;
  std::string detail;  // for NotReadable: the reading problem in one line
  // A damaged file (WrongSize, WrongCrc) as its header describes it: to be shown, never
  // flashed. With WrongCrc, the CRC-32 its image has.
  std::optional<FirmwareFile> damaged;
  std::uint32_t actualCrc = 0;

  // One line in English on what is wrong with a file that was not taken ("'PATH' is
  // damaged: ..."); empty when it was taken.
  [[nodiscard]] std::string problemText(const std::string& path) const;
};

// Reads the file once, bounded, and checks it: the magic; unless any hardware is allowed,
// the low four bits of its hardware type against the modem's device type; then that it is
// whole: exactly 512 bytes and the image size of its header, the image with the CRC-32 of
// its header. A file that fails is refused whole: nothing of it can be flashed.
FirmwareCheck readFirmwareFile(const std::filesystem::path& path, std::uint8_t deviceType, bool anyHardwareAllowed);
// The same for bytes already in memory.
FirmwareCheck checkFirmware(std::string path, std::vector<std::uint8_t> bytes, std::uint8_t deviceType,
                            bool anyHardwareAllowed);

}  // namespace qx::firmware
