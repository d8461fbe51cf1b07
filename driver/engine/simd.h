// The input pass's vector code and its scalar twins.
//
// Two kernels carry the input pass: classifying 64 bytes at once (which are
// white space, which are line feeds), from which field and line boundaries
// follow by bit operations, and turning two (or four) words of eight
// digit characters into their values. Each has a vector form, for SSE2
// (part of every x86-64 processor), and a scalar form of its own. The scalar forms
// are always compiled: they serve where SSE2 is missing, and tests check
// the vector forms against them in every build.
//
//   const block_masks m = classify64(p);   // p[0..64) must be readable
//   m.space >> k & 1                       // p[k] is white space
//   m.line_feed >> k & 1                   // p[k] is '\n'
//
//   double v[2];
//   digit_words2(w0, w1, divisor, negative, v);  // false unless all 16
//                                                // bytes are '0'..'9'
//   float f[4];
//   digit_words4(w, divisor, negative, f);       // four words, as singles
#pragma once

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define MTCONV_SSE2 1
#endif

// SSSE3 and AVX2 are used by functions of their own target, picked at run
// time: the build itself asks for no more than SSE2, so that it runs on
// every x86-64 processor.
#if defined(MTCONV_SSE2) && (defined(__GNUC__) || defined(__clang__)) && \
    (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define MTCONV_X86_TARGETS 1
#define MTCONV_TARGET_SSSE3 [[gnu::target("ssse3")]]
#define MTCONV_TARGET_AVX2 [[gnu::target("avx2,bmi")]]
#endif

#include "driver/engine/text.h"
#include "driver/platform/platform.h"

// The helpers of the line loops are inlined into them: called, each
// number costs a call and its results a trip through memory.
#if defined(__GNUC__) || defined(__clang__)
#define MTCONV_INLINE [[gnu::always_inline]] inline
#else
#define MTCONV_INLINE inline
#endif

struct block_masks {
  std::uint64_t space;      // white space of the classic locale, '\n' included
  std::uint64_t line_feed;  // '\n' only
};

namespace simd {

// The vector code a line loop may use, each level with those below it.
// `scalar` has none: there the logger's lines go through the scanner.
enum class level { scalar, sse2, ssse3, avx2 };

// Whether this build and the processor it runs on have `l`.
inline bool has(level l) {
  switch (l) {
    case level::scalar: return true;
#if defined(MTCONV_SSE2)
    case level::sse2: return true;
#endif
#if defined(MTCONV_X86_TARGETS)
    case level::ssse3: return processor_has_ssse3();
    // With BMI1 (and-not, trailing zeros), which the AVX2 loops use and
    // every processor with AVX2 has: asked all the same.
    case level::avx2: return processor_has_avx2_bmi();
#endif
    default: return false;
  }
}

// The highest level that has(), asked of the processor once.
inline level best() {
  static const level l = has(level::avx2)    ? level::avx2
                         : has(level::ssse3) ? level::ssse3
                         : has(level::sse2)  ? level::sse2
                                             : level::scalar;
  return l;
}

inline block_masks classify64_scalar(const char* p) {
  block_masks m{0, 0};
  for (int k = 0; k < 64; ++k) {
    m.space |= static_cast<std::uint64_t>(is_space(p[k])) << k;
    m.line_feed |= static_cast<std::uint64_t>(p[k] == '\n') << k;
  }
  return m;
}

// The value of a little-endian word of eight digit characters (the first
// character in the low byte); false when a byte is not '0'..'9'.
inline bool digit_word_scalar(std::uint64_t x, std::uint32_t& value) {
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
  value = static_cast<std::uint32_t>(x);  // below 10^8
  return true;
}

// The numbers of two words of eight digits: each word's value divided by
// its divisor (a power of ten, so one rounding), negated where asked.
// False, and no values, unless both words are all digits.
inline bool digit_words2_scalar(std::uint64_t x0, std::uint64_t x1,
                                const double divisor[2],
                                const bool negative[2], double out[2]) {
  std::uint32_t v0, v1;
  if (!digit_word_scalar(x0, v0) || !digit_word_scalar(x1, v1)) return false;
  const double a = static_cast<double>(v0) / divisor[0];
  const double b = static_cast<double>(v1) / divisor[1];
  out[0] = negative[0] ? -a : a;
  out[1] = negative[1] ? -b : b;
  return true;
}

// The numbers of four words of eight digits as singles: each word's
// value divided by its divisor (one rounding), rounded to single and
// negated where asked. False, and nothing stored, unless all 32 bytes are
// digits.
inline bool digit_words4_scalar(const std::uint64_t x[4], const double divisor[4],
                                const bool negative[4], float out[4]) {
  std::uint32_t v[4];
  for (int k = 0; k < 4; ++k)
    if (!digit_word_scalar(x[k], v[k])) return false;
  for (int k = 0; k < 4; ++k) {
    const double a = static_cast<double>(v[k]) / divisor[k];
    out[k] = static_cast<float>(negative[k] ? -a : a);
  }
  return true;
}

#ifdef MTCONV_SSE2

// Bit k of the result for byte k of the 16 at p.
inline void classify16_sse2(const char* p, std::uint64_t& space,
                            std::uint64_t& line_feed, int shift) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // \t \n \v \f \r are 9..13: x - 9 is at most 4 (unsigned) exactly for them.
  const __m128i t = _mm_sub_epi8(x, _mm_set1_epi8(9));
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(4)), t);
  const __m128i blank = _mm_cmpeq_epi8(x, _mm_set1_epi8(' '));
  const __m128i lf = _mm_cmpeq_epi8(x, _mm_set1_epi8('\n'));
  space |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(
               _mm_movemask_epi8(_mm_or_si128(control, blank))))
           << shift;
  line_feed |= static_cast<std::uint64_t>(
                   static_cast<std::uint32_t>(_mm_movemask_epi8(lf)))
               << shift;
}

