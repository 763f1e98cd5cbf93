#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/ConfigImage.h"
#include "platform/SerialPort.h"

namespace qx::config {

// What is particular to one model of modem: how it names itself in its identification and
// its firmware files, how its USB port is recognised, and the sizes its protocol and
// flash use. The subsystems that need any of it are given the model when they are built;
// the configurator knows one model today, the QXT402.
struct ModemModel {
  // The device type in the low four bits of the identification's fifth byte and of a
  // firmware file's hardware byte.
  std::uint8_t deviceType = 0;
  std::string_view name;
  // The USB virtual COM port: its description or manufacturer holds the mark, or it has
  // this USB id.
  std::string_view portMark;
  std::uint16_t usbVendorId = 0;
  std::uint16_t usbProductId = 0;
  // The identification reply: status, version, two reserved bytes, device type.
  std::size_t identificationLength = 0;
  // One of the two configuration blocks (their layout: config/BlockLayout.h).
  std::size_t configBlockSize = 0;
  // The image blocks of a flash through the bootloader and of one over GPRS, and the
  // largest firmware file taken.
  std::size_t localFlashBlock = 0;
  std::size_t remoteFlashBlock = 0;
  std::size_t maxFirmwareFile = 0;

  [[nodiscard]] constexpr bool supports(std::uint8_t type) const { return type == deviceType; }
  // A device type as the link caption and the pages name it.
  [[nodiscard]] std::string typeName(std::uint8_t type) const {
    return supports(type) ? std::string(name) : std::string("unknow device");
  }
  // Whether the port's description or manufacturer holds the model's mark.
  [[nodiscard]] bool marksPort(const platform::PortInfo& port) const {
    return port.description.find(portMark) != std::string::npos ||
           port.manufacturer.find(portMark) != std::string::npos;
  }
};

inline constexpr ModemModel kQxt402{
    .deviceType = 10,
    .name = "QXT402",
    .portMark = "STMicro",
    .usbVendorId = 0x0483,
    .usbProductId = 0x5740,
    .identificationLength = 5,
    .configBlockSize = kBlockSize,
    .localFlashBlock = 1024,
    .remoteFlashBlock = 512,
    .maxFirmwareFile = 16U * 1024U * 1024U,
};

// The Kestrel QXT402 GSM/GPRS telemetry modem.
constexpr const ModemModel& qxt402() {
  return kQxt402;
}

}  // namespace qx::config
