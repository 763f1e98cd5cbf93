#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace qx::sim {

inline constexpr std::size_t kStatusRecordSize = 512;
inline constexpr std::size_t kModbusEntries = 64;

// One last polled ModBus value: flags (bits 0-1 width, 2 for 16 bits; bits 2-3 number type,
// 3 meaning "not shown"; bit 4 current) and the value's bits.
struct ModbusValue {
  std::uint8_t flags = 0x0C;
  std::uint32_t value = 0;
};

struct NetworkTime {
  std::uint16_t year = 1970;
  std::uint8_t month = 1;
  std::uint8_t day = 1;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
};

// The modem's state as the status reply reports it.
struct StatusFields {
  std::uint16_t deviceId = 0;
  std::string imei;  // at most 15 characters are kept
  std::uint8_t deviceType = 10;
  std::array<std::uint16_t, 4> firmwareVersion{};  // first and last are single bytes on the wire
  // A remote update cut off here can be resumed (bit 0x20 of byte 34, offset in bytes 73-76);
  // byte 77 is the part of the file received, in whole percent.
  std::optional<std::uint32_t> resumeOffset;
  std::uint8_t resumePercent = 0;
  std::uint8_t gsmRegistration = 0;
  std::uint8_t gprsRegistration = 0;
  std::uint8_t signalQuality = 0;
  NetworkTime networkTime;
  std::uint32_t operatingSeconds = 0;
  std::uint8_t simIndicator = 0;
  std::array<bool, 3> connectionsUp{};
  std::int8_t temperature = 0;
  std::array<std::uint16_t, 2> inputValues{};
  std::array<std::uint8_t, 2> inputKinds{};
  std::uint16_t supplyMillivolts = 0;
  std::array<ModbusValue, kModbusEntries> modbus{};
};

std::array<std::uint8_t, kStatusRecordSize> encodeStatusRecord(const StatusFields& fields);

}  // namespace qx::sim
