// The logger's fixed layout: a record line taken in one pass when it has
// the field ends of the last record line the scanner took.
//
//   fixed_layout f;
//   f.learn(p, length, fields);          // a record line the scanner took
//   std::int64_t t;
//   std::uint32_t stored[max_channels];
//   f.take(q, end, t, stored);           // the next line's length, or 0
//   f.take_run(q, end, samples);         // the bytes of the lines taken
//                                        // one after another, 0 for none
//
// A LEMI-424 logger right-aligns its columns at fixed places, so the
// field ends of its lines repeat for a whole file while a number's
// leading blanks and sign come and go. A line is taken here when, on
// one classification of its bytes, it has the same length, no control
// byte but its line end, and the same field ends as the learnt line;
// the time fields then stand where they stood, and each number is read
// from its known end and point. Anything else (another layout, a field
// that is no plain number of at most 8 digits, a date that is not plain)
// gives 0 and goes through the scanner, whose results these are, value
// for value: tests and a fuzz check compare the two on mutated lines.
//
// A run of lines is taken in one call, the loop specialised for the
// line's count of 16-byte chunks; four numbers at a time share one
// vector check and conversion of their digits (simd::digit_quad_sse2).
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#include "driver/engine/format.h"
#include "driver/formats/lemi424/lemi424.h"
#include "driver/formats/lemi424/record_time.h"
#include "driver/engine/samples.h"
#include "driver/engine/shaped_number.h"
#include "driver/engine/simd.h"

namespace lemi424 {

namespace fixed_detail {

// By a field's first byte: 1 for a sign; and for a '-', the sign bit of a
// single in the low or the high half of a word. With the masks of a
// word's top bytes, one object: one address for the line loop to hold.
struct tables {
  std::array<std::uint64_t, 256> even_minus{}, odd_minus{};
  std::array<std::uint64_t, 8> top{};  // top[k]: the top k + 1 bytes
  std::array<std::uint8_t, 256> signs{};
};
inline constexpr tables table = [] {
  tables t;
  t.signs['+'] = t.signs['-'] = 1;
  t.even_minus['-'] = std::uint64_t{1} << 31;
  t.odd_minus['-'] = std::uint64_t{1} << 63;
  for (std::size_t k = 0; k < 8; ++k) t.top[k] = text_detail::top_bytes[k + 1];
  return t;
}();

}  // namespace fixed_detail

class fixed_layout {
 public:
  // The longest line taken here: four 64-bit words of masks.
  static constexpr std::size_t max_length = 256;

  // Learns the layout of the record line at p of `length` bytes (its
  // line feed included), whose channels read the record fields
  // `fields`; false (and nothing taken until a later line is learnt)
  // when the line is not of the logger's form.
  // Defined apart (fixed_layout.cpp): the line loops of every chunk count
  // are made only there, where learn picks one, not in each file that
  // takes lines.
  bool learn(const char* p, std::size_t length,
             std::span<const std::size_t> fields);

  // The vector code of the line loops: simd::best(), or the level a test
  // forces on every layout learnt after, so that each level's loop is
  // compared on the same lines (simd::level::scalar learns nothing: every
  // line goes through the scanner). A level the processor lacks is
  // lowered to the best it has.
  static void force(simd::level l) { forced_.store(static_cast<int>(l)); }
  static void unforce() { forced_.store(-1); }
  static simd::level level() {
    const int f = forced_.load();
    if (f < 0) return simd::best();
    const auto l = static_cast<simd::level>(f);
    return simd::has(l) ? l : simd::best();
  }

  // Repairing, a line whose time is no date is no record: it is left to
  // the scanner, which counts it, rather than taken with the invalid time.
  void only_dated(bool on) { dated_only_ = on; }

  // Takes the lines from p on while they have the learnt layout, each
  // record into `samples` as take() gives it: the bytes of the lines
  // taken, 0 for none. p[0, end) holds whole lines and 64 bytes behind
  // `end` are readable.
  std::size_t take_run(const char* p, const char* end, file_samples& samples) {
#if defined(MTCONV_SSE2)
    return length_ == 0 ? 0 : run_(*this, p, end, samples);
#else
    (void)p;
    (void)end;
    (void)samples;
    return 0;
#endif
  }

