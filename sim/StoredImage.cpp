#include "sim/StoredImage.h"

#include <algorithm>
#include <string_view>

#include "base/Crc16.h"
#include "base/LittleEndian.h"

namespace qx::sim {

using base::putLe16;
using base::putLe32;
namespace {

void putText(config::Block& b, std::size_t at, std::string_view text) {
  std::copy(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

void putModbusEntry(config::Block& b, std::size_t index, std::uint8_t slave, std::uint8_t function, std::uint16_t reg,
                    std::uint8_t registers, std::uint8_t periodCode, std::uint8_t type) {
  const std::size_t at = kFirstModbusEntryOffset + kModbusEntrySize * index;
  b[at] = static_cast<std::uint8_t>(((registers - 1) & 0x03U) | ((periodCode & 0x03U) << 2) | ((type & 0x03U) << 4));
  b[at + 1] = function;
  b[at + 2] = slave;
  putLe16(b, at + 3, reg);
}

}  // namespace

std::uint16_t readPassword(const config::ConfigImage& image) {
  return static_cast<std::uint16_t>(image.block1[kReadPasswordOffset] + 256U * image.block1[kReadPasswordOffset + 1]);
}

bool readPasswordRequired(const config::ConfigImage& image) {
  return (image.block1[kAccessFlagsOffset] & kReadPasswordRequiredBit) != 0;
}

void setReadPassword(config::ConfigImage& image, std::uint16_t password, bool required) {
  putLe16(image.block1, kReadPasswordOffset, password);
  if (required) {
    image.block1[kAccessFlagsOffset] |= kReadPasswordRequiredBit;
  } else {
    image.block1[kAccessFlagsOffset] &= static_cast<std::uint8_t>(~kReadPasswordRequiredBit);
  }
  sealBlock(image.block1, 1);
}

config::ConfigImage defaultImage() {
  config::ConfigImage image;
  auto& b1 = image.block1;
  // Image time 2024-01-15 12:00:00, so every default image is byte for byte the same.
  const std::uint32_t stamp = 1705320000U;
  for (std::size_t i = 0; i < 4; ++i) {
    b1[5 + i] = static_cast<std::uint8_t>((stamp >> (8 * i)) & 0xFFU);
  }
  putLe16(b1, kDeviceNumberOffset, 1);
  putText(b1, 18, "internet");
  putText(b1, 58, "internet");
  // Server connection 1: active, 60 s, telemetry.example.net:5000.
  b1[kFirstConnectionOffset] = 0x01;
  putLe16(b1, kFirstConnectionOffset + 2, 60);
  putText(b1, kFirstConnectionOffset + 6, "telemetry.example.net");
  putLe16(b1, kFirstConnectionOffset + 30, 5000);
  // Input 1 analogue, input 2 frequency, both with a level of 5000 mV.
  b1[kFirstInputOffset] = 0x01;
  putLe16(b1, kFirstInputOffset + 1, 5000);
  putLe16(b1, kFirstInputOffset + 3, 5000);
  b1[kFirstInputOffset + kInputRecordSize] = 0x02;
  putLe16(b1, kFirstInputOffset + kInputRecordSize + 1, 5000);
  putLe16(b1, kFirstInputOffset + kInputRecordSize + 3, 5000);
  // The serial ports' rates at the factory values: RS232 115200, RS485 9600 baud.
  putLe32(b1, 206, 115200);
  putLe32(b1, 212, 9600);
  putText(b1, 239, "QX sim");
  putLe16(b1, 255, 24 * 60);
  putText(b1, 283, "pool.ntp.org");
  putLe16(b1, 307, 123);
  sealBlock(b1, 1);

  auto& b2 = image.block2;
  putModbusEntry(b2, 0, 1, 3, 0, 1, 0, 1);    // slave 1, holding register 0, unsigned, every 1 s
  putModbusEntry(b2, 1, 1, 3, 10, 2, 1, 2);   // slave 1, registers 10-11, float, every 2 s
  putModbusEntry(b2, 2, 2, 4, 100, 1, 2, 0);  // slave 2, input register 100, signed, every 4 s
  b2[388] = 100;                              // response time-out, ms
  b2[kModbusSwitchOffset] = 0x01;             // engine on, master
  sealBlock(b2, 2);
  return image;
}

}  // namespace qx::sim
