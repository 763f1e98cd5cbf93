#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "config/ConfigImage.h"

namespace qx::config {

// The .fcg configuration file: a 16-byte header ("KV", 0x0A, record count - 1, zeros),
// then block records (type byte, u16 LE length, data). Files written here are always
// exactly 1046 bytes with record 1 (block 1) and record 2 (block 2).
inline constexpr std::size_t kFcgHeaderSize = 16;
inline constexpr std::size_t kFcgFileSize = 1046;
// More than a file of records can reach: the record walk counts positions in 16 bits.
// Reading a file stops here.
inline constexpr std::size_t kMaxFcgRead = 0x10000 + 3 + kBlockSize;

std::array<std::uint8_t, kFcgFileSize> encodeFcg(const ConfigImage& image);

struct FcgLoad {
  bool headerAccepted = false;  // "K", "V" and low four bits of byte 2 equal to 0xA
  bool block1Loaded = false;    // a type-1 record was present (possibly cut short)
  bool block2Loaded = false;
  bool cutShort = false;  // a block record ends with the file before its 512 bytes
};

// Loads the block records of a file's bytes into image. Records of other types are
// skipped; the 512 block bytes are taken whatever length a record declares, and a file
// that ends early fills only the bytes present (the rest keep their previous content).
// With a rejected header nothing is changed.
FcgLoad loadFcg(std::span<const std::uint8_t> file, ConfigImage& image);

// Whether bytes from outside are a whole, undamaged configuration file: no larger than a
// file can be, the header, both block records with all 512 bytes of their block, and each
// block's fixed bytes and CRC as the modem checks them.
enum class FcgCheck { Valid, NotConfiguration, Incomplete, Block1Damaged, Block2Damaged };
FcgCheck checkFcg(std::span<const std::uint8_t> file);

// Why a file does not hold a whole configuration as the modem takes one, in one line after
// the file's name ("is damaged: ..."); empty when it does: a configuration file with both
// blocks, all 512 bytes of each, each with its fixed bytes and CRC. Where a file's values
// are shown or sent on as they stand (the command line), a file that fails is refused
// rather than shown with values it does not hold.
std::string fcgDamage(std::span<const std::uint8_t> file);

}  // namespace qx::config
