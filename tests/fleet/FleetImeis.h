#pragma once

// Two IMEIs the fleet tests give their modems: 15 digits, the last the check digit.
namespace qx::test {

inline constexpr const char* kImeiA = "356938035643809";
inline constexpr const char* kImeiB = "490154203237518";

}  // namespace qx::test
