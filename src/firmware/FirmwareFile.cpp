/*
 * Reads a firmware file into memory, validates its header and image, and turns the findings into
 * text. readFirmwareFile does the bounded read and passes the bytes to checkFirmware, which stops
 * at the first failed test. A file that passes lands in `file`; one with a wrong size or CRC lands
 * in `damaged`, from which problemText takes its numbers. The bytes stay in memory, and slice
 * hands out pieces of them.
 */
#include "firmware/FirmwareFile.h"

#include <algorithm>
#include <cstdio>

#include "base/Crc32.h"
#include "base/FileRead.h"
#include "base/LittleEndian.h"
#include "base/TextLine.h"
#include "link/PortSearch.h"

namespace qx::firmware {

std::span<const std::uint8_t> FirmwareFile::slice(std::uint64_t offset, std::size_t count) const {
  // Compared in 64 bits before the cast, so a huge offset cannot be narrowed into a valid one; an
  // offset equal to the size already gives an empty span.
  if (offset >= bytes.size()) {
    return {};
  }
  const auto at = static_cast<std::size_t>(offset);
  return {bytes.data() + at, std::min(count, bytes.size() - at)};
}

std::array<std::string, 5> FirmwareFile::labelLines() const {
  char version[64];
  std::snprintf(version, sizeof version, "Firmware version: %d", firmware_version);
  char size[64];
  // The header is counted in: an image of 1000 bytes shows as 1512.
  std::snprintf(size, sizeof size, "Firmware size: %llu byte(s)",
                static_cast<unsigned long long>(image_size) + kHeaderSize);
  char crc[64];
  std::snprintf(crc, sizeof crc, "Firmware CRC: 0x%.4X", static_cast<unsigned>(image_crc));
  char build[64];
  std::snprintf(build, sizeof build, "Firmware build: %.4d.%.4d.%.2d", build_part1, build_part2, build_part3);
  return {version, "Hardware version: " + link::PortSearch::TypeDeviceToString(hardware_type), size, crc, build};
}

std::string FirmwareFile::versionText() const {
  char text[48];
  // The zero padding matters, because FlashProcedure compares this string exactly with the version
  // the modem reports: 5, 2026, 1, 1 gives "5.2026.0001.01".
  std::snprintf(text, sizeof text, "%d.%.4d.%.4d.%.2d", firmware_version, build_part1, build_part2, build_part3);
  return text;
}

FirmwareCheck checkFirmware(std::string path, std::vector<std::uint8_t> bytes, std::uint8_t deviceType,
                            bool anyHardwareAllowed) {
  FirmwareCheck check;
  // The length is tested first, which keeps both the four-byte comparison and the header span
  // below inside the buffer.
  if (bytes.size() < kHeaderSize || !std::equal(bytes.begin(), bytes.begin() + 4, "ZKFW")) {
    check.problem = FirmwareProblem::NotFirmware;
    return check;
  }
  const std::span<const std::uint8_t> h(bytes.data(), kHeaderSize);
  // The high four bits are ignored: 0x12 matches 0x32 but not 0x13.
  if (!anyHardwareAllowed && (h[4] & 0x0F) != (deviceType & 0x0F)) {
    check.problem = FirmwareProblem::WrongHardware;
    return check;
  }
  FirmwareFile f;
  f.hardware_type = h[4];
  f.firmware_version = h[5];
  f.image_size = base::le32(h, 8);
  f.image_crc = base::le32(h, 12);
  f.build_part1 = base::le16(h, 20);
  f.build_part2 = base::le16(h, 22);
  f.build_part3 = h[24];
  f.path = std::move(path);
  f.bytes = std::move(bytes);
  // The modem gets the image as the header describes it, or nothing: a file cut short, one
  // with bytes behind its image or one whose image changed since it was made is refused.
  if (f.bytes.size() != kHeaderSize + std::uint64_t{f.image_size}) {
    check.problem = FirmwareProblem::WrongSize;
    check.damaged = std::move(f);
    return check;
  }
  // The size test above must come first: it makes this span exactly the image_size bytes that the
  // header's CRC covers.
  check.actualCrc = base::Crc32(std::span(f.bytes).subspan(kHeaderSize));
  if (check.actualCrc != f.image_crc) {
    check.problem = FirmwareProblem::WrongCrc;
    check.damaged = std::move(f);
    return check;
  }
  check.file = std::move(f);
  return check;
}

std::string FirmwareCheck::problemText(const std::string& path) const {
  const std::string name = "'" + base::shortLine(path) + "'";
  // Holds just the fixed wording and numbers; the file name is joined as a string, so its length
  // cannot cut the message short.
  char text[160];
  switch (problem) {
    case FirmwareProblem::None:
      break;
    case FirmwareProblem::NotReadable:
      return detail;
    case FirmwareProblem::TooLarge:
      return name + " is larger than 16 MiB: not a firmware file";
    case FirmwareProblem::NotFirmware:
      return name + " is not a firmware file (no ZKFW header)";
    case FirmwareProblem::WrongHardware:
      return name + " is built for another device";
    case FirmwareProblem::WrongSize:
      // With an image_size of 1000 and a file of 1400 bytes this announces 1512 and holds 1400.
      std::snprintf(text, sizeof text, " is damaged: its header announces %llu bytes, the file holds %llu",
                    static_cast<unsigned long long>(kHeaderSize + std::uint64_t{damaged ? damaged->image_size : 0}),
                    static_cast<unsigned long long>(damaged ? damaged->bytes.size() : 0));
      return name + text;
    case FirmwareProblem::WrongCrc:
      std::snprintf(text, sizeof text, " is damaged: its image has the CRC-32 0x%08X, its header states 0x%08X",
                    static_cast<unsigned>(actualCrc), static_cast<unsigned>(damaged ? damaged->image_crc : 0));
      return name + text;
  }
  return {};
}

FirmwareCheck readFirmwareFile(const std::filesystem::path& path, std::uint8_t deviceType, bool anyHardwareAllowed) {
  const auto read = base::readFileBytes(path, kMaxFirmwareFile);
  FirmwareCheck check;
  // Tested before the general failure so that an oversized file gets its own message.
  if (read.status == base::FileBytes::Status::TooLarge) {
    check.problem = FirmwareProblem::TooLarge;
    return check;
  }
  if (!read.ok()) {
    check.problem = FirmwareProblem::NotReadable;
    check.detail = read.problem(path);
    return check;
  }
  return checkFirmware(path.string(), std::vector<std::uint8_t>(read.bytes.begin(), read.bytes.end()), deviceType,
                       anyHardwareAllowed);
}

}  // namespace qx::firmware
