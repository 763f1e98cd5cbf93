/*
 * Turns the allow text into network and mask pairs and tests peers against them. parse() cuts the
 * text at commas and gives up at the first bad entry, so a partly valid list is never returned.
 * allows() reads the peer with the same parseIpv4() that read the entries.
 */
#include "remote/AllowList.h"

namespace qx::remote {
namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Three digits at most keep the value under 1000, so it cannot overflow; leading zeros count as
// decimal, "010" is 10.
std::optional<unsigned> parseSmall(std::string_view text, unsigned max) {
  if (text.empty() || text.size() > 3) {
    return std::nullopt;
  }
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= max ? std::optional<unsigned>(value) : std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> AllowList::parseIpv4(std::string_view text) {
  std::uint32_t address = 0;
  for (int octet = 0; octet < 4; ++octet) {
    const auto dot = text.find('.');
    const bool last = octet == 3;
    // A dot must follow each octet but the last: "10.0.0" and "10.0.0.0.1" both fail here.
    if (last != (dot == std::string_view::npos)) {
      return std::nullopt;
    }
    const auto value = parseSmall(last ? text : text.substr(0, dot), 255);
    if (!value) {
      return std::nullopt;
    }
    address = (address << 8) | *value;
    if (!last) {
      text.remove_prefix(dot + 1);
    }
  }
  return address;
}

std::optional<AllowList> AllowList::parse(std::string_view text, std::string* badEntry) {
  AllowList list;
  while (true) {
    const auto comma = text.find(',');
    const std::string_view entry = trimmed(text.substr(0, comma));
    // An empty entry (a trailing comma) stands for nothing.
    if (!entry.empty()) {
      const auto slash = entry.find('/');
      const auto address = parseIpv4(entry.substr(0, slash));
      std::optional<unsigned> bits = 32;
      if (slash != std::string_view::npos) {
        bits = parseSmall(entry.substr(slash + 1), 32);
      }
      if (!address || !bits) {
        if (badEntry != nullptr) {
          *badEntry = std::string(entry);
        }
        return std::nullopt;
      }
      const std::uint32_t mask = *bits == 0 ? 0 : ~std::uint32_t{0} << (32 - *bits);
      list.m_ranges.push_back({*address & mask, mask});
    }
    if (comma == std::string_view::npos) {
      return list;
    }
    text.remove_prefix(comma + 1);
  }
}

bool AllowList::allows(std::string_view address) const {
  if (m_ranges.empty()) {
    return true;
  }
  const auto peer = parseIpv4(address);
  if (!peer) {
    return false;
  }
  for (const Range& range : m_ranges) {
    if ((*peer & range.mask) == range.network) {
      return true;
    }
  }
  return false;
}

}  // namespace qx::remote
