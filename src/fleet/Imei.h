#pragma once

#include <string>
#include <string_view>

namespace qx::fleet {

// A modem's IMEI as the fleet keys it: exactly 15 decimal digits whose last is the Luhn
// check digit of the first 14. Anything else (a 14-digit TAC and serial, a typo, spaces)
// is refused where it enters, so that a job can never wait for a modem that cannot exist.
[[nodiscard]] bool validImei(std::string_view text);
// Why text is not an IMEI, in a few words; empty when it is one.
[[nodiscard]] std::string imeiProblem(std::string_view text);
// The Luhn check digit of 14 digits.
[[nodiscard]] char imeiCheckDigit(std::string_view first14);

}  // namespace qx::fleet
