// The logger's fixed layout: a record line taken in one pass when it has
// the field ends of the last record line the scanner took.
//
//   fixed_layout f;
//   f.learn(p, length, fields);          // a record line the scanner took
//   std::int64_t t;
//   std::uint32_t stored[max_channels];
//   f.take(q, end, t, stored);           // the next line's length, or 0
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
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "driver/format.h"
#include "driver/formats/lemi424/lemi424.h"
#include "driver/formats/lemi424/record_time.h"
#include "driver/shaped_number.h"
#include "driver/simd.h"

// The helpers of the line loop are inlined into it: called, each number
// costs a call and its results a trip through memory.
#if defined(__GNUC__) || defined(__clang__)
#define MTCONV_INLINE [[gnu::always_inline]] inline
#else
#define MTCONV_INLINE inline
#endif

namespace lemi424 {

class fixed_layout {
 public:
  // The longest line taken here: four 64-bit words of masks.
  static constexpr std::size_t max_length = 256;

  // Learns the layout of the record line at p of `length` bytes (its
  // line feed included), whose channels read the record fields
  // `fields`; false (and nothing taken until a later line is learnt)
  // when the line is not of the logger's form.
  bool learn(const char* p, std::size_t length,
             std::span<const std::size_t> fields) {
    length_ = 0;
#if defined(MTCONV_SSE2)
    if constexpr (std::endian::native != std::endian::little) return false;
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
    if (date_span_ > 16 || clock_ + 8u > length) return false;
    date_mask_ = date_span_ >= 16 ? ~std::uint64_t{0}
                                  : ~std::uint64_t{0} >> (8 * (16 - date_span_));
    for (std::size_t j = 0; j < fields.size(); ++j) {
      const std::size_t f = fields[j];
      if (f < first_value || f >= record_fields) return false;
      number& n = numbers_[j];
      const std::size_t e = end[f], sep = end[f - 1];
      const std::string_view field(p + sep, e - sep);
      const std::size_t dot = field.find('.');
      const std::size_t d = dot == std::string_view::npos ? 0 : field.size() - dot - 1;
      if (dot != std::string_view::npos && (d < 1 || d > 7)) return false;
      n.end = static_cast<std::uint16_t>(e);
      n.point = static_cast<std::uint16_t>(d == 0 ? e : e - d - 1);
      n.digits_after = static_cast<std::uint8_t>(d);
      n.point_check = d == 0 ? 0 : 0xFF;
      n.frac_shift = static_cast<std::uint8_t>(8 * d);
      n.frac_mask = text_detail::top_bytes[d];
      divisor_[j] = text_detail::pow10[d];
      if (n.point < 8 || e < 8) return false;  // its words lie in the line
      n.word = static_cast<std::uint8_t>((e - 1) / 64);
      n.below = (std::uint64_t{1} << ((e - 1) % 64)) - 1;
      // The blank in front is in the word of the last byte or the one
      // before.
      if (sep / 64 + 1 < n.word) return false;
    }
    numbers_used_ = fields.size();
    words_ = (length + 63) / 64;
    for (std::size_t w = 0; w < words; ++w) {
      ends_[w] = 0;
      keep_[w] = 0;
      text_[w] = 0;
    }
    for (std::size_t k = 0; k < length; ++k) {
      keep_[k / 64] |= std::uint64_t{1} << (k % 64);
      if (k < text) text_[k / 64] |= std::uint64_t{1} << (k % 64);
    }
    for (std::size_t f = 0; f < record_fields; ++f) {
      const std::size_t last = end[f] - 1u;
      ends_[last / 64] |= std::uint64_t{1} << (last % 64);
    }
    cr_ = cr;
    days_known_ = false;
    length_ = length;
    return true;
#else
    (void)p;
    (void)length;
    (void)fields;
    return false;
#endif
  }

