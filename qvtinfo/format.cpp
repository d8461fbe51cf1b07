#include "qvtinfo/format.h"

#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "dts/calendar.h"

namespace qvtinfo {

namespace {

constexpr std::int64_t usec_per_day = 86400000000LL;

// Writes v (0 .. 10^w - 1) as exactly w digits.
char* put_fixed(char* p, std::int64_t v, int w) {
  for (int i = w - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return p + w;
}

}  // namespace

char* put_value(char* p, double v) {
  if (std::isnan(v)) return p;
  // A scale can carry a decoded value beyond what a single holds; it is
  // written as the double it is rather than as a single's infinity.
  if (std::isfinite(v) && std::fabs(v) > FLT_MAX)
    return std::to_chars(p, p + max_value_chars, v).ptr;
  return std::to_chars(p, p + max_value_chars, static_cast<float>(v)).ptr;
}

std::string value_text(double v) {
  char b[max_value_chars];
  return std::string(b, put_value(b, v));
}

int fraction_digits(std::int64_t date_usec, std::int64_t sampling_usec) {
  int k = 0;
  std::int64_t unit = 1000000;
  while (k < 6 && (date_usec % unit != 0 || sampling_usec % unit != 0)) {
    unit /= 10;
    ++k;
  }
  return k;
}

char* iso_clock::put(char* p, std::int64_t usec) {
  // Floor division: a report may reach before the date's own day 0.
  std::int64_t day = usec / usec_per_day;
  std::int64_t rest = usec % usec_per_day;
  if (rest < 0) {
    rest += usec_per_day;
    --day;
  }
  if (day != day_) {
    day_ = day;
    int dmy[3];
    DT::dmyDate(dmy, static_cast<int>(day));
    char* q = prefix_;
    int y = dmy[2];
    if (y < 0) {
      *q++ = '-';
      y = -y;
    }
    if (y > 9999)
      q = std::to_chars(q, prefix_ + sizeof prefix_, y).ptr;
    else
      q = put_fixed(q, y, 4);
    *q++ = '-';
    q = put_fixed(q, dmy[1], 2);
    *q++ = '-';
    q = put_fixed(q, dmy[0], 2);
    *q++ = 'T';
    prefix_len_ = static_cast<int>(q - prefix_);
  }
  std::memcpy(p, prefix_, static_cast<std::size_t>(prefix_len_));
  p += prefix_len_;
  const std::int64_t sec = rest / 1000000;
  p = put_fixed(p, sec / 3600, 2);
  *p++ = ':';
  p = put_fixed(p, sec / 60 % 60, 2);
  *p++ = ':';
  p = put_fixed(p, sec % 60, 2);
  if (digits_ > 0) {
    std::int64_t frac = rest % 1000000;
    for (int i = digits_; i < 6; ++i) frac /= 10;
    *p++ = '.';
    p = put_fixed(p, frac, digits_);
  }
  *p++ = 'Z';
  return p;
}

std::string iso_time(std::int64_t usec, int digits) {
  char b[max_time_chars];
  iso_clock c(digits);
  return std::string(b, c.put(b, usec));
}

}  // namespace qvtinfo
