#include "driver/formats/lemi424/fixed_layout.h"

namespace lemi424 {

#if defined(MTCONV_SSE2)
// The line loops of each level.
//
// The shuffle levels' loops gather each number's digits with byte shuffles,
// for SSSE3 (two numbers a register) and AVX2 (four), and write each
// record straight into the samples' columns. A line is taken
// here when its frame holds (classification, field ends, time; as the
// SSE2 loop takes it) and every number is blanks, at most a '-' behind a
// blank, then digits up to its end, with a digit in front of its point,
// the point in its place and a blank in front of its 8 digit places:
// a '+', a number of no whole digits or a sign in front of 8 digits fail
// here and are read as the SSE2 loop reads them, which decides. Values
// bit for bit the SSE2 loop's: the same integer of the digits, divided
// by the same power of ten, rounded to single, its sign flipped.
struct line_loops {
#if defined(MTCONV_X86_TARGETS)
  using group = fixed_layout::gather_group;
  using constants = fixed_layout::lane_constants;
  using bytes = std::array<unsigned char, 32>;

  MTCONV_TARGET_SSSE3 MTCONV_INLINE static __m128i v128(const bytes& b) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(b.data()));
  }
  MTCONV_TARGET_AVX2 MTCONV_INLINE static __m256i v256(const bytes& b) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(b.data()));
  }

  // The classification's constant vectors, held in registers over a run
  // of lines (read from the layout, each line would load them again: any
  // store of the loop might have changed their bytes). The numbers'
  // constants are read where they lie, each once a line as an operand.
  struct lanes_avx2 {
    __m256i raise;
    const unsigned char* tail;  // the layout's tail_
    // The time text's 32 bytes from the date on: 1 at the clock's last
    // digit, and the bits of the bytes that are no time text.
    __m256i next_second;
    std::uint32_t not_time;
  };
  MTCONV_TARGET_AVX2 MTCONV_INLINE static lanes_avx2 avx2_of(const fixed_layout& f) {
    const std::size_t text = f.clock_ + 8 - f.date_;  // 19: learn fixes the fields
    alignas(32) std::array<unsigned char, 32> second{};
    second[text - 1] = 1;
    return {v256(f.lanes_.raise), f.tail_.data(), v256(second),
            ~static_cast<std::uint32_t>((std::uint64_t{1} << text) - 1)};
  }

  // A run's time text foretold: the date and the clock one second on
  // from the last line, as long as its last digit goes up to '9'; all 0s
  // (no line's: a line holds no control byte) for none. A line of that
  // text is one second on from the last, found in one comparison of its
  // 32 bytes from the date on; any other goes through clock_time, whose
  // foretelling is then taken over.
  struct clock_ahead {
    __m256i text;
    std::int64_t time;
    std::uint64_t lines;  // lines foretold from here on
  };

  // The numbers' groups: `quads` of four, then `rest` numbers (a group
  // of three, or a pair of one or two) in group `last`.
  struct shape {
    std::size_t quads, rest;
    const group* last;
    std::size_t plan;  // the AVX2 loop's: quads, 5 more for joint groups
    explicit shape(const fixed_layout& f)
        : quads(f.numbers_used_ / 4),
          rest(f.numbers_used_ % 4),
          last(&f.groups_[quads]),
          plan(quads + (f.joint_ ? 5 : 0)) {}
  };

  // Where a line's values go: slot k's (fixed_layout::channel_of_slot_)
  // to col[k][at]; the columns of the samples at their next record, or
  // the values of one record in channel order.
  struct targets {
    std::uint32_t* const* col;
    std::size_t at;
  };
  struct slots {
    std::array<std::uint32_t*, max_channels> col{};
    // The values of one record.
    slots(const fixed_layout& f, std::uint32_t* stored) {
      for (std::size_t k = 0; k < f.numbers_used_; ++k) col[k] = stored + f.channel_of_slot_[k];
    }
    // The samples' columns, their slots' as the samples have them now
    // (they move when the samples grow).
    explicit slots(const fixed_layout& f) : channel_(f.channel_of_slot_.data()), n_(f.numbers_used_) {}
    void follow(std::uint32_t* const* columns) {
      if (n_ != 0 && col[0] == columns[channel_[0]]) return;
      for (std::size_t k = 0; k < n_; ++k) col[k] = columns[channel_[k]];
    }
    targets to(std::size_t at = 0) const { return {col.data(), at}; }

   private:
    const std::uint8_t* channel_ = nullptr;
    std::size_t n_ = 0;
  };

  // Lanes 0 .. Lanes - 1 of v to channels k + 1 on.
  template <unsigned Lanes>
  MTCONV_TARGET_SSSE3 MTCONV_INLINE static void put_ssse3(targets o, std::size_t k, __m128 v) {
    const __m128i x = _mm_castps_si128(v);
    o.col[k][o.at] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(x));
    if constexpr (Lanes > 1)
      o.col[k + 1][o.at] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(x, 1)));
    if constexpr (Lanes > 2)
      o.col[k + 2][o.at] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(x, 2)));
    if constexpr (Lanes > 3)
      o.col[k + 3][o.at] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(x, 3)));
  }
  template <unsigned Lanes>
  MTCONV_TARGET_AVX2 MTCONV_INLINE static void put_avx2(targets o, std::size_t k, __m128 v) {
    o.col[k][o.at] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_castps_si128(v)));
    if constexpr (Lanes > 1) o.col[k + 1][o.at] = static_cast<std::uint32_t>(_mm_extract_ps(v, 1));
    if constexpr (Lanes > 2) o.col[k + 2][o.at] = static_cast<std::uint32_t>(_mm_extract_ps(v, 2));
    if constexpr (Lanes > 3) o.col[k + 3][o.at] = static_cast<std::uint32_t>(_mm_extract_ps(v, 3));
  }

  // Numbers of slots 0 and 1 (x0: their 16-byte loads shuffled, a and b)
  // of one half: the digits' values (0 for a blank or a valid sign) into
  // `digits`, the valid signs' bytes into `minus`, and into `bad` any
  // byte of a number this path does not read.
  MTCONV_TARGET_SSSE3 MTCONV_INLINE static void half_ssse3(
      const constants& c, __m128i a, __m128i b, const unsigned char* expect,
      const unsigned char* keep, __m128i& digits, __m128i& minus, __m128i& bad) {
    const __m128i x = _mm_unpacklo_epi64(a, b);
    const __m128i aux = _mm_unpackhi_epi64(a, b);
    const __m128i blank = _mm_cmpeq_epi8(x, v128(c.blank));
    // A sign behind a blank of the same number: the shift brings in 0 at
    // each number's first place.
    minus = _mm_and_si128(_mm_cmpeq_epi8(x, v128(c.minus)), _mm_slli_epi64(blank, 8));
    const __m128i lead = _mm_and_si128(_mm_or_si128(blank, minus),
                                       _mm_load_si128(reinterpret_cast<const __m128i*>(keep)));
    digits = _mm_andnot_si128(lead, _mm_sub_epi8(x, v128(c.zero)));
    bad = _mm_or_si128(
        bad, _mm_or_si128(_mm_subs_epu8(digits, v128(c.nine)),
                          _mm_xor_si128(aux, _mm_load_si128(
                                                 reinterpret_cast<const __m128i*>(expect)))));
  }

  // The 8 digit values of each 64-bit half: its integer in a 32-bit lane
  // (the low two of four).
  MTCONV_TARGET_SSSE3 MTCONV_INLINE static __m128i halves_ssse3(const constants& c,
                                                                __m128i digits) {
    // Pairs (10 a + b), then fours (100 ab + cd); the earlier digit is in
    // the lower byte.
    return _mm_madd_epi16(_mm_maddubs_epi16(digits, v128(c.tens)), v128(c.hundreds));
  }

  MTCONV_TARGET_SSSE3 MTCONV_INLINE static __m128i load_ssse3(const char* p, const group& g,
                                                              std::size_t k) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + g.at[k]));
  }

  // The four numbers of group g; in `bad` (unless 0) a number this path
  // leaves to the SSE2 loop's reading.
  MTCONV_TARGET_SSSE3 MTCONV_INLINE static __m128 group_ssse3(const constants& c,
                                                              const char* p, const group& g,
                                                              __m128i& bad) {
    const auto* sa = reinterpret_cast<const __m128i*>(g.shuffle_a.data());
    const auto* sb = reinterpret_cast<const __m128i*>(g.shuffle_b.data());
    __m128i d01, m01, d23, m23;
    half_ssse3(c, _mm_shuffle_epi8(load_ssse3(p, g, 0), _mm_load_si128(sa)),
               _mm_shuffle_epi8(load_ssse3(p, g, 1), _mm_load_si128(sb)), g.expect.data(),
               g.keep.data(), d01, m01, bad);
    half_ssse3(c, _mm_shuffle_epi8(load_ssse3(p, g, 2), _mm_load_si128(sa + 1)),
               _mm_shuffle_epi8(load_ssse3(p, g, 3), _mm_load_si128(sb + 1)),
               g.expect.data() + 16, g.keep.data() + 16, d23, m23, bad);
    // Halves of four digits, at most 9999, fit 16-bit lanes: one more
    // multiply-add joins each number's two.
    const __m128i v =
        _mm_madd_epi16(_mm_packs_epi32(halves_ssse3(c, d01), halves_ssse3(c, d23)),
                       v128(c.ten_thousands));
    // A valid sign's byte is 255: odd, so its sum shifted to the top is
    // the single's sign bit.
    const __m128i zero = _mm_setzero_si128();
    const __m128i sign = _mm_slli_epi32(
        _mm_madd_epi16(_mm_packs_epi32(_mm_sad_epu8(m01, zero), _mm_sad_epu8(m23, zero)),
                       _mm_set1_epi32(0x00010001)),
        31);
    const __m128d lo = _mm_div_pd(_mm_cvtepi32_pd(v), _mm_load_pd(g.divisor.data()));
    const __m128d hi = _mm_div_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(v, _MM_SHUFFLE(3, 2, 3, 2))),
                                  _mm_load_pd(g.divisor.data() + 2));
    return _mm_xor_ps(_mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)),
                      _mm_castsi128_ps(sign));
  }

  // The loads of slots k0 and k1, each shuffled in its half.
  MTCONV_TARGET_AVX2 MTCONV_INLINE static __m256i pair_avx2(const char* p, const group& g,
                                                            std::size_t k0, std::size_t k1,
                                                            const unsigned char* shuffle) {
    const __m256i x = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + g.at[k0]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + g.at[k1])), 1);
    return _mm256_shuffle_epi8(x, _mm256_load_si256(reinterpret_cast<const __m256i*>(shuffle)));
  }

  // The numbers of slots 0 and 1 of group g alone, in the low half: a
  // last group of one or two numbers, for either level.
  MTCONV_TARGET_SSSE3 MTCONV_INLINE static __m128 pair_ssse3(const constants& c, const char* p,
                                                             const group& g, __m128i& bad) {
    __m128i d01, m01;
    half_ssse3(c, _mm_shuffle_epi8(load_ssse3(p, g, 0),
                                _mm_load_si128(reinterpret_cast<const __m128i*>(g.shuffle_a.data()))),
               _mm_shuffle_epi8(load_ssse3(p, g, 1),
                                _mm_load_si128(reinterpret_cast<const __m128i*>(g.shuffle_b.data()))),
               g.expect.data(), g.keep.data(), d01, m01, bad);
    const __m128i h = halves_ssse3(c, d01);
    const __m128i v = _mm_madd_epi16(_mm_packs_epi32(h, h), v128(c.ten_thousands));
    const __m128i sign = _mm_slli_epi32(
        _mm_shuffle_epi32(_mm_sad_epu8(m01, _mm_setzero_si128()), _MM_SHUFFLE(3, 1, 2, 0)), 31);
    const __m128d q = _mm_div_pd(_mm_cvtepi32_pd(v), _mm_load_pd(g.divisor.data()));
    return _mm_xor_ps(_mm_cvtpd_ps(q), _mm_castsi128_ps(sign));
  }

  // The loads of a joint group's pairs: slots 0 and 2 from one 32 bytes,
  // 1 and 3 from another.
  MTCONV_TARGET_AVX2 MTCONV_INLINE static __m256i joint_avx2(const char* p, const group& g,
                                                             std::size_t k,
                                                             const unsigned char* shuffle) {
    return _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + g.at[k])),
                               _mm256_load_si256(reinterpret_cast<const __m256i*>(shuffle)));
  }

  // The numbers of group g's four slots, their loads shuffled in a (slots
  // 0 and 2) and b (1 and 3).
  MTCONV_TARGET_AVX2 MTCONV_INLINE static __m128 group_avx2(const constants& c, const group& g,
                                                            __m256i a, __m256i b, __m256i& bad) {
    // Each 128-bit half: two numbers' digit places, then their point and
    // blank places.
    const __m256i x = _mm256_unpacklo_epi64(a, b);
    const __m256i aux = _mm256_unpackhi_epi64(a, b);
    const __m256i blank = _mm256_cmpeq_epi8(x, v256(c.blank));
    const __m256i minus =
        _mm256_and_si256(_mm256_cmpeq_epi8(x, v256(c.minus)), _mm256_slli_epi64(blank, 8));
    const __m256i lead = _mm256_and_si256(
        _mm256_or_si256(blank, minus),
        _mm256_load_si256(reinterpret_cast<const __m256i*>(g.keep.data())));
    const __m256i digits = _mm256_andnot_si256(lead, _mm256_sub_epi8(x, v256(c.zero)));
    bad = _mm256_or_si256(
        bad, _mm256_or_si256(
                 _mm256_subs_epu8(digits, v256(c.nine)),
                 _mm256_xor_si256(aux, _mm256_load_si256(
                                           reinterpret_cast<const __m256i*>(g.expect.data())))));
    const __m256i fours = _mm256_madd_epi16(_mm256_maddubs_epi16(digits, v256(c.tens)), v256(c.hundreds));
    // Each half's two numbers and their signs' sums in one multiply-add:
    // [n0 n1 s0 s1 | n2 n3 s2 s3].
    const __m256i joined = _mm256_madd_epi16(
        _mm256_packs_epi32(fours, _mm256_sad_epu8(minus, _mm256_setzero_si256())), v256(c.joined));
    const __m256i lined = _mm256_permute4x64_epi64(joined, _MM_SHUFFLE(3, 1, 2, 0));
    const __m256d q = _mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(lined)),
                                    _mm256_load_pd(g.divisor.data()));
    const __m128i sign = _mm_slli_epi32(_mm256_extracti128_si256(lined, 1), 31);
    return _mm_xor_ps(_mm256_cvtpd_ps(q), _mm_castsi128_ps(sign));
  }

  // The numbers of the line at p into o, four a group (three and a slot
  // of no use in a last group of three), a last one or two as a pair;
  // false when one is left to the SSE2 loop's reading (o then holds
  // values of no use). The groups are unrolled, each at its known place:
  // a loop over them costs its count and the places' arithmetic.
  template <std::size_t G>
  MTCONV_TARGET_SSSE3 MTCONV_INLINE static void quad_ssse3(const fixed_layout& f,
                                                           const constants& c, const char* p,
                                                           targets o, __m128i& bad) {
    put_ssse3<4>(o, 4 * G, group_ssse3(c, p, f.groups_[G], bad));
  }
  MTCONV_TARGET_SSSE3 MTCONV_INLINE static bool numbers_ssse3(const fixed_layout& f,
                                                              const constants& c,
                                                              const shape& s, const char* p,
                                                              targets o) {
    __m128i bad = _mm_setzero_si128();
    switch (s.quads) {
      case 4: quad_ssse3<3>(f, c, p, o, bad); [[fallthrough]];
      case 3: quad_ssse3<2>(f, c, p, o, bad); [[fallthrough]];
      case 2: quad_ssse3<1>(f, c, p, o, bad); [[fallthrough]];
      case 1: quad_ssse3<0>(f, c, p, o, bad); [[fallthrough]];
      default: break;
    }
    const std::size_t k = 4 * s.quads;
    // The rest by its count, as numbers_avx2 takes it.
    if (s.rest == 1) {
      put_ssse3<1>(o, k, pair_ssse3(c, p, *s.last, bad));
    } else if (s.rest == 3) {
      put_ssse3<3>(o, k, group_ssse3(c, p, *s.last, bad));
    } else if (s.rest == 2) {
      put_ssse3<2>(o, k, pair_ssse3(c, p, *s.last, bad));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) == 0xFFFF;
  }
  MTCONV_TARGET_AVX2 MTCONV_INLINE static __m128 group_avx2(const constants& c, const char* p,
                                                            const group& g, __m256i& bad) {
    return group_avx2(c, g, pair_avx2(p, g, 0, 2, g.shuffle_a.data()),
                      pair_avx2(p, g, 1, 3, g.shuffle_b.data()), bad);
  }
  template <std::size_t G>
  MTCONV_TARGET_AVX2 MTCONV_INLINE static void quad_avx2(const fixed_layout& f, const char* p,
                                                         targets o, __m256i& bad) {
    put_avx2<4>(o, 4 * G, group_avx2(f.lanes_, p, f.groups_[G], bad));
  }
  template <std::size_t G>
  MTCONV_TARGET_AVX2 MTCONV_INLINE static void joint_quad_avx2(const fixed_layout& f,
                                                               const char* p, targets o,
                                                               __m256i& bad) {
    const group& g = f.groups_[G];
    put_avx2<4>(o, 4 * G,
                group_avx2(f.lanes_, g, joint_avx2(p, g, 0, g.shuffle_a.data()),
                           joint_avx2(p, g, 1, g.shuffle_b.data()), bad));
  }
  MTCONV_TARGET_AVX2 MTCONV_INLINE static bool numbers_avx2(const fixed_layout& f,
                                                            const shape& s, const char* p,
                                                            targets o) {
    __m256i bad = _mm256_setzero_si256();
    __m128i pair_bad = _mm_setzero_si128();
    switch (s.plan) {
      case 4: quad_avx2<3>(f, p, o, bad); [[fallthrough]];
      case 3: quad_avx2<2>(f, p, o, bad); [[fallthrough]];
      case 2: quad_avx2<1>(f, p, o, bad); [[fallthrough]];
      case 1: quad_avx2<0>(f, p, o, bad); break;
      case 5 + 4: joint_quad_avx2<3>(f, p, o, bad); [[fallthrough]];
      case 5 + 3: joint_quad_avx2<2>(f, p, o, bad); [[fallthrough]];
      case 5 + 2: joint_quad_avx2<1>(f, p, o, bad); [[fallthrough]];
      case 5 + 1: joint_quad_avx2<0>(f, p, o, bad); break;
      default: break;
    }
    const std::size_t k = 4 * s.quads;
    // The rest by its count, the converter's channels' first: their odd
    // counts leave one or three.
    if (s.rest == 1) {
      put_avx2<1>(o, k, pair_ssse3(f.lanes_, p, *s.last, pair_bad));
    } else if (s.rest == 3) {
      put_avx2<3>(o, k, group_avx2(f.lanes_, p, *s.last, bad));
    } else if (s.rest == 2) {
      put_avx2<2>(o, k, pair_ssse3(f.lanes_, p, *s.last, pair_bad));
    }
    return _mm256_testz_si256(bad, bad) && _mm_testz_si128(pair_bad, pair_bad);
  }

  // fixed_layout::classify in 32-byte blocks, into words of the bytes
  // that are no white space (`marks`, held in registers: no masks are
  // stored for a line the shuffles read); a line of an odd count of chunks
  // has its first block overlap the second by a chunk.
  template <unsigned Chunks>
  MTCONV_TARGET_AVX2 MTCONV_INLINE static bool classify_avx2(const fixed_layout& f,
                                                             const lanes_avx2& c, const char* p,
                                                             std::uint64_t* marks) {
    constexpr unsigned words_used = (Chunks + 3) / 4;
    __m256i least = _mm256_set1_epi8(-1);
    constexpr unsigned first = Chunks % 2 == 0 ? 0 : 16;
    if constexpr (first != 0) block_avx2<0, 16 * Chunks>(c, p, marks, least);
    blocks_avx2<first, Chunks>(c, p, marks, least,
                               std::make_integer_sequence<unsigned, Chunks / 2>());
    marks[words_used - 1] &= f.last_keep_;
    // No byte raised below the raised blank (0x7F): each raised by one
    // more has its top bit set.
    return _mm256_movemask_epi8(_mm256_adds_epu8(least, _mm256_set1_epi8(1))) == -1;
  }

  template <unsigned First, unsigned Chunks, unsigned... B>
  MTCONV_TARGET_AVX2 MTCONV_INLINE static void blocks_avx2(const lanes_avx2& c, const char* p,
                                                           std::uint64_t* marks, __m256i& least,
                                                           std::integer_sequence<unsigned, B...>) {
    (block_avx2<First + 32 * B, 16 * Chunks>(c, p, marks, least), ...);
  }

  // The 32 bytes at `At` of a line of `End` bytes of chunks: the last
  // block has the tail raised.
  template <unsigned At, unsigned End>
  MTCONV_TARGET_AVX2 MTCONV_INLINE static void block_avx2(const lanes_avx2& c, const char* p,
                                                          std::uint64_t* marks, __m256i& least) {
    __m256i x =
        _mm256_adds_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + At)), c.raise);
    const auto m = static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(x)));
    marks[At / 64] |= m << (At % 64);
    if constexpr (At % 64 > 32) marks[At / 64 + 1] |= m >> (64 - At % 64);
    if constexpr (At + 32 == End) x = _mm256_or_si256(x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.tail)));
    least = _mm256_min_epu8(least, x);
  }

  // The line's frame, as fixed_layout::frame checks it, from the words of
  // its bytes that are no white space: its field ends (such a byte with
  // white space behind it) and the time fields' blanks the learnt line's,
  // and its time. False when the line must go through the scanner.
  template <unsigned Chunks>
  MTCONV_TARGET_SSSE3 MTCONV_INLINE static bool frame_ssse3(fixed_layout& f, const char* p,
                                                            std::int64_t& time,
                                                            std::uint64_t* space) {
    return f.frame<Chunks>(p, time, space);
  }
  MTCONV_TARGET_AVX2 MTCONV_INLINE static bool time_avx2(fixed_layout& f, const lanes_avx2& c,
                                                         const char* p, std::int64_t& time,
                                                         clock_ahead& a) {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + f.date_));
    const auto same = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(text, a.text)));
    if ((same | c.not_time) == ~std::uint32_t{0}) [[likely]] {
      time = a.time;
      a.time += DT::usec_per_second;
      a.text = _mm256_add_epi8(a.text, c.next_second);
      if (--a.lines == 0) a.text = _mm256_setzero_si256();
      return true;
    }
    if (!f.clock_time(p, time)) return false;
    if (f.next_clock_ != 0) {
      a.text = _mm256_add_epi8(text, c.next_second);
      a.time = f.next_time_;
      a.lines = f.seconds_foretold_;
    } else {
      a.text = _mm256_setzero_si256();
    }
    return true;
  }

  template <unsigned Chunks>
  MTCONV_TARGET_AVX2 MTCONV_INLINE static bool frame_avx2(fixed_layout& f, const lanes_avx2& c,
                                                          const char* p, std::int64_t& time,
                                                          clock_ahead& a) {
    constexpr unsigned words_used = (Chunks + 3) / 4;
    std::uint64_t marks[words_used] = {};
    if (!classify_avx2<Chunks>(f, c, p, marks)) return false;
    std::uint64_t differ = 0;
    for (unsigned w = 0; w < words_used; ++w) {
      // Whether the next byte is a field byte. The last word's top byte is
      // the line end or behind it, never a field end: it counts as one
      // with a field byte behind.
      const std::uint64_t next =
          marks[w] >> 1 | (w + 1 < words_used ? marks[w + 1] << 63 : std::uint64_t{1} << 63);
      differ |= (marks[w] & ~next) ^ f.ends_[w];
    }
    differ |= (marks[0] & f.time_region_) ^ f.time_marks_;
    return differ == 0 && time_avx2(f, c, p, time, a);
  }
  // The masks fixed_layout::numbers reads, for a line the shuffles left.
  template <unsigned Chunks>
  static void masks_sse2(const fixed_layout& f, const char* p, std::uint64_t* space) {
    f.classify<Chunks>(p, space);
  }