inline block_masks classify64_sse2(const char* p) {
  block_masks m{0, 0};
  for (int k = 0; k < 4; ++k) classify16_sse2(p + 16 * k, m.space, m.line_feed, 16 * k);
  return m;
}

// Both words checked, combined and divided side by side in one register:
// the two signed values in v, false (v untouched) unless all 16 bytes are
// digits. One kernel for the double and the single-precision callers.
inline bool digit_pair_sse2(std::uint64_t x0, std::uint64_t x1,
                            const double divisor[2], bool n0, bool n1,
                            __m128d& v) {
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
  // Below 10^8, so the low 32 bits of each lane are the value: exact in a
  // double, one rounding in the division.
  const __m128d q = _mm_div_pd(
      _mm_cvtepi32_pd(_mm_shuffle_epi32(eight, _MM_SHUFFLE(3, 1, 2, 0))),
      _mm_loadu_pd(divisor));
  // A sign is the top bit: -v for a negative number, as the scalar twin.
  const __m128i signs =
      _mm_set_epi64x(static_cast<long long>(std::uint64_t{n1} << 63),
                     static_cast<long long>(std::uint64_t{n0} << 63));
  v = _mm_xor_pd(q, _mm_castsi128_pd(signs));
  return true;
}

// Four words at once: words 0 and 1 in x01, 2 and 3 in x23, and in
// `signs` bit 31 of each 32-bit lane set for a negative value; the four
// singles in `out`, false (out untouched) unless all 32 bytes are digits.
// `divisor` is 16-byte aligned.
MTCONV_INLINE bool digit_quad_sse2(__m128i x01, __m128i x23, const double* divisor,
                            __m128i signs, __m128& out) {
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i a = _mm_sub_epi8(x01, zero), c = _mm_sub_epi8(x23, zero);
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i top = _mm_max_epu8(_mm_max_epu8(a, c), nine);
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(top, nine)) != 0xFFFF) return false;
  // 16-bit lanes a + 256 b, the earlier digit in the lower byte: times
  // 2561 that is 256 (10 a + b) + a modulo 2^16, so one multiplication
  // and a shift make each pair.
  __m128i pair = _mm_set1_epi16(0x0A01);
#if defined(__GNUC__) || defined(__clang__)
  // Kept a multiplication: compilers would make it four shifts and adds.
  __asm__("" : "+x"(pair));
