// Sample encodings of the channel data files: u2, u3, u4 and f4.
//
// One pure function per encoding and direction. Encoding takes a physical
// value x, the channel's base and its factor f = scale * sensitivity (the
// caller forms the product once per block) and gives the stored value as
// an unsigned 32-bit pattern: the integer for u2/u3/u4, the bits of the
// IEEE single for f4. Only the low bytes_per_sample bytes of it go to the
// file (qvt/byte_order.h). Decoding is the inverse and gives NaN for the
// encoding's invalid code.
//
// Common to all encodings: a value that is not below 1.5e38 (the single-
// precision constant, compared exactly; NaN included) is a missing sample
// and gets the invalid code. Callers mark missing samples that way.
//
// Nothing is clamped: a value outside the range of an integer encoding is
// stored as invalid rather than as the nearest end of the range, so a
// saturated reading never looks like a real one.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qvt_enc {

// x at or above this is missing: the single 1.5e38 widened exactly.
inline constexpr double missing_at = static_cast<double>(1.5e38f);
// The largest f4 value stored as a number: the single 1e38 widened.
inline constexpr double f4_max = static_cast<double>(1e38f);
// f4 invalid code: the single 2e38, bytes 99 76 16 7F on disk.
inline constexpr std::uint32_t f4_invalid = 0x7F167699u;
static_assert(std::bit_cast<std::uint32_t>(2e38f) == f4_invalid);
static_assert(std::numeric_limits<float>::is_iec559);

// Centre codes (rBase) and the terms added when encoding (wBase = rBase
// + 0.5, so that truncation rounds to nearest, halves upward).
inline constexpr double u2_centre = 32767.0;
inline constexpr double u3_centre = 8388607.0;
inline constexpr double u4_centre = 2147483647.0;
inline constexpr std::uint32_t u2_invalid = 0xFFFFu;
inline constexpr std::uint32_t u3_invalid = 0xFFFFFFu;
inline constexpr std::uint32_t u4_invalid = 0xFFFFFFFFu;

namespace detail {

// The rule shared by the integer encodings: y = (x - base) / f + centre
// + 0.5; stored is y truncated when 0 <= y < invalid, else invalid.
// A zero factor makes y infinite or NaN, hence invalid.
inline std::uint32_t encode_uint(double x, double base, double f,
                                 double centre, std::uint32_t invalid) {
  if (!(x < missing_at)) return invalid;
  const double y = (x - base) / f + (centre + 0.5);
  if (!(y >= 0.0) || y >= static_cast<double>(invalid)) return invalid;
  return static_cast<std::uint32_t>(y);
}

inline double decode_uint(std::uint32_t s, double base, double f,
                          double centre, std::uint32_t invalid) {
  if (s == invalid) return std::numeric_limits<double>::quiet_NaN();
  return (static_cast<double>(s) - centre) * f + base;
}

}  // namespace detail

// u2: unsigned 16-bit. stored = trunc((x - base) / f + 32767.5), valid
// 0 .. 65534; invalid 0xFFFF (FF FF). 0.0 with f 1, base 0 is 32767.
inline std::uint32_t encode_u2(double x, double base, double f) {
  return detail::encode_uint(x, base, f, u2_centre, u2_invalid);
}
// (s - 32767) * f + base; NaN for 0xFFFF.
inline double decode_u2(std::uint32_t s, double base, double f) {
  return detail::decode_uint(s, base, f, u2_centre, u2_invalid);
}

// u3: unsigned 24-bit, the three low bytes of the value. stored =
// trunc((x - base) / f + 8388607.5), valid 0 .. 16777214; invalid
// 0xFFFFFF (FF FF FF).
inline std::uint32_t encode_u3(double x, double base, double f) {
  return detail::encode_uint(x, base, f, u3_centre, u3_invalid);
}
// (s - 8388607) * f + base; NaN for 0xFFFFFF.
inline double decode_u3(std::uint32_t s, double base, double f) {
  return detail::decode_uint(s, base, f, u3_centre, u3_invalid);
}

// u4: unsigned 32-bit. stored = trunc((x - base) / f + 2147483647.5),
// valid 0 .. 4294967294; invalid 0xFFFFFFFF (FF FF FF FF).
inline std::uint32_t encode_u4(double x, double base, double f) {
  return detail::encode_uint(x, base, f, u4_centre, u4_invalid);
}
// (s - 2147483647) * f + base; NaN for 0xFFFFFFFF.
inline double decode_u4(std::uint32_t s, double base, double f) {
  return detail::decode_uint(s, base, f, u4_centre, u4_invalid);
}

// f4: IEEE single, returned as its bit pattern. y = (x - base) / f; y up
// to the single 1e38 is stored rounded to the nearest single; above it,
// and NaN, the invalid code 2e38 (bits 0x7F167699). There is no lower
// bound: y below the most negative single becomes negative infinity, so a
// zero factor gives 2e38 for x >= base and -inf for x < base.
inline std::uint32_t encode_f4(double x, double base, double f) {
  if (!(x < missing_at)) return f4_invalid;
  const double y = (x - base) / f;
  if (!(y <= f4_max)) return f4_invalid;
  constexpr double lowest = std::numeric_limits<float>::lowest();
  if (y < lowest) {
    // Converting an out-of-range double to float is undefined, so the
    // round-to-nearest result is spelled out: down to half an ulp past
    // the lowest single it rounds back to it, beyond (ties to even, and
    // the lowest single's mantissa is odd) it is -inf.
    constexpr double half_ulp = 0x1p103;
    return y <= lowest - half_ulp
               ? std::bit_cast<std::uint32_t>(
                     -std::numeric_limits<float>::infinity())
               : std::bit_cast<std::uint32_t>(
                     std::numeric_limits<float>::lowest());
  }
  return std::bit_cast<std::uint32_t>(static_cast<float>(y));
}
// v * f + base for the single v of the bits; NaN for 2e38.
inline double decode_f4(std::uint32_t bits, double base, double f) {
  if (bits == f4_invalid) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(std::bit_cast<float>(bits)) * f + base;
}

// Dispatch by the channel code 0..3 (u2, u3, u4, f4); callers check the
// code first.
inline std::uint32_t encode(int code, double x, double base, double f) {
  switch (code) {
    case 0: return encode_u2(x, base, f);
    case 1: return encode_u3(x, base, f);
    case 2: return encode_u4(x, base, f);
    default: return encode_f4(x, base, f);
  }
}
inline double decode(int code, std::uint32_t s, double base, double f) {
  switch (code) {
    case 0: return decode_u2(s, base, f);
    case 1: return decode_u3(s, base, f);
    case 2: return decode_u4(s, base, f);
    default: return decode_f4(s, base, f);
  }
}
// The invalid code of code 0..3, as written by gap filling.
inline std::uint32_t invalid_code(int code) {
  switch (code) {
    case 0: return u2_invalid;
    case 1: return u3_invalid;
    case 2: return u4_invalid;
    default: return f4_invalid;
  }
}

}  // namespace qvt_enc