  // Takes the line at p when it has the learnt layout: its time and its
  // numbers' stored values (channel order), and the line's length; 0
  // when it must go through the scanner. p[0, end) holds whole lines and
  // 64 bytes behind `end` are readable.
  std::size_t take(const char* p, const char* end, std::int64_t& time,
                   std::uint32_t* stored) {
#if defined(MTCONV_SSE2)
    const std::size_t length = length_;
    if (length == 0 || static_cast<std::size_t>(end - p) < length ||
        p[length - 1] != '\n' || (cr_ && p[length - 2] != '\r'))
      return 0;
    // Each word of masks from four 16-byte chunks: the bytes up to the
    // blank (white space, or a control byte) and the blanks. 64 bytes
    // behind `end` are readable, so whole words are.
    std::array<std::uint64_t, words> space{};
    const __m128i blank = _mm_set1_epi8(' ');
    std::uint64_t control = 0;
    for (std::size_t w = 0; w < words_; ++w) {
      std::uint64_t low = 0, blanks = 0;
      for (unsigned c = 0; c < 4; ++c) {
        const __m128i x =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 64 * w + 16 * c));
        const auto bits = [&](__m128i m) {
          return static_cast<std::uint64_t>(
                     static_cast<std::uint32_t>(_mm_movemask_epi8(m)))
                 << (16 * c);
        };
        low |= bits(_mm_cmpeq_epi8(_mm_min_epu8(x, blank), x));
        blanks |= bits(_mm_cmpeq_epi8(x, blank));
      }
      space[w] = low & keep_[w];
      control |= low & ~blanks & text_[w];
    }
    std::uint64_t differ = control;
    for (std::size_t w = 0; w < words_; ++w) {
      const std::uint64_t next = w + 1 < words ? space[w + 1] << 63 : 0;
      const std::uint64_t ends = ~space[w] & (space[w] >> 1 | next) & keep_[w];
      differ |= ends ^ ends_[w];
    }
    // The time fields stand where they stood: the blanks of their
    // stretch are the learnt line's.
    differ |= (space[0] & time_region_) ^ time_space_;
    if (differ != 0) return 0;
    if (!clock_time(p, time)) return 0;
    std::size_t j = 0;
    for (; j + 1 < numbers_used_; j += 2) {
      std::uint64_t x0, x1;
      bool n0, n1;
      if (!number_word(p, space, numbers_[j], x0, n0) ||
          !number_word(p, space, numbers_[j + 1], x1, n1) ||
          !stored_pair(x0, x1, &divisor_[j], n0, n1, stored + j))
        return 0;
    }
    if (j < numbers_used_) {
      std::uint64_t x;
      bool negative;
      std::uint32_t value;
      if (!number_word(p, space, numbers_[j], x, negative) ||
          !simd::digit_word_scalar(x, value))
        return 0;
      // Below 10^8, so exact; one rounding in the division, as the full
      // reader rounds it.
      const double a = static_cast<double>(value) / divisor_[j];
      stored[j] = std::bit_cast<std::uint32_t>(static_cast<float>(negative ? -a : a));
    }
    return length;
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

  // A number field: where it ends, where its point is (its end without
  // one), and where the blank in front of it is looked for.
  struct number {
    std::uint16_t end = 0, point = 0;
    std::uint8_t digits_after = 0, frac_shift = 0, word = 0;
    std::uint8_t point_check = 0;  // 0xFF: the point is looked for
    std::uint64_t below = 0;  // the bits of `word` in front of its last byte
    std::uint64_t frac_mask = 0;
  };

  // The time of the line, as the scanner's sink gives it for plain
  // digits: the day is kept while the date's bytes repeat. False when
  // a field is not all digits or the date is not plain.
  MTCONV_INLINE bool clock_time(const char* p, std::int64_t& time) {
    std::uint64_t lo, hi;
    std::memcpy(&lo, p + date_, 8);
    std::memcpy(&hi, p + date_ + 8, 8);
    hi &= date_mask_;
    if (!days_known_ || lo != date_lo_ || hi != date_hi_) {
      const std::int64_t day = record_time::plain_day(
          {p + date_, 4}, {p + date_ + 5, 2}, {p + date_ + 8, 2});
      if (day < 0) return false;
      date_lo_ = lo;
      date_hi_ = hi;
      day_ = day;
      days_known_ = true;
    }
    // "hh mm ss": digits at bytes 0, 1, 3, 4, 6 and 7.
    std::uint64_t w;
    std::memcpy(&w, p + clock_, 8);
    constexpr std::uint64_t digits = 0xFFFF00FFFF00FFFF;
    constexpr std::uint64_t high = 0xF0F000F0F000F0F0, zeros = 0x3030003030003030;
    const std::uint64_t x = w & digits;
    if ((x & high) != zeros || ((x + 0x0606000606000606) & high) != zeros)
      return false;
    const std::uint64_t v = x - zeros;
    const auto two = [&](unsigned at) {
      return static_cast<int>((v >> (8 * at) & 0xFF) * 10 + (v >> (8 * at + 8) & 0xFF));
    };
    const int h = two(0), m = two(3), s = two(6);
    time = h > 23 || m > 59 || s > 59
               ? -1
               : (((day_ * 24 + h) * 60 + m) * 60 + s) * DT::usec_per_second;
    return true;
  }