  // Takes the line at p when it has the learnt layout: its time and its
  // numbers' stored values (channel order, in max_channels slots), and
  // the line's length; 0 when it must go through the scanner. p[0, end)
  // holds whole lines and 64 bytes behind `end` are readable.
  std::size_t take(const char* p, const char* end, std::int64_t& time,
                   std::uint32_t* stored) {
#if defined(MTCONV_SSE2)
    const std::size_t length = length_;
    if (length == 0 || static_cast<std::size_t>(end - p) < length ||
        p[length - 1] != '\n' || (cr_ && p[length - 2] != '\r'))
      return 0;
    return take_(*this, p, time, stored) ? length : 0;
#else
    (void)p;
    (void)end;
    (void)time;
    (void)stored;
    return 0;
#endif
  }

 private:
  static constexpr std::size_t words = max_length / 64;

  static bool is_space_bit(const std::array<std::uint64_t, words>& s,
                           std::size_t k) {
    return (s[k / 64] >> (k % 64) & 1) != 0;
  }

  // A number field, by its last byte and its point, whose places the
  // layout fixes; where it begins is read from the line's blanks.
  struct number {
    std::uint64_t below = 0;     // the bits of `window` in front of its last byte
    std::uint64_t fraction = 0;  // the bytes of the fraction's digits in its word
    std::uint64_t point_mask = 0, point_byte = 0;  // the point in the whole part's word
    // Offsets as wide as pointers: no widening in the line loop.
    std::size_t whole = 0, last = 0;  // where the two words of digits are read
    // Modulo 2^64: the sums are places in the line.
    std::size_t first = 0;  // the beginning is `first` plus the blank's bit
    std::size_t count = 0;  // the digits less one are `count` less that bit and a sign
    std::size_t window = 0;    // the byte of the masks where its word is read
  };

#if defined(MTCONV_SSE2)
  // The line's classification, one mask word per 64 bytes behind a word
  // of 0s: space bits (white space and control bytes) and whether a
  // control byte is in the text.
  template <unsigned Chunks>
  MTCONV_INLINE bool classify(const char* p, std::uint64_t* space) const {
    constexpr unsigned words_used = (Chunks + 3) / 4;
    for (unsigned w = 1; w <= words_used; ++w) space[w] = 0;
    // The least raised byte of the text: a control byte is below the
    // blank's. The line end and the bytes behind it are raised by the
    // tail.
    __m128i least = _mm_set1_epi8(-1);
    chunks<Chunks>(p, space, least, std::make_integer_sequence<unsigned, Chunks>());
    // The bits of the bytes that are no white space were gathered.
    for (unsigned w = 1; w <= words_used; ++w) space[w] = ~space[w];
    space[words_used] &= last_keep_;
    const __m128i blank = _mm_set1_epi8(0x7F);  // ' ' raised
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(least, blank), least)) == 0xFFFF;
  }

  template <unsigned Chunks, unsigned... C>
  MTCONV_INLINE void chunks(const char* p, std::uint64_t* space, __m128i& least,
                            std::integer_sequence<unsigned, C...>) const {
    (chunk<Chunks, C>(p, space, least), ...);
  }

  // Chunk C of a line of `Chunks`: its bits of bytes above the blank,
  // and its raised bytes into the least.
  template <unsigned Chunks, unsigned C>
  MTCONV_INLINE void chunk(const char* p, std::uint64_t* space, __m128i& least) const {
    // Raised by 0x5F, saturating: a byte above the blank has its top bit
    // set, the blank is 0x7F and a control byte less. One addition
    // classifies both.
    __m128i x = _mm_adds_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * C)),
                              _mm_set1_epi8(0x5F));
    space[C / 4 + 1] |= static_cast<std::uint64_t>(
                            static_cast<std::uint32_t>(_mm_movemask_epi8(x)))
                        << (16 * (C % 4));
    if constexpr (C + 2 >= Chunks)
      x = _mm_or_si128(x, _mm_load_si128(reinterpret_cast<const __m128i*>(
                              tail_.data() + 16 * (C + 2 - Chunks))));
    least = _mm_min_epu8(least, x);
  }

  // take_run for lines of `Chunks` 16-byte chunks: the loop holds what
  // the lines share.
  template <unsigned Chunks>
  std::size_t run_chunks(const char* p, const char* end, file_samples& samples) {
    const char* q = p;
    const std::size_t length = length_;
    const bool cr = cr_;
    if (static_cast<std::size_t>(end - p) < length) return 0;
    const char* const last = end - length;  // the last place a line fits
    std::uint32_t stored[max_channels];
    // The masks, behind a word of 0s that stays (classify).
    std::uint64_t space[words + 1];
    space[0] = 0;
    while (q <= last && q[length - 1] == '\n' && (!cr || q[length - 2] == '\r')) {
      std::int64_t t;
      if (!take_chunks<Chunks>(q, t, stored, space)) break;
      samples.push_back_read(t, stored);
      q += length;
    }
    return static_cast<std::size_t>(q - p);
  }

  // take() of a line of `Chunks` chunks.
  template <unsigned Chunks>
  bool take_one(const char* p, std::int64_t& time, std::uint32_t* stored) {
    std::uint64_t space[words + 1];
    space[0] = 0;
    return take_chunks<Chunks>(p, time, stored, space);
  }

  // The line after its length and end are checked: its field ends those
  // of the learnt line, its time and numbers read; space[0] is 0.
  template <unsigned Chunks>
  MTCONV_INLINE bool take_chunks(const char* p, std::int64_t& time, std::uint32_t* stored,
                                 std::uint64_t* space) {
    return frame<Chunks>(p, time, space) &&
           numbers(p, reinterpret_cast<const unsigned char*>(space), stored);
  }

  // The line's classification, field ends and time: what every level
  // checks alike. False when the line must go through the scanner.
  template <unsigned Chunks>
  MTCONV_INLINE bool frame(const char* p, std::int64_t& time, std::uint64_t* space) {
    return classify<Chunks>(p, space) && ends_and_time<Chunks>(p, time, space);
  }

  // frame() after the classification.
  template <unsigned Chunks>
  MTCONV_INLINE bool ends_and_time(const char* p, std::int64_t& time,
                                   const std::uint64_t* space) {
    constexpr unsigned words_used = (Chunks + 3) / 4;
    // Field ends: a field byte with white space behind it.
    std::uint64_t differ = 0;
    for (unsigned w = 0; w < words_used; ++w) {
      const std::uint64_t s = space[w + 1];
      const std::uint64_t next = w + 1 < words_used ? space[w + 2] << 63 : 0;
      differ |= (~s & (s >> 1 | next)) ^ ends_[w];
    }
    // The time fields stand where they stood: the blanks of their
    // stretch are the learnt line's.
    differ |= (space[1] & time_region_) ^ time_space_;
    return differ == 0 && clock_time(p, time);
  }

  // The numbers of a line whose frame() held, each found from its field
  // end and the line's masks; false when one is no plain number.
  MTCONV_INLINE bool numbers(const char* p, const unsigned char* masks,
                             std::uint32_t* stored) const {
    const std::size_t n = numbers_used_;
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4)
      if (!four<4>(p, masks, j, stored)) return false;
    // One number left first: the converter's nine channels leave one.
    const std::size_t rest = n - j;
    if (rest == 1) return four<1>(p, masks, j, stored);
    if (rest == 2) return four<2>(p, masks, j, stored);
    return rest == 0 || four<3>(p, masks, j, stored);
  }

  // The numbers j .. j + Lanes - 1 into stored[j .. j + 4), or into
  // stored[j .. j + 2) for two or one (the slots behind the last number
  // get a value of no use).
  template <unsigned Lanes>
  MTCONV_INLINE bool four(const char* p, const unsigned char* masks, std::size_t j,
                          std::uint32_t* stored) const {
    constexpr std::uint64_t zeros = 0x3030303030303030;
    std::uint64_t x[4] = {zeros, zeros, zeros, zeros};
    std::uint64_t sign[4] = {0, 0, 0, 0};
    if (!number_words(p, masks, numbers_.data() + j, x, sign,
                      std::make_integer_sequence<unsigned, Lanes>()))
      return false;
    const __m128i minus = _mm_set_epi64x(static_cast<long long>(sign[2] | sign[3]),
                                         static_cast<long long>(sign[0] | sign[1]));
    __m128 v;
    if constexpr (Lanes <= 2) {
      if (!simd::digit_duo_sse2(
              _mm_set_epi64x(static_cast<long long>(x[1]), static_cast<long long>(x[0])),
              divisor_.data() + j, minus, v))
        return false;
      _mm_storel_pi(reinterpret_cast<__m64*>(stored + j), v);
    } else {
      if (!simd::digit_quad_sse2(
              _mm_set_epi64x(static_cast<long long>(x[1]), static_cast<long long>(x[0])),
              _mm_set_epi64x(static_cast<long long>(x[3]), static_cast<long long>(x[2])),
              divisor_.data() + j, minus, v))
        return false;
      _mm_storeu_ps(reinterpret_cast<float*>(stored + j), v);
    }
    return true;
  }