#endif

  // take() and take_run() of each level for lines of `Chunks` chunks:
  // the SSE2 loop's are fixed_layout's own.
  template <unsigned Chunks>
  static bool take_sse2(fixed_layout& f, const char* p, std::int64_t& time,
                        std::uint32_t* stored) {
    return f.take_one<Chunks>(p, time, stored);
  }
  template <unsigned Chunks>
  static std::size_t run_sse2(fixed_layout& f, const char* p, const char* end,
                              file_samples& samples) {
    return f.run_chunks<Chunks>(p, end, samples);
  }

#if defined(MTCONV_X86_TARGETS)
  template <unsigned Chunks>
  MTCONV_TARGET_SSSE3 static bool take_ssse3(fixed_layout& f, const char* p,
                                             std::int64_t& time, std::uint32_t* stored) {
    std::uint64_t space[fixed_layout::words + 1];
    space[0] = 0;
    if (!frame_ssse3<Chunks>(f, p, time, space)) return false;
    return numbers_ssse3(f, f.lanes_, shape(f), p, slots(f, stored).to()) ||
           f.numbers(p, reinterpret_cast<const unsigned char*>(space), stored);
  }
  template <unsigned Chunks>
  MTCONV_TARGET_AVX2 static bool take_avx2(fixed_layout& f, const char* p, std::int64_t& time,
                                           std::uint32_t* stored) {
    const lanes_avx2 c = avx2_of(f);
    clock_ahead none{};
    if (!frame_avx2<Chunks>(f, c, p, time, none)) return false;
    if (numbers_avx2(f, shape(f), p, slots(f, stored).to())) return true;
    std::uint64_t space[fixed_layout::words + 1];
    space[0] = 0;
    masks_sse2<Chunks>(f, p, space);
    return f.numbers(p, reinterpret_cast<const unsigned char*>(space), stored);
  }

  // The shuffle levels' runs: each record's values straight into the
  // samples' columns while it is one second on in reserved room (and the
  // samples keep just the numbers' channels), else into a record's slots
  // for push_back_read. The two levels' loops differ in their calls
  // alone, each made for its own target.
  struct run_state {
    bool direct;
    std::uint32_t stored[max_channels] = {};
    slots own, columns;
    std::uint64_t space[fixed_layout::words + 1] = {};  // space[0] stays 0
    run_state(const fixed_layout& f, const file_samples& samples)
        : direct(samples.channels() == static_cast<int>(f.numbers_used_)),
          own(f, stored),
          columns(f) {}
    file_samples::next_records next(const file_samples& samples) {
      file_samples::next_records n = samples.next();
      if (!direct) n.until = 0;
      columns.follow(n.columns);
      return n;
    }
    // The record of time t in `stored`, through push_back_read.
    void push(file_samples& samples, file_samples::next_records& w, std::int64_t t) {
      samples.close(w);
      samples.push_back_read(t, stored);
      w = next(samples);
    }
    const unsigned char* masks() const { return reinterpret_cast<const unsigned char*>(space); }
  };
  // Whether a whole line of the learnt length and end is at q; copied out
  // of the layout, which the loop's stores might change as far as the
  // compiler knows.
  struct line_ends {
    std::size_t length;
    bool cr;
    const char* last;  // the last place a line fits
    bool at(const char* q) const {
      return q <= last && q[length - 1] == '\n' && (!cr || q[length - 2] == '\r');
    }
  };

  template <unsigned Chunks>
  MTCONV_TARGET_SSSE3 static std::size_t run_ssse3(fixed_layout& f, const char* p,
                                                   const char* end, file_samples& samples) {
    if (static_cast<std::size_t>(end - p) < f.length_) return 0;
    const shape s(f);
    const line_ends e{f.length_, f.cr_, end - f.length_};
    run_state r(f, samples);
    file_samples::next_records w = r.next(samples);
    const char* q = p;
    for (std::int64_t t; e.at(q); q += e.length) {
      if (!frame_ssse3<Chunks>(f, q, t, r.space)) break;
      if (w.takes(t)) {
        if (numbers_ssse3(f, f.lanes_, s, q, r.columns.to(w.at))) {
          w.took();
          continue;
        }
      } else if (numbers_ssse3(f, f.lanes_, s, q, r.own.to())) {
        r.push(samples, w, t);
        continue;
      }
      if (!f.numbers(q, r.masks(), r.stored)) break;
      r.push(samples, w, t);
    }
    samples.close(w);
    return static_cast<std::size_t>(q - p);
  }
  template <unsigned Chunks>
  MTCONV_TARGET_AVX2 static std::size_t run_avx2(fixed_layout& f, const char* p,
                                                 const char* end, file_samples& samples) {
    if (static_cast<std::size_t>(end - p) < f.length_) return 0;
    const lanes_avx2 c = avx2_of(f);
    const shape s(f);
    const line_ends e{f.length_, f.cr_, end - f.length_};
    run_state r(f, samples);
    file_samples::next_records w = r.next(samples);
    clock_ahead a{};
    const char* q = p;
    for (std::int64_t t; e.at(q); q += e.length) {
      if (!frame_avx2<Chunks>(f, c, q, t, a)) break;
      if (w.takes(t)) {
        if (numbers_avx2(f, s, q, r.columns.to(w.at))) {
          w.took();
          continue;
        }
      } else if (numbers_avx2(f, s, q, r.own.to())) {
        r.push(samples, w, t);
        continue;
      }
      masks_sse2<Chunks>(f, q, r.space);
      if (!f.numbers(q, r.masks(), r.stored)) break;
      r.push(samples, w, t);
    }
    samples.close(w);
    return static_cast<std::size_t>(q - p);
  }

  // The taker and the runner of level l (one that has its loops: SSE2 or
  // a shuffle level) for lines of `chunks` chunks.
  template <std::size_t... C>
  static void pick(simd::level l, std::size_t chunks, fixed_layout::chunk_taker& take,
                   fixed_layout::chunk_runner& run, std::index_sequence<C...>) {
    constexpr std::size_t least = fixed_layout::least_chunks;
    static constexpr fixed_layout::chunk_taker takers[][sizeof...(C)] = {
        {&take_sse2<C + least>...}, {&take_ssse3<C + least>...}, {&take_avx2<C + least>...}};
    static constexpr fixed_layout::chunk_runner runners[][sizeof...(C)] = {
        {&run_sse2<C + least>...}, {&run_ssse3<C + least>...}, {&run_avx2<C + least>...}};
    const std::size_t row = l == simd::level::avx2 ? 2 : l == simd::level::ssse3 ? 1 : 0;
    take = takers[row][chunks - least];
    run = runners[row][chunks - least];
  }
