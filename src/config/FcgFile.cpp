/*
 * Converts between a ConfigImage and the bytes of an .fcg file, and judges whether such bytes hold
 * a whole configuration. loadFcg is the tolerant reader: it walks the records and notes what it
 * found. checkFcg and fcgDamage both run it on a scratch image and then apply the stricter tests,
 * one answering with a code and the other with a sentence.
 */
#include "config/FcgFile.h"

#include <algorithm>

#include "config/BlockSeal.h"

namespace qx::config {

std::array<std::uint8_t, kFcgFileSize> encodeFcg(const ConfigImage& image) {
  std::array<std::uint8_t, kFcgFileSize> out{};
  out[0] = 'K';
  out[1] = 'V';
  out[2] = 0x0A;
  out[3] = 0x01;
  std::size_t p = kFcgHeaderSize;
  for (const auto& [type, block] : {std::pair<std::uint8_t, const Block*>{1, &image.block1}, {2, &image.block2}}) {
    // Each record takes 3 + 512 = 515 bytes: record 1 starts at 16 and record 2 at 531, and the
    // end is 16 + 2 * 515 = 1046, exactly kFcgFileSize.
    out[p] = type;
    out[p + 1] = static_cast<std::uint8_t>(kBlockSize & 0xFFU);
    out[p + 2] = static_cast<std::uint8_t>(kBlockSize >> 8);
    std::copy(block->begin(), block->end(), out.begin() + static_cast<std::ptrdiff_t>(p + 3));
    p += 3 + kBlockSize;
  }
  return out;
}

FcgLoad loadFcg(std::span<const std::uint8_t> file, ConfigImage& image) {
  FcgLoad result;
  // The size is tested first, which keeps the reads of bytes 0 to 3 inside the file.
  if (file.size() < kFcgHeaderSize || file[0] != 'K' || file[1] != 'V' || (file[2] & 0x0FU) != 0x0AU) {
    return result;
  }
  result.headerAccepted = true;
  // The count byte is signed: 0x01 means two records, 0xFF means none, and 0x80 gives -127, so the
  // loop does not run.
  const int records = static_cast<int>(static_cast<std::int8_t>(file[3])) + 1;
  std::uint16_t p = kFcgHeaderSize;  // 16-bit position, as the record walk has always counted
  for (int i = 0; i < records; ++i) {
    // The three bytes of type and length must fit before they are read. This also guarantees start
    // <= file.size(), so the subtraction below cannot wrap.
    if (static_cast<std::size_t>(p) + 3 > file.size()) {
      break;
    }
    const std::uint8_t type = file[p];
    const std::uint16_t length = static_cast<std::uint16_t>(file[p + 1U] + 256U * file[p + 2U]);
    Block* target = type == 1 ? &image.block1 : type == 2 ? &image.block2 : nullptr;
    if (target != nullptr) {
      const std::size_t start = static_cast<std::size_t>(p) + 3;
      const std::size_t available = std::min(kBlockSize, file.size() - start);
      // A second record of the same type overwrites the first, and once cutShort is set a later
      // whole record does not reset it.
      std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(start), available, target->begin());
      (type == 1 ? result.block1Loaded : result.block2Loaded) = true;
      result.cutShort = result.cutShort || available < kBlockSize;
    }
    // The declared length only moves the position. The sum wraps at 65536, but the loop still
    // ends, as it runs at most 128 times.
    p = static_cast<std::uint16_t>(p + 3U + length);
  }
  return result;
}

FcgCheck checkFcg(std::span<const std::uint8_t> file) {
  if (file.size() > kMaxFcgRead) {
    return FcgCheck::NotConfiguration;
  }
  ConfigImage image;
  const FcgLoad load = loadFcg(file, image);
  if (!load.headerAccepted) {
    return FcgCheck::NotConfiguration;
  }
  // Tested before the seals, so a file that ends early is reported as incomplete and not as a
  // damaged block.
  if (load.cutShort || !load.block1Loaded || !load.block2Loaded) {
    return FcgCheck::Incomplete;
  }
  if (!blockIsSealed(image.block1, 1)) {
    return FcgCheck::Block1Damaged;
  }
  if (!blockIsSealed(image.block2, 2)) {
    return FcgCheck::Block2Damaged;
  }
  return FcgCheck::Valid;
}

std::string fcgDamage(std::span<const std::uint8_t> file) {
  ConfigImage image;
  const FcgLoad load = loadFcg(file, image);
  if (!load.headerAccepted) {
    return "is not a configuration file";
  }
  if (load.cutShort) {
    return "is damaged: it is cut short (it ends inside a block)";
  }
  if (!load.block1Loaded || !load.block2Loaded) {
    return std::string("is damaged: it holds no block ") + (load.block1Loaded ? "2" : "1");
  }
  // Block 1 is tested first, so when both blocks fail only block 1 is named.
  for (const auto& [number, block] : {std::pair<std::uint8_t, const Block*>{1, &image.block1}, {2, &image.block2}}) {
    if (!blockIsSealed(*block, number)) {
      return "is damaged: block " + std::to_string(number) + " fails its check (fixed bytes or CRC)";
    }
  }
  return {};
}

}  // namespace qx::config
