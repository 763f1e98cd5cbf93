#pragma once

#include <cstdint>

#include "config/BlockSeal.h"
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

// The fixed bytes and CRC of a block, as the configurator writes and checks them.
using config::blockIsSealed;
using config::sealBlock;

std::uint16_t readPassword(const config::ConfigImage& image);
bool readPasswordRequired(const config::ConfigImage& image);
// Sets the read password and whether reads and writes need it; reseals block 1.
void setReadPassword(config::ConfigImage& image, std::uint16_t password, bool required);

// What a modem fresh from the factory line of the simulator holds: one server connection,
// both inputs analogue, the ModBus engine polling three registers of two slaves.
config::ConfigImage defaultImage();

}  // namespace qx::sim