#endif

  template <unsigned... K>
  MTCONV_INLINE static bool number_words(const char* p, const unsigned char* masks,
                                         const number* n, std::uint64_t* x,
                                         std::uint64_t* sign,
                                         std::integer_sequence<unsigned, K...>) {
    return (number_word<K % 2 != 0>(p, masks, n[K], x[K], sign[K]) && ...);
  }

  // The time of the line, as the scanner's sink gives it for plain
  // digits: the day is kept while the date's bytes repeat. False when
  // a field is not all digits or the date is not plain.
  MTCONV_INLINE bool clock_time(const char* p, std::int64_t& time) {
    std::uint64_t lo, hi;
    std::memcpy(&lo, p + date_, 8);
    std::memcpy(&hi, p + date_ + 8, 8);
    hi &= date_mask_;
    // date_lo_ 0 is no line's date: its bytes are digits.
    if (lo != date_lo_ || hi != date_hi_) [[unlikely]] {
      const std::int64_t day = record_time::plain_day(
          {p + date_, 4}, {p + date_ + 5, 2}, {p + date_ + 8, 2});
      if (day < 0) return false;
      date_lo_ = lo;
      date_hi_ = hi;
      day_seconds_ = day * 86400;
      next_clock_ = 0;
    }
    // "hh mm ss": digits at bytes 0, 1, 3, 4, 6 and 7; the blanks between
    // are the learnt line's. A logger's next line is nearly always one
    // second on, its text the last one's with the last digit one more.
    // So each line's clock word is foretold from the last, as long as
    // its last digit goes up to '9', and is checked in one comparison.
    constexpr std::uint64_t next_second = std::uint64_t{1} << 56;
    std::uint64_t w;
    std::memcpy(&w, p + clock_, 8);
    if (w == next_clock_) [[likely]] {
      time = next_time_;
      next_time_ = time + DT::usec_per_second;
      next_clock_ = --seconds_foretold_ == 0 ? 0 : w + next_second;
      return true;
    }
    if (!clock_of(w, time)) return false;
    const std::uint64_t last = w >> 56;
    if (time >= 0 && last < '9') {
      next_clock_ = w + next_second;
      next_time_ = time + DT::usec_per_second;
      seconds_foretold_ = '9' - last;
    } else {
      next_clock_ = 0;  // no line's: its blanks are not 0s
    }
    return true;
  }

  // The time of the clock word w on the kept day, -1 for a time of day
  // out of range; false unless its six places are digits.
  MTCONV_INLINE bool clock_of(std::uint64_t w, std::int64_t& time) const {
    constexpr std::uint64_t digits = 0xFFFF00FFFF00FFFF;
    constexpr std::uint64_t high = 0xF0F000F0F000F0F0, zeros = 0x3030003030003030;
    const std::uint64_t x = w & digits;
    if ((x & high) != zeros || ((x + 0x0606000606000606) & high) != zeros)
      return false;
    // 10 a + b of each pair in its first byte: hours in byte 0, minutes
    // in byte 3, seconds in byte 6.
    const std::uint64_t v = x - zeros;
    const std::uint64_t pairs = (v * 10 + (v >> 8)) & 0x00FF0000FF0000FF;
    // Each below 128 less its limit (24, 60, 60) leaves the byte's top bit clear.
    constexpr std::uint64_t limits = 0x0044000044000068, tops = 0x0080000080000080;
    if (((pairs + limits) & tops) != 0) {
      time = -1;
      return !dated_only_;
    }
    // Hours times 60 plus minutes in bits 24 to 47, then the seconds.
    const std::uint64_t minutes = (pairs * ((std::uint64_t{60} << 24) + 1)) >> 24 & 0xFFFFFF;
    const auto seconds = static_cast<std::int64_t>(minutes * 60 + (pairs >> 48));
    time = (day_seconds_ + seconds) * DT::usec_per_second;
    return true;
  }

  // The digits of number field n without its point, as one little-endian
  // word whose top byte is the last digit and whose bytes in front of the
  // first are '0's, and for a '-' the sign bit of its single in the half
  // of a word that `Odd` tells; false unless the field is a sign, 1 to 8
  // digits and the learnt point among them (the digits are checked by the
  // caller).
  template <bool Odd>
  MTCONV_INLINE static bool number_word(const char* p, const unsigned char* masks,
                                        const number& n, std::uint64_t& x,
                                        std::uint64_t& sign) {
    // The blank in front of the field is in its mask word (learn).
    std::uint64_t window;
    std::memcpy(&window, masks + n.window, 8);
    const std::size_t blank = highest_bit(window & n.below);
    const auto first = static_cast<unsigned char>(p[n.first + blank]);
    // Digits in all, less one: 0 to 7.
    const std::size_t digits = n.count - blank - fixed_detail::table.signs[first];
    if (digits > 7) return false;
    std::uint64_t whole, last;
    std::memcpy(&whole, p + n.whole, 8);
    std::memcpy(&last, p + n.last, 8);
    if (((whole ^ n.point_byte) & n.point_mask) != 0) return false;
    // The whole part's digits in front of the fraction's, and '0's in
    // front of the first.
    constexpr std::uint64_t zeros = 0x3030303030303030;
    const std::uint64_t joined = ((whole ^ last) & n.fraction) ^ whole;
    x = ((joined ^ zeros) & fixed_detail::table.top[digits]) ^ zeros;
    sign = Odd ? fixed_detail::table.odd_minus[first] : fixed_detail::table.even_minus[first];
#if defined(__GNUC__) || defined(__clang__)
    // Made here, not behind the next numbers' tests: held over them, the
    // words of four numbers go to the stack and back.
    __asm__ volatile("" : "+r"(x), "+r"(sign));
#endif
    return true;
  }

  // The place of the highest bit of a word that is not 0.
  static std::size_t highest_bit(std::uint64_t w) {
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<unsigned>(__builtin_clzll(w)) ^ 63u;
#else
    return static_cast<std::size_t>(63 - std::countl_zero(w));
#endif
  }

  using chunk_taker = bool (*)(fixed_layout&, const char*, std::int64_t&, std::uint32_t*);
  using chunk_runner = std::size_t (*)(fixed_layout&, const char*, const char*, file_samples&);
