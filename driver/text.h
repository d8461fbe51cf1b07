// Text helpers of the driver: number reading, joining, directory paths.
//
//   str2double("  -12.5e-1xyz")  // -1.25: the leading number, rest ignored
//   str2double("1e")             // 0: an exponent needs a digit
//   str2double("1e999")          // 1.7976931348623157e308, the largest double
//   merges("48.5", "N")          // "48.5 N"
//   slash("/data/lemi")          // "/data/lemi/" (Windows: "\\" is appended)
//
// Numbers read exactly as `std::istringstream >> double` (or float) reads
// them in the classic locale, value for value, but without a stream: the
// input pass reads nine numbers per record and streams would dominate its
// time. Tests compare the two on generated texts.
#pragma once

#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define MTCONV_SSE2 1
#endif

// White space of the classic C locale: blank, \t, \n, \v, \f, \r.
constexpr bool is_space(char c) {
  return c == ' ' || static_cast<unsigned char>(c - '\t') < 5;
}

// The number at the start of `s` (after white space), as a stream reads
// it: 0 when there is none, the largest finite value with the number's
// sign when it is beyond the type's range.
double to_double(std::string_view s);
namespace text_detail {

// 10^0 .. 10^22, each exact in a double.
inline constexpr double pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,
                                   1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17,
                                   1e18, 1e19, 1e20, 1e21, 1e22};

// The common field of a record, a whole text of the form sign? digits
// [. digits] with at most 19 digits ("23466.574"), in one pass; false for
// anything else, which the full reader then takes. The result is the
// same as the full reader's: an exact mantissa (at most 2^53) and power
// of ten, one correctly rounded division (Clinger), which needs each
// operation to round straight to double (no x87 excess precision). With
// Delimited the byte at `end` is readable and not a digit, so the digit
// loops need no end check. Inline: the input pass calls it nine times a
// record.
template <bool Delimited>
inline bool plain_decimal(const char* p, const char* const end, double& out) {
  if (p == end || FLT_EVAL_METHOD != 0) return false;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  std::uint64_t mantissa = 0;  // below 10^19 when it is used; may wrap before
  // Adds the digits from p on; each byte is loaded once.
  const auto take_digits = [&] {
    while (Delimited || p != end) {
      const unsigned d = static_cast<unsigned char>(*p) - unsigned{'0'};
      if (d > 9) break;
      mantissa = mantissa * 10 + d;
      ++p;
    }
  };
  const char* const int_begin = p;
  take_digits();
  std::ptrdiff_t digits = p - int_begin;
  std::ptrdiff_t frac = 0;
  if (p != end && *p == '.') {
    const char* const frac_begin = ++p;
    take_digits();
    frac = p - frac_begin;
    digits += frac;
  }
  if (p != end || digits == 0 || digits > 19 ||
      mantissa > (std::uint64_t{1} << 53))
    return false;
  double v = static_cast<double>(mantissa);
  if (frac > 0) v /= pow10[frac];
  out = negative ? -v : v;
  return true;
}

// The full reader (to_double) of [begin, end).
double read_double(const char* begin, const char* end);

// plain_decimal<true> for the field at p whose end is the first white
// space byte behind it (in the same buffer): the digit loops find it.
inline bool plain_field(const char* p, double& out) {
  if (FLT_EVAL_METHOD != 0) return false;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  std::uint64_t mantissa = 0;  // below 10^19 when it is used; may wrap before
  const auto take_digits = [&] {
    for (;;) {
      const unsigned d = static_cast<unsigned char>(*p) - unsigned{'0'};
      if (d > 9) break;
      mantissa = mantissa * 10 + d;
      ++p;
    }
  };
  const char* const int_begin = p;
  take_digits();
  std::ptrdiff_t digits = p - int_begin;
  std::ptrdiff_t frac = 0;
  if (*p == '.') {
    const char* const frac_begin = ++p;
    take_digits();
    frac = p - frac_begin;
    digits += frac;
  }
  if (!is_space(*p) || digits == 0 || digits > 19 ||
      mantissa > (std::uint64_t{1} << 53))
    return false;
  double v = static_cast<double>(mantissa);
  if (frac > 0) v /= pow10[frac];
  out = negative ? -v : v;
  return true;
}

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

// Where the characters of a number field of a known shape are: a field
// of `size` non-white-space bytes followed by white space, with its '.'
// expected at offset `point` (`size`: no '.'). A logger writes its
// numbers in fixed width, so the shape of an earlier line of the same
// layout nearly always fits, and knowing where the digits are, they are
// read as one word instead of a byte at a time. What depends on the shape
// alone is worked out once, when the layout is first seen.
struct number_shape {
  bool usable = false;       // at most 9 characters besides the point
  bool has_point = false;
  std::uint16_t point = 0;
  std::int16_t point_load = 0, end_load = 0;  // the two 8-byte reads
  unsigned frac_shift = 0;   // half the bits of the fraction digits
  unsigned sign_shift = 0;   // bit offset of the first character in the word
  bool one_char = false;     // a single character: a sign alone is no number
  bool nine = false;         // 9 characters: a sign and 8 digits, no more
  std::uint64_t frac_mask = 0, char_mask = 0;
  double divisor = 1.0;      // 10^fraction digits
};

