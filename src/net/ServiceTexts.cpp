/*
 * Builds the requests sent to the update, download and cloud services and reads what comes back,
 * as functions over 8-bit text that keep no state and need no order of calls. Requests join a
 * fixed start, the values and "#" marks. Replies are cut at the first zero byte, compared with the
 * running versions, or split into a header whose size is checked against the limit. A path from a
 * server is reduced to a bare file name before it can name a stored file, and a text for display
 * has its control characters escaped.
 */
#include "net/ServiceTexts.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

namespace qx::net {
namespace {

// atol's reading: leading blanks, an optional sign, then decimal digits up to the first
// other character; 0 when there are none, and 0 from a position beyond the end.
long long atolAt(std::string_view text, std::size_t from) {
  if (from >= text.size()) {
    return 0;
  }
  std::size_t i = from;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  constexpr long long kCeiling = 1'000'000'000'000LL;  // more digits change no comparison
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Clamped after each digit, so the product stays near 10^13 and a digit run of any length
    // cannot overflow.
    value = std::min(kCeiling, value * 10 + (text[i] - '0'));
  }
  return negative ? -value : value;
}

bool isDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<FirmwareBuild> parseFirmwareBuild(std::string_view text) {
  std::array<int, 4> parts{};
  const std::array<int, 4> limits{255, 65535, 65535, 255};
  std::size_t start = 0;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    // The last part takes the whole rest of the text, so a fifth part such as ".1" leaves a dot in
    // it and fails the digit check.
    const std::size_t dot = k + 1 < parts.size() ? text.find('.', start) : text.size();
    if (dot == std::string_view::npos) {
      return std::nullopt;
    }
    const std::string_view part = text.substr(start, dot - start);
    // Five digits at most keep the value within int, so the result of from_chars needs no check.
    // Leading zeros are fine: "0012" gives 12.
    if (!isDigits(part) || part.size() > 5) {
      return std::nullopt;
    }
    std::from_chars(part.data(), part.data() + part.size(), parts[k]);
    if (parts[k] > limits[k]) {
      return std::nullopt;
    }
    start = dot + 1;
  }
  return FirmwareBuild{parts[0], parts[1], parts[2], parts[3]};
}

std::string firmwareQuestion(int deviceType) {
  return std::string(kFirmwareQuestionPrefix) + std::to_string(deviceType);
}

std::string fileRequest(std::string_view name) {
  return std::string(kFileRequestPrefix) + std::string(name) + "#";
}

std::string cloudUploadHeader(std::string_view key, std::size_t size) {
  // The same layout parseFileHeader reads: key "123" and size 10 give "file#123#10#".
  return std::string(kHeaderStart) + std::string(key) + "#" + std::to_string(size) + "#";
}

std::string cloudDownloadRequest(std::string_view key) {
  return "download#" + std::string(key) + "#";
}

std::string textUpToNul(std::span<const std::uint8_t> bytes) {
  const auto nul = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  return {bytes.begin(), nul};
}

