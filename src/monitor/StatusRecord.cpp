/*
 * Decodes the fields of a raw status record on demand and fills that record from a reply.
 * takeStatusReply checks the status byte and copies the data; the accessors then read the bytes at
 * fixed offsets and apply sign, scale and kind, so no decoded value has to be kept up to date.
 */
#include "monitor/StatusRecord.h"

#include <algorithm>
#include <cstdio>

namespace qx::monitor {

std::string StatusRecord::imei() const {
  std::string text;
  // Ends at the first zero or after kImeiSize bytes, so a full field needs no terminator.
  for (std::size_t i = 0; i < status::kImeiSize; ++i) {
    const auto c = bytes[status::kImei + i];
    if (c == 0) {
      break;
    }
    text.push_back(static_cast<char>(c));
  }
  return text;
}

std::string StatusRecord::firmwareVersion() const {
  using namespace status;
  char text[48];
  std::snprintf(text, sizeof text, "%d.%.4d.%.4d.%.2d", u8(kVersion1), u16(kVersion2), u16(kVersion3), u8(kVersion4));
  return text;
}

double StatusRecord::supplyVolts() const {
  // The raw unit is a thousandth of a volt: 12000 gives 12.0.
  return u16(status::kSupply) * 0.001;
}

int StatusRecord::temperature() const {
  // The byte is signed: 0xF6 gives -10.
  return static_cast<std::int8_t>(u8(status::kTemperature));
}

StatusRecord::InputKind StatusRecord::inputKind(int input) const {
  switch (u8(input == 1 ? status::kInput1Kind : status::kInput2Kind)) {
    case 2:
      return InputKind::Hertz;
    case 3:
      return InputKind::Pulses;
    default:
      return InputKind::Volts;
  }
}

double StatusRecord::inputValue(int input) const {
  const std::uint16_t raw = u16(input == 1 ? status::kInput1 : status::kInput2);
  // Volts alone are scaled: a raw 1500 is 1.5 volts but 1500 hertz or pulses.
  return inputKind(input) == InputKind::Volts ? raw * 0.001 : static_cast<double>(raw);
}

bool StatusRecord::connectionUp(int connection) const {
  return (u8(status::kConnection1 + static_cast<std::size_t>(connection)) & 1) != 0;
}

StatusRecord::NetworkTime StatusRecord::networkTime() const {
  using namespace status;
  return {u16(kNetYear), u8(kNetMonth), u8(kNetMonth + 1), u8(kNetMonth + 2), u8(kNetMonth + 3), u8(kNetMonth + 4)};
}

bool takeStatusReply(std::span<const std::uint8_t> d, StatusRecord& record) {
  if (d.empty() || d[0] != 0) {
    return false;
  }
  // Length bytes missing from a short frame count as 0, so a lone zero status is accepted with no
  // data.
  const auto byte = [&d](std::size_t i) { return i < d.size() ? d[i] : std::uint8_t{0}; };
  std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(byte(1) | (byte(2) << 8)), kStatusRecordSize);
  const std::size_t held = d.size() > 3 ? d.size() - 3 : 0;
  // The smallest of the stated length, the record size and the bytes present wins: a stated 600
  // with 100 bytes present copies 100, and the record's tail keeps its earlier contents.
  length = std::min(length, held);
  const auto data = d.subspan(std::min<std::size_t>(3, d.size()), length);
  std::copy(data.begin(), data.end(), record.bytes.begin());
  return true;
}

}  // namespace qx::monitor