#else
  template <std::size_t... C>
  static void pick(simd::level, std::size_t chunks, fixed_layout::chunk_taker& take,
                   fixed_layout::chunk_runner& run, std::index_sequence<C...>) {
    constexpr std::size_t least = fixed_layout::least_chunks;
    static constexpr fixed_layout::chunk_taker takers[] = {&take_sse2<C + least>...};
    static constexpr fixed_layout::chunk_runner runners[] = {&run_sse2<C + least>...};
    take = takers[chunks - least];
    run = runners[chunks - least];
  }
#endif
};
#endif

#if defined(MTCONV_SSE2)
bool fixed_layout::gather_number(gather_group& g, std::size_t slot, const field_end& f,
                                 std::size_t base) {
  const std::size_t e = f.end, sep = f.sep, d = f.point;
  unsigned char* shuffle = (slot % 2 == 0 ? g.shuffle_a.data() : g.shuffle_b.data()) +
                           16 * (slot / 2);
  // The digit places from the last on, the point skipped; place 8 is the
  // one in front of the 8 digits.
  std::size_t place[9];
  for (std::size_t i = 0, at = e - 1; i < 9; ++i, --at) {
    if (d != 0 && at == e - 1 - d) --at;  // the point
    place[i] = at;
  }
  // Every place the shuffle reads must lie in the 16 bytes from base.
  const auto in_load = [&](std::size_t at) { return at >= base && at - base < 16; };
  for (std::size_t i = 0; i < 8; ++i) {
    // A place in front of the field's blank reads the blank.
    const std::size_t at = place[i] > sep ? place[i] : sep;
    if (!in_load(at)) return false;
    shuffle[7 - i] = static_cast<unsigned char>(at - base);
  }
  unsigned char* expect = g.expect.data() + 8 * slot;
  for (std::size_t k = 8; k < 16; ++k) shuffle[k] = 0x80;
  for (std::size_t k = 0; k < 8; ++k) expect[k] = 0;
  if (d != 0) {
    if (!in_load(e - 1 - d)) return false;
    shuffle[8] = static_cast<unsigned char>(e - 1 - d - base);
    expect[0] = '.';
  }
  if (place[8] > sep) {
    if (!in_load(place[8])) return false;
    shuffle[9] = static_cast<unsigned char>(place[8] - base);
    expect[1] = ' ';
  }
  unsigned char* keep = g.keep.data() + 8 * slot;
  for (std::size_t k = 0; k < 8; ++k) keep[k] = 0xFF;
  keep[7 - d] = 0;
  g.divisor[slot] = text_detail::pow10[d];
  g.at[slot] = base;
  return true;
}