std::string printableServerText(std::string_view text, std::size_t maxChars) {
  std::string out;
  std::size_t chars = 0;
  const auto escape = [&out](unsigned char c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", c);
    out += buf;
  };
  for (std::size_t i = 0; i < text.size();) {
    // Tested only while text remains, so a text of exactly maxChars characters gets no "...". An
    // escaped character counts as one, so the result can be longer than maxChars.
    if (chars == maxChars) {
      return out + "...";
    }
    ++chars;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F) {
        escape(c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // One UTF-8 character: its length from the lead byte, its continuation bytes, and no
    // overlong form, surrogate or value beyond U+10FFFF.
    const std::size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // The length is checked against the end first, because the loop below reads the continuation
    // bytes without a check of its own.
    bool valid = length != 0 && i + length <= text.size();
    char32_t code = length == 2 ? (c & 0x1FU) : length == 3 ? (c & 0x0FU) : (c & 0x07U);
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0U) == 0x80U;
      code = (code << 6) | (next & 0x3FU);
    }
    // The least code each length may carry, indexed by length. E0 80 80 decodes to 0, below 0x800,
    // and is refused as overlong.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && code >= least[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    // C1 controls, and the marks that turn the direction of the text around it.
    const bool control = (code >= 0x80 && code <= 0x9F) || code == 0x200E || code == 0x200F ||
                         (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
    if (!valid || control) {
      // A valid control character is escaped whole: U+009B, the bytes C2 9B, becomes "\xC2\x9B".
      // Of a malformed sequence only the first byte is, and reading resumes at the next one, so an
      // "A" after a stray E2 is kept.
      for (std::size_t k = 0; k < (valid ? length : 1); ++k) {
        escape(static_cast<unsigned char>(text[i + k]));
      }
      i += valid ? length : 1;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

bool CompareBuildFW(std::string_view reply, const FirmwareBuild& running) {
  std::string_view text = reply;
  if (const auto fw = text.find("fw"); fw != std::string_view::npos) {
    // The "w" stays in front, so the version is at index 1: "fw3_0012_0004_10" becomes
    // "w3_0012_0004_10" and gives 3.
    text.remove_prefix(fw + 1);
  }
  const long long version = atolAt(text, 1);
  if (const auto underscore = text.find('_'); underscore != std::string_view::npos) {
    text.remove_prefix(underscore + 1);
  }
  const long long build1 = atolAt(text, 0);
  const long long build2 = atolAt(text, 5);
  const long long last = atolAt(text, 10);
  // Tested before the version, so a different last part rules the reply out however high its
  // version is.
  if (last != running.last) {
    return false;
  }
  // The version is a byte on the modem.
  const int v = static_cast<int>(static_cast<unsigned long long>(version) & 0xFFU);
  if (v != running.version) {
    return v > running.version;
  }
  return build1 > running.build1 || (build1 == running.build1 && build2 > running.build2);
}

bool namesFirmware(std::string_view reply) {
  return reply.find("fw") != std::string_view::npos;
}

bool namesConfigurator(std::string_view reply) {
  return reply.find("KV") != std::string_view::npos;
}

bool CompareConfiguratorVersion(std::string_view reply, std::string_view configuratorVersion) {
  std::string text(reply);
  if (const auto v = text.find("_v"); v != std::string::npos) {
    text.erase(0, v + 2);
  } else if (!text.empty()) {
    text.erase(0, 1);
  }
  if (const auto e = text.find(".e"); e != std::string::npos) {
    text.erase(e, 5);
  }
  // Unsigned byte order, the longer text greater when one is the start of the other.
  return std::lexicographical_compare(
      configuratorVersion.begin(), configuratorVersion.end(), text.begin(), text.end(),
      [](char a, char b) { return static_cast<unsigned char>(a) < static_cast<unsigned char>(b); });
}

std::optional<std::string> storedFileName(std::string_view serverPath) {
  const auto cut = serverPath.find_last_of("\\/");
  // Only what follows the last separator counts, so "a/../b.bin" gives "b.bin", while a path
  // ending in a separator gives an empty name and is refused.
  const std::string_view name = cut == std::string_view::npos ? serverPath : serverPath.substr(cut + 1);
  if (name.empty() || name == "." || name == "..") {
    return std::nullopt;
  }
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == ':') {
      return std::nullopt;
    }
  }
  return std::string(name);
}

bool validCloudKey(std::string_view key) {
  // Digits only, so a key that passes cannot hold the "#" that separates the fields of a cloud
  // request.
  return isDigits(key) && key.size() <= kMaxCloudKey;
}

FileHeader parseFileHeader(std::span<const std::uint8_t> bytes) {
  FileHeader header;
  const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The header is text: it ends at the first zero byte at the latest.
  const std::string_view text = all.substr(0, std::min(all.find('\0'), all.size()));
  if (!text.starts_with(kHeaderStart)) {
    return header;
  }
  const std::size_t fieldStart = kHeaderStart.size();
  std::size_t fieldEnd = text.find('#', fieldStart);
  if (fieldEnd == std::string_view::npos) {
    fieldEnd = text.size();
  }
  header.field = std::string(text.substr(fieldStart, fieldEnd - fieldStart));
  // With no "#" after the field this is the end of the text: the size is then empty and the header
  // BadSize.
  const std::size_t sizeStart = std::min(fieldEnd + 1, text.size());
  std::size_t sizeEnd = text.find('#', sizeStart);
  // Counts the closing "#", so the file bytes start at this offset: "file#a.bin#1234#" gives 16.
  header.length = sizeEnd == std::string_view::npos ? text.size() : sizeEnd + 1;
  if (sizeEnd == std::string_view::npos) {
    sizeEnd = text.size();
  }
  header.sizeText = std::string(text.substr(sizeStart, sizeEnd - sizeStart));
  header.kind = FileHeader::Kind::BadSize;
  // Nine digits fit in 32 bits, so the conversion cannot overflow before the range is checked.
  if (isDigits(header.sizeText) && header.sizeText.size() <= 9) {
    std::uint32_t size = 0;
    std::from_chars(header.sizeText.data(), header.sizeText.data() + header.sizeText.size(), size);
    if (size >= 1 && size <= kMaxAnnouncedSize) {
      header.size = size;
      header.kind = FileHeader::Kind::Header;
    }
  }
  return header;
}

}  // namespace qx::net
