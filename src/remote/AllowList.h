#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx::remote {

// The peers the server accepts, from config.ini [Remote] Allow=: dotted IPv4 addresses
// and CIDR ranges ("10.0.0.0/8"), separated by commas. An empty list accepts anyone.
class AllowList {
 public:
  // The list, or the first entry that is neither an address nor a range (in badEntry).
  static std::optional<AllowList> parse(std::string_view text, std::string* badEntry = nullptr);

  [[nodiscard]] bool empty() const { return m_ranges.empty(); }
  // Whether a peer (dotted IPv4 text) may connect; a peer that is not IPv4 is allowed only
  // by an empty list.
  [[nodiscard]] bool allows(std::string_view address) const;

  // Four decimal octets 0 to 255, nothing around them.
  static std::optional<std::uint32_t> parseIpv4(std::string_view text);

 private:
  struct Range {
    std::uint32_t network = 0;
    std::uint32_t mask = 0;
  };
  std::vector<Range> m_ranges;
};

}  // namespace qx::remote
