// One day of LEMI-424 records, one a second: 86,400 lines of 24 fields,
// about 13 MB, as the logger writes them.
//
// Two kinds of day: a quiet one, whose electric fields drift slowly, so
// that a number keeps its width and sign for minutes; and a noisy one,
// whose electric fields jump from second to second, so that
// the blanks in front of them move on nearly every line (the logger
// right-aligns its columns: the field ends stay put).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace lemi_day {

inline constexpr int records = 86400;

enum class kind { quiet, noisy };

// A repeatable value in [-1, 1) for second t and channel c.
inline double noise(int t, int c) {
  std::uint64_t x = static_cast<std::uint64_t>(t) * 0x9E3779B97F4A7C15ull +
                    static_cast<std::uint64_t>(c) * 0xBF58476D1CE4E5B9ull;
  x ^= x >> 31;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 29;
  return static_cast<double>(x >> 11) / static_cast<double>(1ull << 52) - 1.0;
}

// Day, month and year of the date `days` days after 5 May 2019.
inline void date_after(int days, int& d, int& m, int& y) {
  static constexpr int month_days[] = {31, 28, 31, 30, 31, 30,
                                       31, 31, 30, 31, 30, 31};
  d = 5 + days;
  m = 5;
  y = 2019;
  for (;;) {
    const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
    const int n = month_days[m - 1] + (m == 2 && leap ? 1 : 0);
    if (d <= n) return;
    d -= n;
    if (++m > 12) {
      m = 1;
      ++y;
    }
  }
}

// The record t seconds after midnight of 5 May 2019 (t may run past a
// day: the date moves on).
inline std::string line(int t, kind k = kind::quiet) {
  const double w = 2.0 * 3.141592653589793 * t;
  // Decimals that end in all digits, as real samples do.
  const double jitter = ((t * 7919) % 1000) / 1000.0;
  double e[4] = {35.0 * std::sin(w / 97.0 + 0.2) + 2.0 * jitter,
                 -28.0 * std::sin(w / 61.0 + 0.7) - 2.0 * jitter,
                 33.9 * std::sin(w / 97.0 + 0.2) + 1.5 * jitter,
                 -28.6 * std::sin(w / 61.0 + 0.7) - 1.5 * jitter};
  if (k == kind::noisy)
    // Either sign, one to three whole digits, the fewer the likelier: a
    // field takes one of four widths.
    for (int c = 0; c < 4; ++c) {
      const double n = noise(t, c);
      e[c] = std::copysign(std::pow(10.0, 2.95 * n * n), n) +
             0.01 * e[c];
    }
  int day, month, year;
  date_after(t / records, day, month, year);
  const int s = t % records;
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "%04d %02d %02d %02d %02d %02d %10.3f %10.3f %10.3f %6.2f %6.2f "
                "%9.3f %9.3f %9.3f %9.3f %5.2f 179.3 5027.1234 N 03030.5678 E "
                "2 09 0\n",
                year, month, day, s / 3600, s / 60 % 60, s % 60,
                21453.0 + 12.5 * std::sin(w / 5400.0) + 0.05 * jitter,
                1732.0 + 8.0 * std::sin(w / 7200.0 + 1.0) - 0.05 * jitter,
                43612.0 - 6.0 * std::sin(w / 9000.0 + 0.5) + 0.03 * jitter,
                21.4 + 0.8 * std::sin(w / 86400.0),
                24.9 + 1.1 * std::sin(w / 86400.0 + 0.3), e[0], e[1], e[2],
                e[3], 12.6 - 0.00001 * s);
  return buf;
}

// Writes `days` days from day `first` on (0: 5 May 2019) to `path` line
// by line, so that making the file costs no memory to speak of.
inline bool write(const std::string& path, kind k = kind::quiet, int days = 1,
                  int first = 0) {
  std::ofstream out(path, std::ios::binary);
  for (int t = first * records; t < (first + days) * records; ++t)
    out << line(t, k);
  return static_cast<bool>(out);
}

}  // namespace lemi_day
