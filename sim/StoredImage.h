#pragma once

#include <cstdint>

#include "config/ConfigImage.h"

namespace qx::sim {

// Block 1 fields the modem itself acts on.
inline constexpr std::size_t kReadPasswordOffset = 9;
inline constexpr std::size_t kAccessFlagsOffset = 13;
inline constexpr std::uint8_t kReadPasswordRequiredBit = 0x08;
inline constexpr std::size_t kDeviceNumberOffset = 14;
inline constexpr std::size_t kFirstConnectionOffset = 108;
inline constexpr std::size_t kConnectionRecordSize = 32;
inline constexpr std::size_t kFirstInputOffset = 220;
inline constexpr std::size_t kInputRecordSize = 8;
// Block 2 fields.
inline constexpr std::size_t kFirstModbusEntryOffset = 4;
inline constexpr std::size_t kModbusEntrySize = 6;
inline constexpr std::size_t kModbusSwitchOffset = 389;

// Writes the four fixed bytes (0xAD, 0x01, number, 0x02) and the CRC of bytes 0-509.
void sealBlock(config::Block& block, std::uint8_t number);
// True when a block carries its fixed bytes for this number and a matching CRC.
bool blockIsSealed(const config::Block& block, std::uint8_t number);

std::uint16_t readPassword(const config::ConfigImage& image);
bool readPasswordRequired(const config::ConfigImage& image);
// Sets the read password and whether reads and writes need it; reseals block 1.
void setReadPassword(config::ConfigImage& image, std::uint16_t password, bool required);

// What a modem fresh from the factory line of the simulator holds: one server connection,
// both inputs analogue, the ModBus engine polling three registers of two slaves.
config::ConfigImage defaultImage();

}  // namespace qx::sim
