/*
 * Reads, checks and builds firmware files held whole in memory. Parsing only looks at the fixed
 * header; the checks build on it by comparing the file's length with the header's image size and
 * then the image's CRC-32 with the stated one. The builder fills the image first and writes the
 * header fields after it, at the same offsets the parser reads.
 */
#include "sim/FirmwareFile.h"

#include <algorithm>
#include <random>

#include "base/LittleEndian.h"

namespace qx::sim {

using base::le16;
using base::le32;
namespace {

constexpr std::array<std::uint8_t, 4> kMagic = {'Z', 'K', 'F', 'W'};
// A cycle of 251 bytes: a prime, so a block put at the wrong multiple of 512 or 1024 shows.
constexpr unsigned kPatternCycle = 251;

// Writes the low bytes of value at offset at, lowest first: 2026 (0x07EA) in 2 bytes becomes EA
// 07. The caller makes sure that d reaches at + bytes.
void put(std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) {
    d[at + i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFFU);
  }
}

// Entry n is what eight single-bit CRC steps make of n, so crc32 can take a whole byte per lookup.
constexpr std::array<std::uint32_t, 256> makeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) {
      c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
    }
    table[n] = c;
  }
  return table;
}
constexpr auto kCrcTable = makeCrcTable();

}  // namespace

std::optional<FirmwareHeader> parseFirmwareHeader(std::span<const std::uint8_t> bytes) {
  // The size test comes first: it keeps the magic comparison and the fixed offsets below, up to
  // byte 24, inside the span.
  if (bytes.size() < kFirmwareHeaderSize || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) {
    return std::nullopt;
  }
  FirmwareHeader h;
  h.hardwareType = bytes[4];
  h.version = bytes[5];
  h.imageSize = le32(bytes, 8);
  h.imageCrc = le32(bytes, 12);
  h.build = {static_cast<std::uint16_t>(le16(bytes, 20)), static_cast<std::uint16_t>(le16(bytes, 22)), bytes[24]};
  return h;
}

std::string firmwareFileProblem(std::span<const std::uint8_t> file) {
  const auto header = parseFirmwareHeader(file);
  if (!header) {
    return file.size() < kFirmwareHeaderSize ? "shorter than a firmware header"
                                             : "not a firmware file (no ZKFW at its start)";
  }
  if (file.size() != header->fileSize()) {
    return "its header promises " + std::to_string(header->fileSize()) + " bytes, it has " +
           std::to_string(file.size());
  }
  if (!imageCrcMatches(file)) {
    return "its image does not have the CRC-32 its header states";
  }
  return {};
}

bool imageCrcMatches(std::span<const std::uint8_t> file) {
  const auto header = parseFirmwareHeader(file);
  // A parsed header proves at least 512 bytes, which subspan needs.
  return header && file.size() == header->fileSize() && crc32(file.subspan(kFirmwareHeaderSize)) == header->imageCrc;
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  // Empty input leaves this start value, and the final inversion turns it into 0.
  std::uint32_t c = 0xFFFFFFFFU;
  for (std::uint8_t b : bytes) {
    c = kCrcTable[(c ^ b) & 0xFFU] ^ (c >> 8);
  }
  return c ^ 0xFFFFFFFFU;
}

std::vector<std::uint8_t> makeFirmwareFile(const FirmwareRecipe& recipe) {
  // The vector starts zeroed, so header bytes not set below stay 0.
  std::vector<std::uint8_t> file(kFirmwareHeaderSize + std::size_t{recipe.imageSize});
  const auto image = std::span(file).subspan(kFirmwareHeaderSize);
  if (recipe.pattern) {
    for (std::size_t i = 0; i < image.size(); ++i) {
      // The byte at 512 is 10 and the one at 1024 is 20, so neither looks like the image's start.
      image[i] = static_cast<std::uint8_t>(i % kPatternCycle);
    }
  } else {
    std::mt19937 random(recipe.seed);
    for (auto& b : image) {
      b = static_cast<std::uint8_t>(random() & 0xFFU);
    }
  }
  std::copy(kMagic.begin(), kMagic.end(), file.begin());
  file[4] = recipe.hardwareType;
  file[5] = recipe.version;
  put(file, 8, recipe.imageSize, 4);
  // Needs the finished image, as it is computed over the bytes filled in above.
  put(file, 12, crc32(image), 4);
  put(file, 20, recipe.build[0], 2);
  put(file, 22, recipe.build[1], 2);
  file[24] = static_cast<std::uint8_t>(recipe.build[2]);
  return file;
}

}  // namespace qx::sim
