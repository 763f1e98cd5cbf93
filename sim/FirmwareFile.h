#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qx::sim {

// A firmware file: a 512-byte header, then the image. Header fields, little-endian:
//   0-3    "ZKFW"
//   4      hardware type (the device type the image is for)
//   5      firmware version
//   8-11   image size (bytes after the header)
//   12-15  CRC-32 of the image (the bootloader takes no image without it)
//   20-21, 22-23  build, first and second number (16 bits each)
//   24     build, third number
// Every other byte is carried along untouched.
inline constexpr std::size_t kFirmwareHeaderSize = 512;
// The largest image the modem's flash takes.
inline constexpr std::uint32_t kMaxFirmwareImage = 16U * 1024U * 1024U;

struct FirmwareHeader {
  std::uint8_t hardwareType = 0;
  std::uint8_t version = 0;
  std::uint32_t imageSize = 0;
  std::uint32_t imageCrc = 0;
  std::array<std::uint16_t, 3> build{};  // the third number is a single byte in the header

  // The whole file's size: header and image.
  [[nodiscard]] std::uint64_t fileSize() const { return kFirmwareHeaderSize + std::uint64_t{imageSize}; }
  // The version as the status record carries it: version, then the build's three numbers.
  [[nodiscard]] std::array<std::uint16_t, 4> runningVersion() const { return {version, build[0], build[1], build[2]}; }
};

// The header at the start of bytes; nullopt when fewer than 512 bytes or no "ZKFW".
std::optional<FirmwareHeader> parseFirmwareHeader(std::span<const std::uint8_t> bytes);

// What is wrong with a whole firmware file, empty when nothing: the magic, a size that is
// not 512 + the header's image size, or an image without the header's CRC-32.
std::string firmwareFileProblem(std::span<const std::uint8_t> file);

// The CRC-32 of zip and Ethernet (reflected 0xEDB88320, start and final inversion).
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

// What `qxsim firmware` makes: a well-formed test file.
struct FirmwareRecipe {
  std::uint32_t imageSize = 0;
  std::uint8_t hardwareType = 10;
  std::uint8_t version = 5;
  std::array<std::uint16_t, 3> build{2026, 1, 1};
  std::uint32_t seed = 1;  // content of the image, unless pattern
  bool pattern = false;    // image bytes 0, 1, ..., 250 over and over instead of random ones
};

// Whether a whole file's image has the CRC-32 its header states.
bool imageCrcMatches(std::span<const std::uint8_t> file);

// The file: header (CRC-32 of the image included), then the image.
std::vector<std::uint8_t> makeFirmwareFile(const FirmwareRecipe& recipe);

}  // namespace qx::sim
