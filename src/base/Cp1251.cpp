#include "base/Cp1251.h"

#include <array>

#include "base/Utf8.h"

namespace qx::base {
namespace {

// Code points of bytes 0x80..0xFF. 0x98 has no character in the code page and maps to
// U+0098 both ways, as Windows does, so that no byte is lost on a round trip.
constexpr std::array<char16_t, 128> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

std::optional<unsigned char> encodeOne(char32_t cp) {
  if (cp < 0x80) {
    return static_cast<unsigned char>(cp);
  }
  for (std::size_t i = 0; i < kHigh.size(); ++i) {
    if (kHigh[i] == cp) {
      return static_cast<unsigned char>(0x80 + i);
    }
  }
  return std::nullopt;
}

// Decodes one UTF-8 sequence at text[pos]; nullopt for malformed input.
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t pos, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  length = utf8SequenceLength(lead);
  if (lead >= 0x80 && length == 1) {
    return std::nullopt;
  }
  if (pos + length > text.size()) {
    return std::nullopt;
  }
  if (length == 1) {
    return lead;
  }
  char32_t cp = lead & (0xFFU >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[pos + i]);
    if ((c & 0xC0U) != 0x80U) {
      return std::nullopt;
    }
    cp = (cp << 6) | (c & 0x3FU);
  }
  return cp;
}

}  // namespace

std::string cp1251ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    appendUtf8(out, b < 0x80 ? char32_t{b} : char32_t{kHigh[b - 0x80U]});
  }
  return out;
}

Cp1251Result utf8ToCp1251(std::string_view text) {
  Cp1251Result result;
  result.bytes.reserve(text.size());
  std::size_t character = 0;
  for (std::size_t pos = 0; pos < text.size(); ++character) {
    std::size_t length = 1;
    const auto cp = decodeUtf8(text, pos, length);
    const auto byte = cp ? encodeOne(*cp) : std::nullopt;
    if (!byte) {
      result.bytes.clear();
      result.badCharacter = character;
      result.badText = std::string(text.substr(pos, std::min(length, text.size() - pos)));
      return result;
    }
    result.bytes.push_back(static_cast<char>(*byte));
    pos += length;
  }
  result.ok = true;
  return result;
}

}  // namespace qx::base