bool fixed_layout::gather_numbers(std::span<const field_end> f, bool joint) {
  const std::size_t n = f.size();
  // Each load of a number alone ends at its field end, and so lies in the
  // line and reaches back to the field's blank when the field is shorter
  // than its 8 digit places.
  const auto alone = [&](std::size_t j, std::size_t slot) {
    return f[j].end >= 16 &&
           gather_number(groups_[slot / 4], slot % 4, f[j], f[j].end - 16);
  };
  // Joint: the numbers in the order of their fields, each two neighbours
  // whose second lies in the 16 bytes behind the first's end a pair read
  // in one 32-byte load, two pairs a group (slots 0 and 2, 1 and 3); the
  // rest, at most three, alone in the last group.
  std::array<std::size_t, max_channels> order{};
  for (std::size_t j = 0; j < n; ++j) order[j] = j;
  std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n),
            [&](std::size_t a, std::size_t b) { return f[a].end < f[b].end; });
  std::array<std::size_t, max_channels> pairs{}, rest{};
  std::size_t paired = 0, left = 0;
  for (std::size_t i = 0; i < n; ++i) {
    gather_group scratch;
    if (i + 1 < n && gather_number(scratch, 0, f[order[i + 1]], f[order[i]].end)) {
      pairs[paired++] = order[i];
      pairs[paired++] = order[++i];
    } else {
      rest[left++] = order[i];
    }
  }
  const std::size_t quads = paired / 4;
  for (std::size_t i = 4 * quads; i < paired; ++i) rest[left++] = pairs[i];
  joint_ = joint && left < 4 && quads > 0;
  if (joint_) {
    for (std::size_t g = 0; g < quads; ++g)
      for (std::size_t k = 0; k < 2; ++k) {
        const std::size_t x = pairs[4 * g + 2 * k], y = pairs[4 * g + 2 * k + 1];
        if (!alone(x, 4 * g + k) ||
            !gather_number(groups_[g], k + 2, f[y], f[x].end))
          return false;
        channel_of_slot_[4 * g + k] = static_cast<std::uint8_t>(x);
        channel_of_slot_[4 * g + k + 2] = static_cast<std::uint8_t>(y);
      }
    for (std::size_t i = 0; i < left; ++i) {
      if (!alone(rest[i], 4 * quads + i)) return false;
      channel_of_slot_[4 * quads + i] = static_cast<std::uint8_t>(rest[i]);
    }
  } else {
    for (std::size_t j = 0; j < n; ++j) {
      if (!alone(j, j)) return false;
      channel_of_slot_[j] = static_cast<std::uint8_t>(j);
    }
  }
  // The slots of the last group that no number fills repeat its first
  // number: their values go to no channel.
  for (std::size_t j = n; j % 4 != 0; ++j) copy_slot(groups_[j / 4], j % 4, 0);
  return true;
}