inline number_shape shape_of(std::size_t size, std::size_t point) {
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
  s.sign_shift = static_cast<unsigned>(8 * (8 - chars));
  s.one_char = chars == 1;
  s.nine = chars == 9;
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
  // the word at all.
  const auto first = static_cast<unsigned char>(*p);
  negative = first == '-';
  if (negative || first == '+') {
    if (s.one_char) return false;
    if (!s.nine) x += static_cast<std::uint64_t>('0' - first) << s.sign_shift;
  } else if (s.nine) {
    return false;
  }
  word = (x & s.char_mask) | (zeros & ~s.char_mask);
  return true;
}

// plain_field for the field at p of shape `s`, whose 8 bytes before it
// are readable: the same value whenever it returns true, false when the
// field has another shape or more than 8 digits.
inline bool read_shaped(const char* p, const number_shape& s, double& out) {
  std::uint64_t x;
  bool negative;
  if (!shaped_word(p, s, x, negative)) return false;
  // A digit byte is 0x30..0x39: its high half is 3, and adding 6 keeps it
  // 3. Adding 6 carries into the next byte only from a byte that fails
  // the first test.
  constexpr std::uint64_t zeros = 0x3030303030303030;
  constexpr std::uint64_t high = 0xF0F0F0F0F0F0F0F0;
  if ((x & high) != zeros || ((x + 0x0606060606060606) & high) != zeros)
    return false;
  // The 8 digits combined pairwise in three multiplications.
  x -= zeros;
  x = x * 10 + (x >> 8);  // 10 a + b in the even bytes
  x = ((x & 0x000000FF000000FF) * (100 + (1000000ull << 32)) +
       ((x >> 16 & 0x000000FF000000FF) * (1 + (10000ull << 32)))) >>
      32;
  // Below 10^8: exact in a double, one rounding in the division (by 1
  // without a point).
  const double v = static_cast<double>(x) / s.divisor;
  out = negative ? -v : v;
  return true;
}

// read_shaped of two fields at once: true with both values, false when
// either field is not of its shape (then neither is given). The digits
// of both are checked and combined side by side in one vector register
// where the processor has SSE2 (every x86-64 does); the values are those
// of read_shaped, bit for bit.
inline bool read_shaped2(const char* p0, const number_shape& s0,
                         const char* p1, const number_shape& s1,
                         double out[2]) {
#ifdef MTCONV_SSE2
  std::uint64_t x0, x1;
  bool n0, n1;
  if (!shaped_word(p0, s0, x0, n0) || !shaped_word(p1, s1, x1, n1))
    return false;
  const __m128i x = _mm_set_epi64x(static_cast<long long>(x1),
                                   static_cast<long long>(x0));
  // Digit values; a byte below '0' wraps to 246 or more.
  const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8('0'));
  const __m128i nine = _mm_set1_epi8(9);
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(d, nine), nine)) != 0xFFFF)
    return false;
  // 16-bit lanes: 10 a + b of each pair of digits (the lower byte is the
  // earlier digit); 32-bit lanes: 100 ab + cd; 64-bit lanes: 10^4 abcd +
  // efgh, the value of the 8 digits.
  const __m128i two = _mm_add_epi16(
      _mm_mullo_epi16(_mm_and_si128(d, _mm_set1_epi16(0x00FF)),
                      _mm_set1_epi16(10)),
      _mm_srli_epi16(d, 8));
  const __m128i four = _mm_madd_epi16(two, _mm_set1_epi32(0x00010064));
  const __m128i eight = _mm_add_epi64(
      _mm_mul_epu32(four, _mm_set1_epi32(10000)), _mm_srli_epi64(four, 32));
  // Below 10^8, so the low 32 bits of each lane are the value.
  const __m128d v = _mm_div_pd(
      _mm_cvtepi32_pd(_mm_shuffle_epi32(eight, _MM_SHUFFLE(3, 1, 2, 0))),
      _mm_set_pd(s1.divisor, s0.divisor));
  // A sign is the top bit: -v for a '-', as read_shaped gives it.
  const __m128i signs =
      _mm_set_epi64x(static_cast<long long>(std::uint64_t{n1} << 63),
                     static_cast<long long>(std::uint64_t{n0} << 63));
  _mm_storeu_pd(out, _mm_xor_pd(v, _mm_castsi128_pd(signs)));
  return true;
#else
  return read_shaped(p0, s0, out[0]) && read_shaped(p1, s1, out[1]);
#endif
}

// read_shaped with the shape worked out on the spot.
inline bool shaped_field(const char* p, std::size_t size, std::size_t point,
                         double& out) {
  return read_shaped(p, shape_of(size, point), out);
}

}  // namespace text_detail

// to_double of the text [begin, end) inside a larger buffer whose byte at
// `end` is readable and is white space: a field of a scanned line. Knowing
// that, the reader needs no end checks.
inline double to_double_delimited(const char* begin, const char* end) {
  double v;
  return text_detail::plain_decimal<true>(begin, end, v)
             ? v
             : text_detail::read_double(begin, end);
}
// to_double of the field that starts at `begin`: the bytes up to the
// first white space, which the buffer must hold behind them. The input
// pass knows where its fields begin; the end comes with the digits.
inline double to_double_field(const char* begin) {
  double v;
  if (text_detail::plain_field(begin, v)) return v;
  const char* end = begin;
  while (!is_space(*end)) ++end;
  return text_detail::read_double(begin, end);
}
float to_float(std::string_view s);

double str2double(std::string s);
float str2flo(std::string s);

// a, one blank, b; nothing trimmed.
std::string merges(std::string a, std::string b);

// `path` ending in the system's directory separator, so that a file name
// can be appended directly. On POSIX "/" is appended unless the text
// already ends in "/"; on Windows "\\" unless it ends in "\\". Nothing
// else of the text is changed.
std::string slash(const char* path);
