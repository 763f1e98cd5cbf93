#pragma once

#include <cstddef>
#include <cstdint>

namespace qx::config {

// Where things lie in the two 512-byte blocks of the configuration image. Every reader and
// writer of the blocks (the codec, the status page's ModBus labels, the simulated modem)
// takes its offsets from here.
namespace layout {

// Both blocks: four fixed bytes (0xAD, 0x01, block number, 0x02) and the CRC of bytes 0-509.
inline constexpr std::size_t kCrcOffset = 510;

// Block 1.
inline constexpr std::size_t kTimestamp = 5;     // u32, local time counted as UTC
inline constexpr std::size_t kReadPassword = 9;  // u16 (PassW)
inline constexpr std::size_t kSmsPassword = 11;  // u16 (SMSPass)
inline constexpr std::size_t kAccessFlags = 13;  // bit 3: reading needs the password
inline constexpr std::uint8_t kReadPasswordRequiredBit = 0x08;
inline constexpr std::size_t kDeviceNumber = 14;  // u16 (NumDev)
inline constexpr std::size_t kFirstConnection = 108;
inline constexpr std::size_t kConnectionSize = 32;
inline constexpr std::size_t kFirstInput = 220;
inline constexpr std::size_t kInputSize = 8;
inline constexpr std::size_t kDirections = 309;  // 24 slots of 4 bytes
inline constexpr std::size_t kDataSet = 440;     // 16 bytes of bits
inline constexpr std::size_t kDataSetBytes = 16;

// Block 2.
inline constexpr std::size_t kModbusEntriesOffset = 4;  // 64 entries of 6 bytes
inline constexpr std::size_t kModbusEntrySize = 6;
inline constexpr int kModbusEntries = 64;
inline constexpr std::size_t kModbusTimeout = 388;
inline constexpr std::size_t kModbusSwitch = 389;  // bit 0 enabled, bit 1 slave mode
inline constexpr std::size_t kRulesOffset = 390;   // 10 analyzer rules of 4 bytes
inline constexpr int kRules = 10;

}  // namespace layout
}  // namespace qx::config