void fixed_layout::copy_slot(gather_group& g, std::size_t to, std::size_t from) {
  const auto half = [](std::array<unsigned char, 32>& a, std::array<unsigned char, 32>& b,
                       std::size_t slot) {
    return (slot % 2 == 0 ? a.data() : b.data()) + 16 * (slot / 2);
  };
  std::memcpy(half(g.shuffle_a, g.shuffle_b, to), half(g.shuffle_a, g.shuffle_b, from), 16);
  std::memcpy(g.expect.data() + 8 * to, g.expect.data() + 8 * from, 8);
  std::memcpy(g.keep.data() + 8 * to, g.keep.data() + 8 * from, 8);
  g.divisor[to] = g.divisor[from];
  g.at[to] = g.at[from];
}
#endif

bool fixed_layout::learn(const char* p, std::size_t length,
                         std::span<const std::size_t> fields) {
  length_ = 0;
#if defined(MTCONV_SSE2)
  if constexpr (std::endian::native != std::endian::little) return false;
  if (level() == simd::level::scalar) return false;
  bool gather = level() >= simd::level::ssse3;  // until a number does not suit
  if (length < 2 * record_fields || length > max_length ||
      fields.size() > max_channels || p[length - 1] != '\n')
    return false;
  const bool cr = p[length - 2] == '\r';
  const std::size_t text = length - 1 - (cr ? 1 : 0);  // bytes before the end
  std::array<std::uint64_t, words> space{};
  for (std::size_t k = 0; k < length; ++k) {
    const auto c = static_cast<unsigned char>(p[k]);
    if (c < 0x20 && k < text) return false;  // a control byte
    if (c <= 0x20) space[k / 64] |= std::uint64_t{1} << (k % 64);
  }
  // Field ends: the last byte of each run of non-space bytes.
  std::array<std::uint16_t, record_fields> end{};
  std::size_t fields_seen = 0;
  for (std::size_t k = 0; k + 1 < length; ++k)
    if (!is_space_bit(space, k) && is_space_bit(space, k + 1)) {
      if (fields_seen == record_fields) return false;
      end[fields_seen++] = static_cast<std::uint16_t>(k + 1);
    }
  if (fields_seen != record_fields) return false;
  // The time: 4-2-2-2-2-2 digits, one blank between, in the first word.
  std::array<std::uint16_t, first_value> begin{};
  for (std::size_t f = 0; f < first_value; ++f) {
    const std::size_t size = f == 0 ? 4 : 2;
    if (end[f] < size) return false;
    begin[f] = static_cast<std::uint16_t>(end[f] - size);
    if (f == 0 ? begin[0] != 0 && !is_space_bit(space, begin[0] - 1u)
               : begin[f] != end[f - 1] + 1u)
      return false;
    for (std::size_t k = begin[f]; k < end[f]; ++k)
      if (p[k] < '0' || p[k] > '9') return false;
  }
  if (end[first_value - 1] >= 64 || begin[0] + 16u > length) return false;
  date_ = begin[0];
  date_span_ = static_cast<std::uint16_t>(end[2] - begin[0]);
  clock_ = begin[3];
  time_region_ = (std::uint64_t{2} << end[first_value - 1]) - 1;
  time_space_ = space[0] & time_region_;
  time_marks_ = time_region_ & ~time_space_;
  if (date_span_ > 16 || clock_ + 8u > length) return false;
  date_mask_ = date_span_ >= 16 ? ~std::uint64_t{0}
                                : ~std::uint64_t{0} >> (8 * (16 - date_span_));
  std::array<field_end, max_channels> places{};
  for (std::size_t j = 0; j < fields.size(); ++j) {
    const std::size_t f = fields[j];
    if (f < first_value || f >= record_fields) return false;
    number& n = numbers_[j];
    const std::size_t e = end[f], sep = end[f - 1];
    const std::string_view field(p + sep, e - sep);
    const std::size_t dot = field.find('.');
    const std::size_t d = dot == std::string_view::npos ? 0 : field.size() - dot - 1;
    if (dot != std::string_view::npos && (d < 1 || d > 7)) return false;
    const std::size_t point = d == 0 ? e : e - d - 1;
    if (point < 8 || e < 8) return false;  // its words lie in the line
    // The mask word whose top byte holds the field's last byte: its
    // beginning is behind the last blank of that word below it, and the
    // blank in front of the field must be among those bits.
    const long window = 8 * ((static_cast<long>(e) + 7) / 8) - 64;
    if (static_cast<long>(sep) < window) return false;
    n.window = static_cast<std::size_t>((window + 64) / 8);
    n.below = (std::uint64_t{1} << (static_cast<long>(e) - 1 - window)) - 1;
    n.first = static_cast<std::size_t>(window + 1);
    n.count = static_cast<std::size_t>(static_cast<long>(point + d) - (window + 1) - 1);
    n.whole = point + d - 8;
    n.last = e - 8;
    n.fraction = text_detail::top_bytes[d];
    // The point is the byte of the whole part's word behind its digits;
    // a number without one needs no check.
    n.point_mask = d == 0 ? 0 : std::uint64_t{0xFF} << (8 * (8 - d));
    n.point_byte = d == 0 ? 0 : std::uint64_t{'.'} << (8 * (8 - d));
    divisor_[j] = text_detail::pow10[d];
    places[j] = {e, sep, d};
  }
  for (std::size_t j = fields.size(); j < max_channels; ++j) divisor_[j] = 1.0;
  numbers_used_ = fields.size();
  // The AVX2 loop reads the numbers of a group in two pairs of a load
  // each where every group's pairs lie close enough.
  if (gather &&
      !gather_numbers(std::span(places).first(fields.size()), level() == simd::level::avx2))
    gather = false;
  const std::size_t chunks = (length + 15) / 16;
  line_loops::pick(gather ? level() : simd::level::sse2, chunks, take_, run_,
                   std::make_index_sequence<chunk_counts>());
  for (std::size_t w = 0; w < words; ++w) ends_[w] = 0;
  for (std::size_t f = 0; f < record_fields; ++f) {
    const std::size_t last = end[f] - 1u;
    ends_[last / 64] |= std::uint64_t{1} << (last % 64);
  }
  last_keep_ = length % 64 == 0 ? ~std::uint64_t{0}
                                : (std::uint64_t{1} << (length % 64)) - 1;
  // The bytes from the line end on of the last two chunks count as no
  // control byte.
  for (std::size_t k = 0; k < 32; ++k) {
    const long at = static_cast<long>(16 * chunks) - 32 + static_cast<long>(k);
    tail_[k] = at >= static_cast<long>(text) ? 0xFF : 0;
  }
  cr_ = cr;
  date_lo_ = 0;
  next_clock_ = 0;
  length_ = length;
  return true;
#else
  (void)p;
  (void)length;
  (void)fields;
  return false;
#endif
}

}  // namespace lemi424
