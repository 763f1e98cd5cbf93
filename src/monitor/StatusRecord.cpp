#include "monitor/StatusRecord.h"

namespace qx::monitor {

std::string StatusRecord::imei() const {
  std::string text;
  for (std::size_t i = 0; i < status::kImeiSize; ++i) {
    const auto c = bytes[status::kImei + i];
    if (c == 0) {
      break;
    }
    text.push_back(static_cast<char>(c));
  }
  return text;
}

}  // namespace qx::monitor
