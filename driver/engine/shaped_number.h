// Number fields of a known shape: where the sign, the digits and the point
// of a fixed-width field are, worked out once for a line layout and then
// used to read each such field as one word.
//
//   const number_shape s = shape_of(9, 5);  // "23466.574": point at 5
//   double v;
//   read_shaped(p, s, v);                   // true, 23466.574; false for a
//                                           // field of another shape
//
// A logger writes its numbers in fixed width, so the shape of an earlier
// line of the same layout nearly always fits, and knowing where the digits
// are, they are read as one word instead of a byte at a time. The values
// are those of the full reader (to_double, driver/engine/text.h), bit for bit.
#pragma once

#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "driver/engine/simd.h"
#include "driver/engine/text.h"

namespace text_detail {

// The top n bytes of a 64-bit word, n = 0..8.
inline constexpr std::uint64_t top_bytes[] = {
    0,
    0xFF00000000000000,
    0xFFFF000000000000,
    0xFFFFFF0000000000,
    0xFFFFFFFF00000000,
    0xFFFFFFFFFF000000,
    0xFFFFFFFFFFFF0000,
    0xFFFFFFFFFFFFFF00,
    0xFFFFFFFFFFFFFFFF};

// A field of `size` non-white-space bytes followed by white space, with
// its '.' expected at offset `point` (`size`: no '.').
struct number_shape {
  bool usable = false;       // at most 9 characters besides the point
  bool has_point = false;
  std::uint16_t point = 0;
  std::int16_t point_load = 0, end_load = 0;  // the two 8-byte reads
  unsigned frac_shift = 0;   // half the bits of the fraction digits
  // Bit 0: refused without a sign (9 characters: a sign and 8 digits, no
  // more), bit 1: refused with one (a single character: a sign alone is
  // no number).
  unsigned refused = 0;
  // 1 at the first character's place in the word; 0 with 9 characters,
  // whose sign is not in the word.
  std::uint64_t sign_unit = 0;
  std::uint64_t frac_mask = 0, char_mask = 0;
  double divisor = 1.0;      // 10^fraction digits
};

constexpr number_shape shape_of(std::size_t size, std::size_t point) {
  number_shape s;
  if (FLT_EVAL_METHOD != 0 || std::endian::native != std::endian::little ||
      point > size || size > 64)
    return s;
  const std::size_t frac = point < size ? size - point - 1 : 0;
  const std::size_t chars = point + frac;  // every byte but the point
  if (chars == 0 || chars > 9 || frac > 8) return s;
  s.usable = true;
  s.has_point = point < size;
  s.point = static_cast<std::uint16_t>(point);
  s.point_load = static_cast<std::int16_t>(static_cast<int>(point) - 8);
  s.end_load = static_cast<std::int16_t>(static_cast<int>(size) - 8);
  s.frac_shift = static_cast<unsigned>(4 * frac);
  s.refused = (chars == 9 ? 1u : 0u) | (chars == 1 ? 2u : 0u);
  s.sign_unit = chars == 9 ? 0 : std::uint64_t{1} << (8 * (8 - chars));
  s.frac_mask = top_bytes[frac];
  s.char_mask = top_bytes[chars == 9 ? 8 : chars];
  s.divisor = pow10[frac];
  return s;
}

// The characters of the field at p of shape `s` without its point, as
// one little-endian word whose top byte is the last character, a sign
// turned into a leading '0' and the bytes in front of the field into
// '0's (leading zeros do not change the value); `negative` for a '-'.
// False when the field is not of the shape as far as this can tell
// (the digits are checked by the caller). The 8 bytes before the field
// must be readable.
inline bool shaped_word(const char* p, const number_shape& s,
                        std::uint64_t& word, bool& negative) {
  if (!s.usable || (s.has_point && p[s.point] != '.')) return false;
  // The fraction digits are the top of the 8 bytes before the field's
  // end, the whole part the top of the 8 bytes before the point, moved
  // down below them.
  constexpr std::uint64_t zeros = 0x3030303030303030;
  std::uint64_t before_point, before_end;
  std::memcpy(&before_point, p + s.point_load, 8);
  std::memcpy(&before_end, p + s.end_load, 8);
  // Two shifts: with 8 fraction digits one would be by 64 bits.
  const std::uint64_t whole_part = before_point >> s.frac_shift >> s.frac_shift;
  std::uint64_t x = (before_end & s.frac_mask) | (whole_part & ~s.frac_mask);
  // '-' and '+' are below '0'; in front of 8 digits the sign is not in
  // the word at all. Without branches: in a noisy column the sign comes
  // and goes from line to line, and a branch on it is mispredicted half
  // the time.
  const auto first = static_cast<unsigned char>(*p);
  negative = first == '-';
  const std::uint64_t sign = negative | (first == '+');
  if ((s.refused >> sign) & 1) return false;
  x += (static_cast<std::uint64_t>('0' - first) & (0 - sign)) * s.sign_unit;
  word = (x & s.char_mask) | (zeros & ~s.char_mask);
  return true;
}

// The value of a shaped field's digits: below 10^8, so exact in a double,
// with one rounding in the division (by 1 without a point), as the full
// reader rounds it.
inline double shaped_value(std::uint32_t digits, const number_shape& s,
                           bool negative) {
  const double v = static_cast<double>(digits) / s.divisor;
  return negative ? -v : v;
}

// The field at p of shape `s`, whose 8 bytes before it are readable: the
// full reader's value whenever it returns true, false when the field has
// another shape or more than 8 digits.
inline bool read_shaped(const char* p, const number_shape& s, double& out) {
  std::uint64_t x;
  bool negative;
  std::uint32_t digits;
  if (!shaped_word(p, s, x, negative) || !simd::digit_word_scalar(x, digits))
    return false;
  out = shaped_value(digits, s, negative);
  return true;
}

// read_shaped of two fields at once: true with both values, false when
// either field is not of its shape (then neither is given). The digits
// of both are checked, combined and divided side by side
// (simd::digit_words2), bit for bit as read_shaped gives them.
inline bool read_shaped2(const char* p0, const number_shape& s0,
                         const char* p1, const number_shape& s1,
                         double out[2]) {
  std::uint64_t x0, x1;
  bool negative[2];
  if (!shaped_word(p0, s0, x0, negative[0]) ||
      !shaped_word(p1, s1, x1, negative[1]))
    return false;
  const double divisor[2] = {s0.divisor, s1.divisor};
  return simd::digit_words2(x0, x1, divisor, negative, out);
}

}  // namespace text_detail
