// The IMEIs the fleet takes: 15 digits whose last is the Luhn check digit.

#include <gtest/gtest.h>

#include "fleet/Imei.h"

namespace qx {
namespace {

// Runs each text through both validImei and imeiProblem, so that the verdict and the reason given
// for it are checked together; a reason needs only to contain the row's fragment, which leaves its
// wording free.
TEST(Imei, OnlyFifteenDigitsWithTheirCheckDigitAreTaken) {
  struct Case {
    const char* text;
    bool valid;
    const char* problem;
  };
  // The third row is the first with its last digit changed from 9 to 8, so length and characters
  // are right and the check digit alone decides.
  const Case cases[] = {
      {"356938035643809", true, ""},
      {"490154203237518", true, ""},
      {"356938035643808", false, "check digit"},
      {"35693803564380", false, "not 14"},
      {"3569380356438090", false, "not 16"},
      {"35693803564380X", false, "nothing else"},
      {" 356938035643809", false, "nothing else"},
      {"356938035643809\n", false, "nothing else"},
      {"-56938035643809", false, "nothing else"},
      {"", false, "none was given"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fleet::validImei(c.text), c.valid);
    EXPECT_NE(fleet::imeiProblem(c.text).find(c.problem), std::string::npos) << fleet::imeiProblem(c.text);
  }
}

}  // namespace
}  // namespace qx
