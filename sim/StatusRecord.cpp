/*
 * Packs a StatusFields into the fixed-size status record: the array starts zeroed and values go to
 * fixed offsets, so bytes that no line writes go out as 0.
 */
#include "sim/StatusRecord.h"

#include <algorithm>

#include "base/LittleEndian.h"

namespace qx::sim {

using base::putLe16;
using base::putLe32;

std::array<std::uint8_t, kStatusRecordSize> encodeStatusRecord(const StatusFields& f) {
  std::array<std::uint8_t, kStatusRecordSize> r{};
  putLe16(r, 0, f.deviceId);
  // At most bytes 2 to 16 are filled, so byte 17 stays 0 and ends even a full 15-character IMEI.
  const std::size_t imeiLength = std::min<std::size_t>(f.imei.size(), 15);
  std::copy_n(f.imei.begin(), imeiLength, r.begin() + 2);
  r[18] = static_cast<std::uint8_t>(f.firmwareVersion[0]);
  r[19] = f.deviceType;
  putLe16(r, 20, f.firmwareVersion[1]);
  putLe16(r, 22, f.firmwareVersion[2]);
  r[24] = static_cast<std::uint8_t>(f.firmwareVersion[3]);
  // GSM in the low four bits, GPRS in the high four: 1 and 5 give 0x51.
  r[25] = static_cast<std::uint8_t>((f.gsmRegistration & 0x0FU) | ((f.gprsRegistration & 0x0FU) << 4));
  r[26] = f.signalQuality;
  putLe16(r, 27, f.networkTime.year);
  r[29] = f.networkTime.month;
  r[30] = f.networkTime.day;
  r[31] = f.networkTime.hour;
  r[32] = f.networkTime.minute;
  r[33] = f.networkTime.second;
  // The bit tells a resume at offset 0 from no resume at all.
  if (f.resumeOffset) {
    r[34] |= 0x20U;
    putLe32(r, 73, *f.resumeOffset);
    r[77] = f.resumePercent;
  }
  putLe32(r, 80, f.operatingSeconds);
  r[84] = f.simIndicator;
  for (std::size_t i = 0; i < 3; ++i) {
    r[86 + i] = f.connectionsUp[i] ? 1 : 0;
  }
  r[89] = static_cast<std::uint8_t>(f.temperature);
  putLe16(r, 90, f.inputValues[0]);
  putLe16(r, 92, f.inputValues[1]);
  putLe16(r, 94, f.supplyMillivolts);
  r[96] = f.inputKinds[0];
  r[97] = f.inputKinds[1];
  for (std::size_t i = 0; i < kModbusEntries; ++i) {
    // Entry 63 starts at 413 and ends at 417, within the record.
    const std::size_t at = 98 + 5 * i;
    r[at] = f.modbus[i].flags;
    putLe32(r, at + 1, f.modbus[i].value);
  }
  return r;
}

}  // namespace qx::sim
