// The fraction digits of a second, as dates and spans write them: tables
// for cutting and rounding a microsecond count to its first n digits.
#pragma once

namespace DT {

// pwd[n-1] cuts a six-digit microsecond count to its first n digits.
extern const int pwd[6];
// rnd[n] is half a unit of the n-th fraction digit, in microseconds.
extern const int rnd[6];

}  // namespace DT
