// The units of the library's counts: a DT::date and a DT::time count
// microseconds.
#pragma once

#include <cstdint>

namespace DT {

inline constexpr std::int64_t usec_per_second = 1000000;

}  // namespace DT