  // Where a number field begins: behind the last blank in front of its
  // last byte, which is in the word of that byte or the one before.
  MTCONV_INLINE static std::size_t begin_of(const std::array<std::uint64_t, words>& space,
                              const number& n) {
    const std::uint64_t in = space[n.word] & n.below;
    return in != 0 ? 64u * n.word + 64u - static_cast<std::size_t>(std::countl_zero(in))
                   : 64u * n.word - static_cast<std::size_t>(
                                        std::countl_zero(space[n.word - 1u]));
  }

  // The digits of a number field without its point, as one little-endian
  // word whose top byte is the last digit and whose bytes in front of the
  // first are '0's, and its sign; false unless the field is a sign, 1 to
  // 8 digits and the learnt point among them (the digits are checked by
  // the caller).
  MTCONV_INLINE static bool number_word(const char* p,
                          const std::array<std::uint64_t, words>& space,
                          const number& n, std::uint64_t& x, bool& negative) {
    const std::size_t begin = begin_of(space, n);
    const auto first = static_cast<unsigned char>(p[begin]);
    negative = first == '-';
    const std::size_t digits_begin = begin + (negative || first == '+');
    // Digits in all, besides the point: 1 to 8.
    const std::size_t count = n.point - digits_begin + n.digits_after;
    if (count - 1 > 7 || ((p[n.point] ^ '.') & n.point_check) != 0) return false;
    std::uint64_t before_point, before_end;
    std::memcpy(&before_point, p + n.point - 8, 8);
    std::memcpy(&before_end, p + n.end - 8, 8);
    // The whole part's digits moved down below the fraction's (at most
    // 7 of them: the shift is less than 64 bits).
    x = (before_end & n.frac_mask) | ((before_point >> n.frac_shift) & ~n.frac_mask);
    constexpr std::uint64_t zeros = 0x3030303030303030;
    const std::uint64_t keep = text_detail::top_bytes[count];
    x = (x & keep) | (zeros & ~keep);
    return true;
  }

  // Both words' digits checked, combined and divided side by side, their
  // signs given, and stored as singles: false, and nothing stored, unless
  // all 16 bytes are digits. The values of simd::digit_words2.
  MTCONV_INLINE static bool stored_pair(std::uint64_t x0, std::uint64_t x1,
                          const double* divisor, bool n0, bool n1,
                          std::uint32_t* stored) {
#if defined(MTCONV_SSE2)
    __m128d v;
    if (!simd::digit_pair_sse2(x0, x1, divisor, n0, n1, v)) return false;
    const __m128 f = _mm_cvtpd_ps(v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(stored), _mm_castps_si128(f));
    return true;
#else
    const bool negative[2] = {n0, n1};
    double v[2];
    if (!simd::digit_words2(x0, x1, divisor, negative, v)) return false;
    stored[0] = std::bit_cast<std::uint32_t>(static_cast<float>(v[0]));
    stored[1] = std::bit_cast<std::uint32_t>(static_cast<float>(v[1]));
    return true;
#endif
  }

  std::size_t length_ = 0;  // 0: nothing learnt
  std::size_t words_ = 0;
  bool cr_ = false;
  // The field ends; the line's bytes; those in front of its end.
  std::array<std::uint64_t, words> ends_{}, keep_{}, text_{};
  std::array<double, max_channels> divisor_{};
  std::uint64_t time_region_ = 0, time_space_ = 0;
  std::uint16_t date_ = 0, date_span_ = 0, clock_ = 0;
  std::uint64_t date_mask_ = 0;
  std::array<number, max_channels> numbers_{};
  std::size_t numbers_used_ = 0;
  bool days_known_ = false;
  std::uint64_t date_lo_ = 0, date_hi_ = 0;
  std::int64_t day_ = -1;
};

}  // namespace lemi424
