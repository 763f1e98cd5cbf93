#pragma once

#include <cstdint>

#include "config/BlockLayout.h"
#include "config/BlockSeal.h"
#include "config/ConfigImage.h"

namespace qx::sim {

// The fields the modem itself acts on, where the configurator lays them out.
inline constexpr std::size_t kReadPasswordOffset = config::layout::kReadPassword;
inline constexpr std::size_t kAccessFlagsOffset = config::layout::kAccessFlags;
inline constexpr std::uint8_t kReadPasswordRequiredBit = config::layout::kReadPasswordRequiredBit;
inline constexpr std::size_t kDeviceNumberOffset = config::layout::kDeviceNumber;
inline constexpr std::size_t kFirstConnectionOffset = config::layout::kFirstConnection;
inline constexpr std::size_t kConnectionRecordSize = config::layout::kConnectionSize;
inline constexpr std::size_t kFirstInputOffset = config::layout::kFirstInput;
inline constexpr std::size_t kInputRecordSize = config::layout::kInputSize;
inline constexpr std::size_t kFirstModbusEntryOffset = config::layout::kModbusEntriesOffset;
inline constexpr std::size_t kModbusEntrySize = config::layout::kModbusEntrySize;
inline constexpr std::size_t kModbusSwitchOffset = config::layout::kModbusSwitch;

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
