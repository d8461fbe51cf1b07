// Sample encodings of the channel data files: u2, u3, u4, f4 and txt.
//
// The table `encodings` at the end describes each encoding in one row:
// its name in the header, its code, its size and scaling constants and
// its two functions. Everything that depends on the encoding (chan's
// class-wide tables, the sample loops, the header writer and reader,
// qvtinfo) goes by that table, so an encoding is added as one row.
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

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>

namespace qvt_enc {

// x at or above this is missing: the single 1.5e38 widened exactly.
inline constexpr double missing_at = static_cast<double>(1.5e38f);
// The largest f4 value stored as a number: the single 1e38 widened.
inline constexpr double f4_max = static_cast<double>(1e38f);
// f4 invalid code: the single 2e38, bytes 99 76 16 7F on disk.
inline constexpr std::uint32_t f4_invalid = 0x7F167699u;
static_assert(std::bit_cast<std::uint32_t>(2e38f) == f4_invalid);
static_assert(std::numeric_limits<float>::is_iec559);

// Centre codes (rBase) of the integer encodings; the term added when
// encoding (wBase) is the centre plus `rounding`, so that truncation
// rounds to nearest, halves upward.
inline constexpr double rounding = 0.5;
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
  const double y = (x - base) / f + (centre + rounding);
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

// One row of the encoding table.
struct encoding {
  using encode_fn = std::uint32_t (*)(double x, double base, double f);
  using decode_fn = double (*)(std::uint32_t stored, double base, double f);

  const char* name;        // the header's code entry
  int code;                // chan::code; the row's position in the table
  int bytes;               // bytes per sample; 0: no binary form
  bool integer;            // truncated integers, which add `rounding`
  double centre;           // stored value of the physical value base
  std::uint32_t invalid;   // the stored value of a missing sample
  encode_fn encode;        // null without a binary form
  decode_fn decode;
};

// Rows in code order. The class-wide tables of chan are indexed by code
// and hold the binary encodings only, or the integer ones only: binary
// rows come first, the integer ones first among them.
inline constexpr encoding encodings[] = {
    {"u2", 0, 2, true, u2_centre, u2_invalid, encode_u2, decode_u2},
    {"u3", 1, 3, true, u3_centre, u3_invalid, encode_u3, decode_u3},
    {"u4", 2, 4, true, u4_centre, u4_invalid, encode_u4, decode_u4},
    {"f4", 3, 4, false, 0.0, f4_invalid, encode_f4, decode_f4},
    {"txt", 4, 0, false, 0.0, 0, nullptr, nullptr},  // no binary form
};

inline constexpr int count = static_cast<int>(std::size(encodings));

namespace detail {

// Rows from the first on for which pred holds without a break.
template <class Pred>
constexpr int leading(Pred pred) {
  int n = 0;
  while (n < count && pred(encodings[n])) ++n;
  return n;
}

}  // namespace detail

// Codes 0 .. binary_count - 1 have a binary form, codes 0 ..
// integer_count - 1 are stored as integers.
inline constexpr int binary_count =
    detail::leading([](const encoding& e) { return e.bytes > 0; });
inline constexpr int integer_count =
    detail::leading([](const encoding& e) { return e.integer; });

// The name a header gives a code outside the table.
inline constexpr const char* unnamed = "***";

constexpr bool binary(int code) { return code >= 0 && code < binary_count; }

// The row of a code, null outside the table.
constexpr const encoding* by_code(int code) {
  return code >= 0 && code < count ? &encodings[code] : nullptr;
}
// The row of a name, compared whole and case-sensitive; null for none.
constexpr const encoding* by_name(std::string_view name) {
  for (const encoding& e : encodings)
    if (name == e.name) return &e;
  return nullptr;
}
// The name of a code, `unnamed` outside the table.
constexpr const char* name_of(int code) {
  const encoding* e = by_code(code);
  return e != nullptr ? e->name : unnamed;
}

// The term added when encoding: the centre, plus `rounding` for integers.
constexpr double write_term(const encoding& e) {
  return e.integer ? e.centre + rounding : e.centre;
}

// One column of the first N rows, as chan's class-wide tables hold it:
//   column<binary_count>([](const encoding& e) { return e.bytes; })
template <int N, class Get>
constexpr auto column(Get get) {
  std::array<std::remove_cv_t<decltype(get(encodings[0]))>, N> out{};
  for (int i = 0; i < N; ++i)
    out[static_cast<std::size_t>(i)] = get(encodings[i]);
  return out;
}

// Calls f(std::integral_constant<int, code>{}) for a binary code, so that
// a sample loop is compiled once per encoding with its size and functions
// known; returns what f returns. The caller checks binary(code) first.
template <class F>
decltype(auto) with_binary(int code, F&& f) {
  return [&]<int... C>(std::integer_sequence<int, C...>) -> decltype(auto) {
    using result = decltype(f(std::integral_constant<int, 0>{}));
    if constexpr (std::is_void_v<result>) {
      (void)((code == C && (f(std::integral_constant<int, C>{}), true)) || ...);
    } else {
      result r{};
      (void)((code == C && (r = f(std::integral_constant<int, C>{}), true)) ||
             ...);
      return r;
    }
  }(std::make_integer_sequence<int, binary_count>{});
}

// By a binary code, for callers that go sample by sample.
inline std::uint32_t encode(int code, double x, double base, double f) {
  return encodings[code].encode(x, base, f);
}
inline double decode(int code, std::uint32_t s, double base, double f) {
  return encodings[code].decode(s, base, f);
}
// The invalid code of a binary code, as written by gap filling.
constexpr std::uint32_t invalid_code(int code) {
  return encodings[code].invalid;
}

namespace detail {

constexpr bool table_in_order() {
  for (int i = 0; i < count; ++i) {
    const encoding& e = encodings[i];
    if (e.code != i) return false;
    if ((e.bytes > 0) != (i < binary_count)) return false;
    if (e.integer != (i < integer_count) || (e.integer && e.bytes == 0))
      return false;
  }
  // That a row has its functions exactly when it has a binary form is a
  // test's to check: with the sanitizers on, a function's address is no
  // longer a constant that compares with null.
  return true;
}
static_assert(table_in_order(),
              "codes are positions; binary rows first, integer ones first");

}  // namespace detail

}  // namespace qvt_enc
