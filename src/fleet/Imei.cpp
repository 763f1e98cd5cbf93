/*
 * Tells whether a text is an IMEI by testing for emptiness, non-digits, length and check digit in
 * that order, so that the check digit is only compared for 15 digits.
 */
#include "fleet/Imei.h"

#include <algorithm>

namespace qx::fleet {
namespace {

bool allDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

char imeiCheckDigit(std::string_view first14) {
  int sum = 0;
  for (std::size_t i = 0; i < first14.size(); ++i) {
    int digit = first14[i] - '0';
    if (i % 2 == 1) {
      digit *= 2;
      // Taking 9 off adds up the two digits: 8 doubles to 16, and 16 - 9 = 7 = 1 + 6.
      if (digit > 9) {
        digit -= 9;
      }
    }
    sum += digit;
  }
  // The outer % 10 turns 10 into 0 when the sum ends in 0; a sum of 52 gives '8'.
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

std::string imeiProblem(std::string_view text) {
  if (text.empty()) {
    return "an IMEI is 15 digits; none was given";
  }
  if (!allDigits(text)) {
    return "an IMEI is 15 digits and nothing else";
  }
  if (text.size() != 15) {
    return "an IMEI is 15 digits, not " + std::to_string(text.size());
  }
  if (imeiCheckDigit(text.substr(0, 14)) != text[14]) {
    return "its last digit is not the check digit of the first 14";
  }
  return {};
}

bool validImei(std::string_view text) {
  return imeiProblem(text).empty();
}

}  // namespace qx::fleet
