#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace qx::base {

// CRC-16/MODBUS: reflected polynomial 0xA001, initial value 0xFFFF, no final XOR. Frames
// and the checksum words of both configuration blocks use it.
std::uint16_t Crc16(std::span<const std::uint8_t> data);
std::uint16_t Crc16(const std::uint8_t* data, std::uint16_t count);

// Entry i is the register after shifting byte value i through eight reflected steps.
const std::array<std::uint16_t, 256>& crc16Table();

}  // namespace qx::base
