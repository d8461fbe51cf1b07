// Spans are parsed and written by hand into fixed buffers, like dates:
// the header reader and writer handle one per channel, the converter one
// per data set, and the text is small enough that a stream would dominate.
//
// Both writers work on the magnitude as an unsigned count, which holds
// -INT64_MIN and rounding added to the largest count without overflow.
#include <climits>
#include <cstdint>
#include <istream>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>

#include "dts/ascii.h"
#include "dts/braced.h"
#include "dts/fraction.h"
#include "dts/span.h"

namespace DT {

namespace {

constexpr std::int64_t usec_per_second = 1000000;
constexpr std::int64_t usec_per_minute = 60 * usec_per_second;
constexpr std::int64_t usec_per_hour = 60 * usec_per_minute;
constexpr std::int64_t usec_per_day = 24 * usec_per_hour;
constexpr std::int64_t max_count = std::numeric_limits<std::int64_t>::max();

// The longest compact text, "-  106751991d 23h 59m 59.999999s", and the
// longest clock text, "-106751991 23:59:59.999999", both fit.
constexpr int text_capacity = 48;

using ascii::is_digit;

char* put_unsigned(char* p, std::uint64_t v) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) *p++ = digits[--n];
  return p;
}

// "." and the six microsecond digits without their trailing zeros; micro
// is not 0, so at least one digit stays.
char* put_fraction(char* p, unsigned micro) {
  char digits[6];
  for (int i = 5; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + micro % 10);
    micro /= 10;
  }
  int n = 6;
  while (digits[n - 1] == '0') --n;
  *p++ = '.';
  for (int i = 0; i < n; ++i) *p++ = digits[i];
  return p;
}

std::uint64_t magnitude(std::int64_t v) {
  const auto u = static_cast<std::uint64_t>(v);
  return v < 0 ? 0 - u : u;
}

}  // namespace

bool time::set(const std::string& text) {
  const char* const s = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  std::int64_t sum = 0;
  bool any_term = false;
  for (;;) {
    while (i < n && s[i] == ' ') ++i;
    if (i == n) break;

    bool digits = false;
    std::int64_t whole = 0;  // [0, INT_MAX] once the loop is through
    for (; i < n && is_digit(s[i]); ++i) {
      whole = whole * 10 + (s[i] - '0');
      if (whole > INT_MAX) {
        usec = 0;
        return false;
      }
      digits = true;
    }
    bool point = false;
    int micro = 0;  // [0, 1000000]
    if (i < n && s[i] == '.') {
      point = true;
      ++i;
      int v = 0;  // the first seven fraction digits: [0, 9999999]
      int k = 0;
      for (; i < n && is_digit(s[i]); ++i) {
        if (k < 7) {
          v = v * 10 + (s[i] - '0');
          ++k;
        }
        digits = true;
      }
      for (; k < 7; ++k) v *= 10;
      micro = (v + 5) / 10;
    }
    if (!digits) {  // "." alone, a sign, a letter where a number belongs
      usec = 0;
      return false;
    }

    while (i < n && s[i] == ' ') ++i;
    std::int64_t unit = usec_per_second;  // also for the end and a digit
    if (i < n && !is_digit(s[i])) {
      switch (s[i]) {
        case 's': break;
        case 'm': unit = usec_per_minute; break;
        case 'h': unit = usec_per_hour; break;
        case 'd': unit = usec_per_day; break;
        default:
          usec = 0;
          return false;
      }
      // Fractions are of a second only.
      if (point && unit != usec_per_second) {
        usec = 0;
        return false;
      }
      ++i;
    }

    // Up to hours, INT_MAX units fit 64 bits (2^31 hours are 7.7e18 us);
    // only a day count can overflow on its own.
    if (unit == usec_per_day && whole > max_count / usec_per_day) {
      usec = 0;
      return false;
    }
    const std::int64_t term = whole * unit + micro;
    if (sum > max_count - term) {
      usec = 0;
      return false;
    }
    sum += term;
    any_term = true;
  }
  usec = any_term ? sum : 0;
  return any_term;
}

std::string time::get() const {
  if (usec == 0) return "0s";
  char buf[text_capacity];
  char* p = buf;
  if (usec < 0) {
    // Two blanks after the sign, as the header has always had them.
    *p++ = '-';
    *p++ = ' ';
    *p++ = ' ';
  }
  const std::uint64_t m = magnitude(usec);  // [1, 2^63]
  const std::uint64_t parts[3] = {
      m / usec_per_day,               // [0, 106751991]
      m / usec_per_hour % 24,         // [0, 23]
      m / usec_per_minute % 60};      // [0, 59]
  const char units[3] = {'d', 'h', 'm'};
  const auto seconds = m / usec_per_second % 60;              // [0, 59]
  const auto micro = static_cast<unsigned>(m % usec_per_second);
  bool any = false;
  for (int k = 0; k < 3; ++k) {
    if (parts[k] == 0) continue;
    if (any) *p++ = ' ';
    p = put_unsigned(p, parts[k]);
    *p++ = units[k];
    any = true;
  }
  if (seconds != 0 || micro != 0) {
    if (any) *p++ = ' ';
    if (seconds != 0) p = put_unsigned(p, seconds);
    if (micro != 0) p = put_fraction(p, micro);
    *p++ = 's';
  }
  return std::string(buf, static_cast<std::size_t>(p - buf));
}

std::string time::rgetstr(int form) const {
  char buf[text_capacity];
  char* p = buf;
  if (usec < 0) *p++ = '-';
  std::uint64_t m = magnitude(usec);  // [0, 2^63]
  if (form >= 0 && form < 6) m += static_cast<std::uint64_t>(rnd[form]);
  const std::uint64_t minutes = m / usec_per_minute;
  const std::uint64_t r = m % usec_per_minute;  // [0, 59999999]
  p = put_unsigned(p, minutes / 1440);
  *p++ = ' ';
  p = put_unsigned(p, minutes / 60 % 24);
  *p++ = ':';
  p = put_unsigned(p, minutes % 60);
  *p++ = ':';
  p = put_unsigned(p, r / usec_per_second);
  if (form > 0) {
    const int k = form < 6 ? form : 6;
    const auto digits =
        static_cast<int>(r % usec_per_second / static_cast<unsigned>(pwd[k - 1]));
    *p++ = '.';
    // Zero-padded to k digits: digits < 10^k.
    for (int i = k - 1, v = digits; i >= 0; --i, v /= 10)
      p[i] = static_cast<char>('0' + v % 10);
    p += k;
  }
  return std::string(buf, static_cast<std::size_t>(p - buf));
}

std::ostream& operator<<(std::ostream& os, const time& t) {
  return os << t.get();
}

std::istream& operator>>(std::istream& is, time& t) {
  std::string text;
  if (!detail::take_braced(is, text)) {
    t.usec = 0;
    is.clear(std::ios::badbit);
  } else if (!t.set(text)) {
    is.clear(std::ios::badbit);
  }
  return is;
}

}  // namespace DT