#endif
  const __m128i hundred = _mm_set1_epi32(0x00010064);
  const __m128i a4 =
      _mm_madd_epi16(_mm_srli_epi16(_mm_mullo_epi16(a, pair), 8), hundred);
  const __m128i c4 =
      _mm_madd_epi16(_mm_srli_epi16(_mm_mullo_epi16(c, pair), 8), hundred);
  // Halves of four digits, at most 9999, fit 16-bit lanes: one more
  // multiply-add joins each word's two.
  const __m128i v =
      _mm_madd_epi16(_mm_packs_epi32(a4, c4), _mm_set1_epi32(0x00012710));
  // Below 10^8, so exact in a double; one rounding in the division and one
  // to single, as the full reader's value is stored. The sign is flipped
  // after: rounding is symmetric.
  const __m128d lo = _mm_div_pd(_mm_cvtepi32_pd(v), _mm_load_pd(divisor));
  const __m128d hi = _mm_div_pd(
      _mm_cvtepi32_pd(_mm_shuffle_epi32(v, _MM_SHUFFLE(3, 2, 3, 2))),
      _mm_load_pd(divisor + 2));
  out = _mm_xor_ps(_mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)),
                   _mm_castsi128_ps(signs));
  return true;
}

// digit_quad_sse2 of words 0 and 1 alone: their singles in the low half
// of `out` (the high half 0).
MTCONV_INLINE bool digit_duo_sse2(__m128i x01, const double* divisor, __m128i signs,
                                  __m128& out) {
  const __m128i a = _mm_sub_epi8(x01, _mm_set1_epi8('0'));
  const __m128i nine = _mm_set1_epi8(9);
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(a, nine), nine)) != 0xFFFF)
    return false;
  __m128i pair = _mm_set1_epi16(0x0A01);
#if defined(__GNUC__) || defined(__clang__)
  __asm__("" : "+x"(pair));
#endif
  const __m128i a4 = _mm_madd_epi16(_mm_srli_epi16(_mm_mullo_epi16(a, pair), 8),
                                    _mm_set1_epi32(0x00010064));
  const __m128i v =
      _mm_madd_epi16(_mm_packs_epi32(a4, a4), _mm_set1_epi32(0x00012710));
  const __m128d q = _mm_div_pd(_mm_cvtepi32_pd(v), _mm_load_pd(divisor));
  out = _mm_xor_ps(_mm_cvtpd_ps(q), _mm_castsi128_ps(signs));
  return true;
}

inline bool digit_words4_sse2(const std::uint64_t x[4], const double divisor[4],
                              const bool negative[4], float out[4]) {
  alignas(16) double d[4] = {divisor[0], divisor[1], divisor[2], divisor[3]};
  const auto sign = [&](int k) {
    return static_cast<int>(negative[k] ? 0x80000000u : 0u);
  };
  __m128 v;
  if (!digit_quad_sse2(
          _mm_set_epi64x(static_cast<long long>(x[1]), static_cast<long long>(x[0])),
          _mm_set_epi64x(static_cast<long long>(x[3]), static_cast<long long>(x[2])),
          d, _mm_set_epi32(sign(3), sign(2), sign(1), sign(0)), v))
    return false;
  _mm_storeu_ps(out, v);
  return true;
}

inline bool digit_words2_sse2(std::uint64_t x0, std::uint64_t x1,
                              const double divisor[2], const bool negative[2],
                              double out[2]) {
  __m128d v;
  if (!digit_pair_sse2(x0, x1, divisor, negative[0], negative[1], v)) return false;
  _mm_storeu_pd(out, v);
  return true;
}

#endif

inline block_masks classify64(const char* p) {
#ifdef MTCONV_SSE2
  return classify64_sse2(p);
#else
  return classify64_scalar(p);
#endif
}

inline bool digit_words2(std::uint64_t x0, std::uint64_t x1,
                         const double divisor[2], const bool negative[2],
                         double out[2]) {
#ifdef MTCONV_SSE2
  return digit_words2_sse2(x0, x1, divisor, negative, out);
#else
  return digit_words2_scalar(x0, x1, divisor, negative, out);
#endif
}

inline bool digit_words4(const std::uint64_t x[4], const double divisor[4],
                         const bool negative[4], float out[4]) {
#ifdef MTCONV_SSE2
  return digit_words4_sse2(x, divisor, negative, out);
#else
  return digit_words4_scalar(x, divisor, negative, out);
#endif
}

}  // namespace simd

using simd::classify64;