#if defined(MTCONV_SSE2)
  // The fewest chunks of a line that learn takes (2 * record_fields
  // bytes): the loops of each level for each count from there on are
  // made once, in fixed_layout.cpp, where learn picks one.
  static constexpr std::size_t least_chunks = (2 * record_fields + 15) / 16;
  static constexpr std::size_t chunk_counts = max_length / 16 - least_chunks + 1;
#endif

  // The loops of each level (fixed_layout.cpp). The shuffle loops take
  // four numbers a group, each number's digits gathered from a 16-byte
  // load ending at its field end (or, in a joint group, two neighbouring
  // numbers from 32 bytes).
  friend struct line_loops;
  // The shuffle loops' constant vectors, read as they are used (as
  // operands) rather than made again in registers on every line.
  struct lane_constants {
    template <class T>
    static constexpr std::array<unsigned char, 32> of(T v) {
      std::array<unsigned char, 32> a{};
      for (std::size_t k = 0; k < 32; ++k)
        a[k] = static_cast<unsigned char>(static_cast<std::uint64_t>(v) >> (8 * (k % sizeof(T))));
      return a;
    }
    alignas(32) std::array<unsigned char, 32> blank = of(' '), minus = of('-'), zero = of('0'),
                                              nine = of(std::uint8_t{9});
    alignas(32) std::array<unsigned char, 32> raise = of(std::uint8_t{0x5F});  // classify's
    // Multipliers: pairs of digits, pairs of pairs, halves of 8 digits.
    alignas(32) std::array<unsigned char, 32> tens = of(std::uint16_t{0x010A}),
                                              hundreds = of(std::uint32_t{0x00010064}),
                                              ten_thousands = of(std::uint32_t{0x00012710});
    // Each 128-bit half's [n0 n1 s0 s1] of the AVX2 group: halves of 8
    // digits joined, the signs' sums kept.
    alignas(32) std::array<unsigned char, 32> joined = [] {
      std::array<unsigned char, 32> a{};
      constexpr std::uint64_t half[2] = {0x0001271000012710, 0x0000000100000001};
      for (std::size_t k = 0; k < 32; ++k)
        a[k] = static_cast<unsigned char>(half[k / 8 % 2] >> (8 * (k % 8)));
      return a;
    }();
  };
  lane_constants lanes_;
  struct gather_group {
    // Per 16-byte half: the numbers of slots 0 and 2 (a), 1 and 3 (b),
    // their 8 digit places in front, then the point and the place in
    // front of the 8 digits (0x80: none).
    alignas(32) std::array<unsigned char, 32> shuffle_a{}, shuffle_b{};
    // The point and the blank those two places must hold, 0 for none,
    // four numbers' in turn.
    alignas(32) std::array<unsigned char, 32> expect{};
    // 0 at the digit place in front of the point (or at the last place):
    // a blank or a sign there is no number of this path's.
    alignas(32) std::array<unsigned char, 32> keep{};
    alignas(32) std::array<double, 4> divisor{};
    std::array<std::size_t, 4> at{};  // where the loads begin
  };
  // A number field by its end, the end of the field in front and its
  // count of fraction digits.
  struct field_end {
    std::size_t end = 0, sep = 0, point = 0;
  };
  // Whether a number's places suit slot `slot` of group g with its 16
  // bytes read from `base`, the slot's entries filled when so.
  static bool gather_number(gather_group& g, std::size_t slot, const field_end& f,
                            std::size_t base);
  // The groups of the numbers, four a group, and the channel of each
  // slot: when `joint` and the numbers make such pairs, two pairs of
  // neighbouring fields a group, each pair read in one 32-byte load
  // (joint_); else number j in slot j. False when a number does not suit
  // the shuffles.
  bool gather_numbers(std::span<const field_end> f, bool joint);
  static void copy_slot(gather_group& g, std::size_t to, std::size_t from);

  static inline std::atomic<int> forced_{-1};

  std::size_t length_ = 0;  // 0: nothing learnt
  chunk_taker take_ = nullptr;
  chunk_runner run_ = nullptr;
  bool cr_ = false;
  // The field ends; the line's bytes in its last word.
  std::array<std::uint64_t, words> ends_{};
  std::uint64_t last_keep_ = 0;
  // 0xFF at the line end and behind it, in the last two chunks.
  alignas(16) std::array<unsigned char, 32> tail_{};
  alignas(16) std::array<double, max_channels> divisor_{};
  std::uint64_t time_region_ = 0, time_space_ = 0;
  std::uint64_t time_marks_ = 0;  // the time region's bytes that are no white space
  // Offsets as wide as pointers: no widening in the line loop.
  std::size_t date_ = 0, clock_ = 0;
  std::uint16_t date_span_ = 0;
  std::uint64_t date_mask_ = 0;
  std::array<number, max_channels> numbers_{};
  std::size_t numbers_used_ = 0;
  std::array<gather_group, max_channels / 4> groups_{};
  bool joint_ = false;  // the groups of four as gather_numbers makes them joint
  // The channel (0-based) of each slot, four a group.
  std::array<std::uint8_t, max_channels> channel_of_slot_{};
  std::uint64_t date_lo_ = 0, date_hi_ = 0;
  std::int64_t day_seconds_ = 0;
  bool dated_only_ = false;
  std::uint64_t next_clock_ = 0;  // the clock word one second on, 0: none
  std::int64_t next_time_ = 0;    // its time
  std::uint64_t seconds_foretold_ = 0;  // clock words foretold from here on
};

}  // namespace lemi424
