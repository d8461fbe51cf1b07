// Division that rounds toward minus infinity, for the calendar and clock
// arithmetic of negative day numbers and counts: -1 / 400 is era -1, and
// -1 microsecond lies in minute -1, not 0. Internal to the date library.
#pragma once

#include <cstdint>

namespace DT::detail {

// b > 0.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return (a >= 0 ? a : a - (b - 1)) / b;
}
// In [0, b) for b > 0.
constexpr std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
  return a - floor_div(a, b) * b;
}

}  // namespace DT::detail
