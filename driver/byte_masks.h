// Classifying 64 bytes at once: which are white space, which are line feeds.
//
// The input pass finds field and line boundaries from these two masks with
// bit operations (a field starts where a non-space follows a space), so its
// per-byte work is a few vector instructions per 16 bytes instead of a
// branch per byte. SSE2 is part of every x86-64 processor; elsewhere a
// plain loop gives the same masks.
//
//   const block_masks m = classify64(p);   // p[0..64) must be readable
//   m.space >> k & 1                       // p[k] is white space
//   m.line_feed >> k & 1                   // p[k] is '\n'
#pragma once

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define MTCONV_SSE2 1
#endif

#include "driver/text.h"

struct block_masks {
  std::uint64_t space;      // white space of the classic locale, '\n' included
  std::uint64_t line_feed;  // '\n' only
};

#ifdef MTCONV_SSE2

namespace byte_masks_detail {
// Bit k of the result for byte k of the 16 at p.
inline void classify16(const char* p, std::uint64_t& space,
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
}  // namespace byte_masks_detail

inline block_masks classify64(const char* p) {
  block_masks m{0, 0};
  for (int k = 0; k < 4; ++k)
    byte_masks_detail::classify16(p + 16 * k, m.space, m.line_feed, 16 * k);
  return m;
}

#else

inline block_masks classify64(const char* p) {
  block_masks m{0, 0};
  for (int k = 0; k < 64; ++k) {
    m.space |= static_cast<std::uint64_t>(is_space(p[k])) << k;
    m.line_feed |= static_cast<std::uint64_t>(p[k] == '\n') << k;
  }
  return m;
}

#endif
