// Dates are parsed and written by hand, into fixed buffers: the converter
// reads one date per input record and prints two per data set, and a
// string stream per record would cost more than the rest of the parse.
#include "dts/date.h"

#include <climits>
#include <cstdint>
#include <iostream>
#include <limits>
#include <string>
#include <string_view>

#include "dts/ascii.h"
#include "dts/braced.h"
#include "dts/calendar.h"
#include "dts/floor_div.h"
#include "dts/units.h"

namespace DT {

const char* const mon[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

constexpr std::int64_t usec_per_minute = 60 * usec_per_second;
constexpr std::int64_t minutes_per_day = 1440;
constexpr std::int64_t max_count = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t min_count = std::numeric_limits<std::int64_t>::min();

// Longest text of seven arbitrary int fields: seven times a sign and ten
// digits, six separators, the fraction point.
constexpr int text_capacity = 7 * 11 + 6 + 1;

using ascii::is_alpha;
using ascii::is_digit;
using ascii::is_space;
using detail::floor_div;

// Month number of the three letters at s, 0 when they name no month. Each
// letter is checked before the next is read, so the NUL ends the look.
int month_of_name(const char* s) {
  char low[3];
  for (int i = 0; i < 3; ++i) {
    if (!is_alpha(s[i])) return 0;
    low[i] = static_cast<char>(s[i] | 0x20);  // ASCII lower case
  }
  // The table's names are capitalised: only their first letter needs
  // lowering.
  for (int m = 0; m < 12; ++m)
    if (low[0] == (mon[m][0] | 0x20) && low[1] == mon[m][1] &&
        low[2] == mon[m][2])
      return m + 1;
  return 0;
}

// The parse of setDate; on success pos is on the terminating NUL, which
// lets set tell a NUL inside its string from the real end.
bool parse(int* f, const char* s, int& pos) {
  pos = 0;
  while (is_space(s[pos])) ++pos;
  const int day = ird(pos, s, false);
  if (day < 1 || day > 31) return false;
  int month = 0;
  if (s[pos] == '.') {
    ++pos;
    month = ird(pos, s, false);
    if (month < 1 || month > 12 || s[pos] != '.') return false;
    ++pos;
  } else if (s[pos] == ' ') {
    while (s[pos] == ' ') ++pos;
    month = month_of_name(s + pos);
    if (month == 0) return false;
    pos += 3;
    while (is_space(s[pos])) ++pos;
  } else {
    return false;
  }
  const int year = ird(pos, s, false);
  if (year < 0) return false;
  while (is_space(s[pos])) ++pos;
  const int hour = ird(pos, s, false);
  if (hour < 0 || hour > 23 || s[pos] != ':') return false;
  ++pos;
  const int minute = ird(pos, s, false);
  if (minute < 0 || minute > 59 || s[pos] != ':') return false;
  ++pos;
  const int second = ird(pos, s, false);
  if (second < 0 || second > 59) return false;
  const int micro = s[pos] == '.' ? frd(pos, s) : 0;
  while (is_space(s[pos])) ++pos;
  if (s[pos] != '\0') return false;
  f[0] = day;
  f[1] = month;
  f[2] = year;
  f[3] = hour;
  f[4] = minute;
  f[5] = second;
  f[6] = micro;
  return true;
}

// The count of seven fields; false when it does not fit 64 bits. The
// fields are any ints here (setnc checks nothing), so every step is sized
// for the worst case.
bool count_of(const int* f, std::int64_t& count) {
  const std::int64_t day = absDay64(f[0], f[1], f[2]);  // |day| < 2^40
  std::int64_t minutes =
      day * minutes_per_day + std::int64_t{f[3]} * 60 + f[4];  // < 2^51
  std::int64_t rest =
      std::int64_t{f[5]} * usec_per_second + f[6];  // |rest| < 2^52
  // Whole minutes of the seconds part move into the minute count first, so
  // that the final sum is checked with rest in [0, usec_per_minute).
  const std::int64_t carry = floor_div(rest, usec_per_minute);
  minutes += carry;
  rest -= carry * usec_per_minute;
  if (minutes > (max_count - rest) / usec_per_minute) return false;
  if (minutes < min_count / usec_per_minute) return false;
  count = minutes * usec_per_minute + rest;
  return true;
}

// Takes count + add apart (add in [0, 500000], the rounding of rget)
// without forming the sum, which may lie beyond 64 bits for the largest
// counts. Flooring division gives a negative count the fields of its
// moment before 1 March of year 0.
void fields_of(std::int64_t count, int add, int* f) {
  std::int64_t minutes = floor_div(count, usec_per_minute);
  // minutes: [-2^63 / 6e7 - 1, 2^63 / 6e7]
  std::int64_t r = count - minutes * usec_per_minute + add;
  // r: [0, usec_per_minute + 500000)
  if (r >= usec_per_minute) {
    ++minutes;
    r -= usec_per_minute;
  }
  const std::int64_t day = floor_div(minutes, minutes_per_day);
  // day: [-106751992, 106751992], well inside an int
  const int of_day = static_cast<int>(minutes - day * minutes_per_day);
  // of_day: [0, 1439]
  dmyDate(f, static_cast<int>(day));
  f[3] = of_day / 60;
  f[4] = of_day % 60;
  f[5] = static_cast<int>(r / usec_per_second);  // [0, 59]
  f[6] = static_cast<int>(r % usec_per_second);  // [0, 999999]
}

// Writes v with at least width digits, zeros in front; a negative v gets
// its '-' before the zeros.
char* put_number(char* p, int v, int width) {
  if (v >= 0 && v < 100 && width == 2) {  // every field but the year
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
    return p + 2;
  }
  // The magnitude in unsigned arithmetic: -INT_MIN does not fit an int.
  unsigned u = static_cast<unsigned>(v);
  if (v < 0) {
    *p++ = '-';
    u = 0u - u;
  }
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  for (int i = n; i < width; ++i) *p++ = '0';
  while (n > 0) *p++ = digits[--n];
  return p;
}

// The text of getDate into buf (text_capacity bytes); returns its length.
int format(char* buf, const int* f, int form) {
  char* p = buf;
  p = put_number(p, f[0], 2);
  *p++ = '.';
  p = put_number(p, f[1], 2);
  *p++ = '.';
  p = put_number(p, f[2], 4);
  *p++ = ' ';
  p = put_number(p, f[3], 2);
  *p++ = ':';
  p = put_number(p, f[4], 2);
  *p++ = ':';
  p = put_number(p, f[5], 2);
  if (form > 0) {
    const int n = form < 6 ? form : 6;
    *p++ = '.';
    p = put_number(p, f[6] / pwd[n - 1], n);
  }
  return static_cast<int>(p - buf);
}

// Rounding of rget for a form: half a unit of its last digit; none for
// form 6 and more, whose last digit is the microsecond itself, nor for a
// negative form.
int rounding(int form) { return form >= 0 && form < 6 ? rnd[form] : 0; }

}  // namespace

int ird(int& pos, const char* s, bool skip) {
  int p = pos;
  if (skip)
    while (is_space(s[p])) ++p;
  if (!is_digit(s[p])) {
    pos = p;
    return -1;
  }
  // Accumulated only while it can still fit an int, so no run of digits,
  // however long, overflows: v stays below 10 * 2^31.
  std::int64_t v = 0;
  bool too_big = false;
  for (; is_digit(s[p]); ++p) {
    if (too_big) continue;
    v = v * 10 + (s[p] - '0');
    too_big = v > INT_MAX;
  }
  pos = p;
  return too_big ? -1 : static_cast<int>(v);
}

int frd(int& pos, const char* s) {
  if (s[pos] != '.') return 0;
  int p = pos + 1;
  int v = 0;  // the first seven digits: [0, 9999999]
  int n = 0;
  for (; is_digit(s[p]); ++p) {
    if (n < 7) {
      v = v * 10 + (s[p] - '0');
      ++n;
    }
  }
  for (; n < 7; ++n) v *= 10;
  pos = p;
  return (v + 5) / 10;  // [0, 1000000]
}

bool setDate(int* f, const char* s) {
  int end = 0;
  return parse(f, s, end);
}

std::string getDate(const int* f, int form) {
  char buf[text_capacity];
  return std::string(buf, static_cast<std::size_t>(format(buf, f, form)));
}

bool date::set(const std::string& text) {
  int f[7];
  int end = 0;
  std::int64_t count = 0;
  // The length bound keeps the int positions of the parse exact.
  if (text.size() >= static_cast<std::size_t>(INT_MAX) ||
      !parse(f, text.c_str(), end) ||
      static_cast<std::size_t>(end) != text.size() || !count_of(f, count)) {
    usec = -1;
    return false;
  }
  usec = count;
  return usec >= 0;
}

void date::setnc(const int* f) {
  std::int64_t count = 0;
  usec = count_of(f, count) ? count : -1;
}

void date::getnc(int* f) const { fields_of(usec, 0, f); }

namespace {

// The text of form `form` of the valid count `usec` + add.
std::string text_of(std::int64_t usec, int add, int form) {
  int f[7];
  fields_of(usec, add, f);
  char buf[text_capacity];
  return std::string(buf, static_cast<std::size_t>(format(buf, f, form)));
}

}  // namespace

bool date::get(std::string& text, int form) const {
  if (!valid()) return false;
  text = text_of(usec, 0, form);
  return true;
}

std::string date::getstr(int form) const {
  return valid() ? text_of(usec, 0, form) : std::string();
}

bool date::rget(std::string& text, int form) const {
  if (!valid()) return false;
  text = text_of(usec, rounding(form), form);
  return true;
}

std::string date::rgetstr(int form) const {
  return valid() ? text_of(usec, rounding(form), form) : std::string();
}

std::ostream& operator<<(std::ostream& os, const date& d) {
  if (!d.valid()) return os;
  int f[7];
  d.getnc(f);
  char buf[text_capacity];
  return os << std::string_view(buf,
                                static_cast<std::size_t>(format(buf, f, 6)));
}

std::istream& operator>>(std::istream& is, date& d) {
  std::string text;
  if (!detail::take_braced(is, text)) {
    d.usec = -1;
    is.clear(std::ios::badbit);
  } else if (!d.set(text)) {
    is.clear(std::ios::badbit);
  }
  return is;
}

void date_test() {
  std::cout << "-ta\n"
            << "-ta\n";
  int f[7];
  date d;
  if (setDate(f, "")) d.setnc(f);
  for (int i = 0; i < 2; ++i) std::cout << (d.valid() ? "+tc\n" : "-tc\n");
  std::cout << sizeof(d.usec) << ' ' << 8 << '\n';
}

}  // namespace DT
