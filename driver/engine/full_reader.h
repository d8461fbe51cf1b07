// The full number reader: what `std::istringstream >> T` reads in the
// classic locale, value for value, for double and float, without a
// stream. The input pass takes the common field by text_detail::
// plain_number (driver/engine/text.h) and everything else through here.
#pragma once

#include <cfloat>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>

#include "driver/engine/text.h"

namespace full_reader {

using ascii::is_digit;

// Bounds of the exact fast path: a mantissa of at most `mantissa_max`
// and a power of ten up to `pow10_max` are both exact in T, so one
// multiplication or division rounds once, correctly (Clinger). Beyond
// them std::from_chars decides.
template <class T>
struct fast_path;

template <>
struct fast_path<double> {
  static constexpr std::uint64_t mantissa_max = std::uint64_t{1} << 53;
  static constexpr int pow10_max = 22;
  static constexpr const double* pow10 = text_detail::pow10;
};

template <>
struct fast_path<float> {
  static constexpr std::uint64_t mantissa_max = std::uint64_t{1} << 24;
  static constexpr int pow10_max = 10;
  static constexpr float pow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                    1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
};

// The fast path relies on each operation rounding straight to T; with
// excess precision (x87) it would round twice.
constexpr bool single_rounding = FLT_EVAL_METHOD == 0;

// What a stream gathers: white space skipped, then the longest prefix
// sign? digits [. digits] [(e|E) sign? digits], where the exponent letter
// counts only after a mantissa digit. A stream converts the gathered text
// as a whole, so an exponent letter (and sign) without a digit behind it
// makes the whole number fail, and a failed number reads as 0.
template <class T>
inline T read_number(std::string_view s) {
  const char* p = s.data();
  const char* const end = p + s.size();
  while (p != end && is_space(*p)) ++p;

  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  const char* const unsigned_begin = p;  // from_chars takes no '+'

  // Counts are 64-bit: a line can hold megabytes of digits.
  std::uint64_t mantissa = 0;      // the first 19 significant digits
  std::int64_t significant = 0;    // digits from the first non-zero one on
  std::int64_t int_significant = 0;
  std::int64_t frac_digits = 0;
  std::int64_t frac_leading_zeros = 0;
  bool any_digit = false;

  for (; p != end && is_digit(*p); ++p) {
    any_digit = true;
    if (significant == 0 && *p == '0') continue;
    if (++significant <= 19) mantissa = mantissa * 10 + (*p - '0');
    ++int_significant;
  }
  if (p != end && *p == '.') {
    for (++p; p != end && is_digit(*p); ++p) {
      any_digit = true;
      ++frac_digits;
      if (significant == 0 && *p == '0') {
        ++frac_leading_zeros;
        continue;
      }
      if (++significant <= 19) mantissa = mantissa * 10 + (*p - '0');
    }
  }
  if (!any_digit) return T(0);

  // Clamped far beyond any exponent a T can reach, so it cannot overflow.
  constexpr std::int64_t exponent_clamp = 1'000'000'000;
  std::int64_t exponent = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    bool exponent_negative = false;
    if (q != end && (*q == '+' || *q == '-')) {
      exponent_negative = *q == '-';
      ++q;
    }
    if (q == end || !is_digit(*q)) return T(0);
    for (; q != end && is_digit(*q); ++q)
      if (exponent < exponent_clamp) exponent = exponent * 10 + (*q - '0');
    if (exponent_negative) exponent = -exponent;
    p = q;
  }

  using fast = fast_path<T>;
  const std::int64_t power = exponent - frac_digits;
  if (single_rounding && significant <= 19 && mantissa <= fast::mantissa_max &&
      power >= -fast::pow10_max && power <= fast::pow10_max) {
    T v = static_cast<T>(mantissa);
    v = power < 0 ? v / fast::pow10[-power] : v * fast::pow10[power];
    return negative ? -v : v;
  }

  T v{};
  const std::errc ec =
      std::from_chars(unsigned_begin, p, v, std::chars_format::general).ec;
  if (ec == std::errc::result_out_of_range) {
    // Beyond the range on one side or the other. The decimal exponent of
    // the first significant digit tells which: overflow needs it at 38 or
    // more and underflow at -46 or less, even for float. A stream gives
    // the largest value for the one and the zero of strtod for the other.
    const std::int64_t magnitude =
        int_significant > 0 ? int_significant - 1 + exponent
                            : exponent - frac_leading_zeros - 1;
    v = magnitude > 0 ? std::numeric_limits<T>::max() : T(0);
  } else if (ec != std::errc{}) {
    return T(0);  // cannot happen: the text was checked above
  }
  return negative ? -v : v;
}

}  // namespace full_reader
