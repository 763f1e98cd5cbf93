#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace qx::monitor {

inline constexpr std::size_t kStatusRecordSize = 512;

// The data of the last status reply: identity, firmware version, GSM state, supply,
// inputs, network time and the live values of the ModBus poll entries. Little-endian.
struct StatusRecord {
  std::array<std::uint8_t, kStatusRecordSize> bytes{};

  [[nodiscard]] std::uint8_t u8(std::size_t offset) const { return bytes[offset]; }
  [[nodiscard]] std::uint16_t u16(std::size_t offset) const {
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
  }
  [[nodiscard]] std::uint32_t u32(std::size_t offset) const {
    return static_cast<std::uint32_t>(u16(offset)) | (static_cast<std::uint32_t>(u16(offset + 2)) << 16);
  }
  // The IMEI: a single-byte text of at most 16 bytes ending with a zero byte.
  [[nodiscard]] std::string imei() const;

  // The values as the status page and the command line show them: one reading of the
  // record for both.
  // The firmware version as "1.0004.0012.01".
  [[nodiscard]] std::string firmwareVersion() const;
  [[nodiscard]] double supplyVolts() const;
  [[nodiscard]] int temperature() const;  // degrees Celsius, signed
  // What an input (1 or 2) measures and its value: volts, pulses or hertz.
  enum class InputKind { Volts, Hertz, Pulses };
  [[nodiscard]] InputKind inputKind(int input) const;
  [[nodiscard]] double inputValue(int input) const;
  // Whether connection 0, 1 or 2 to its server is up.
  [[nodiscard]] bool connectionUp(int connection) const;
  struct NetworkTime {
    int year, month, day, hour, minute, second;
  };
  [[nodiscard]] NetworkTime networkTime() const;
};

// Offsets of the fields the configurator reads.
namespace status {
inline constexpr std::size_t kDeviceId = 0;
inline constexpr std::size_t kImei = 2;
inline constexpr std::size_t kImeiSize = 16;
inline constexpr std::size_t kVersion1 = 18;
inline constexpr std::size_t kDeviceType = 19;
inline constexpr std::size_t kVersion2 = 20;
inline constexpr std::size_t kVersion3 = 22;
inline constexpr std::size_t kVersion4 = 24;
inline constexpr std::size_t kRegistration = 25;
inline constexpr std::size_t kSignal = 26;
inline constexpr std::size_t kNetYear = 27;
inline constexpr std::size_t kNetMonth = 29;
inline constexpr std::size_t kResumeFlags = 34;
inline constexpr std::size_t kResumeOffset = 73;
inline constexpr std::size_t kResumeNumber = 77;
inline constexpr std::size_t kOperatingTime = 80;
inline constexpr std::size_t kCurrentSim = 84;
inline constexpr std::size_t kConnection1 = 86;
inline constexpr std::size_t kTemperature = 89;
inline constexpr std::size_t kInput1 = 90;
inline constexpr std::size_t kInput2 = 92;
inline constexpr std::size_t kSupply = 94;
inline constexpr std::size_t kInput1Kind = 96;
inline constexpr std::size_t kInput2Kind = 97;
inline constexpr std::size_t kModbusValues = 98;
inline constexpr std::size_t kModbusValueSize = 5;
}  // namespace status

// Takes the record of a status reply (34: status, u16 length, the record) into record: the
// record by its length, within what the frame holds. False, record untouched, for a reply
// with an error status.
bool takeStatusReply(std::span<const std::uint8_t> d, StatusRecord& record);

}  // namespace qx::monitor
