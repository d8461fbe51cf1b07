// One day of LEMI-424 records, one a second: 86,400 lines of 24 fields,
// about 13 MB, as the logger writes them.
#pragma once

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace lemi_day {

inline constexpr int records = 86400;

// The record t seconds after midnight of 5 May 2019.
inline std::string line(int t) {
  const double w = 2.0 * 3.141592653589793 * t;
  // Decimals that end in all digits, as real samples do.
  const double jitter = ((t * 7919) % 1000) / 1000.0;
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "2019 05 05 %02d %02d %02d %10.3f %10.3f %10.3f %6.2f %6.2f "
                "%9.3f %9.3f %9.3f %9.3f %5.2f 179.3 5027.1234 N 03030.5678 E "
                "2 09 0\n",
                t / 3600, t / 60 % 60, t % 60,
                21453.0 + 12.5 * std::sin(w / 5400.0) + 0.05 * jitter,
                1732.0 + 8.0 * std::sin(w / 7200.0 + 1.0) - 0.05 * jitter,
                43612.0 - 6.0 * std::sin(w / 9000.0 + 0.5) + 0.03 * jitter,
                21.4 + 0.8 * std::sin(w / 86400.0),
                24.9 + 1.1 * std::sin(w / 86400.0 + 0.3),
                35.0 * std::sin(w / 97.0 + 0.2) + 2.0 * jitter,
                -28.0 * std::sin(w / 61.0 + 0.7) - 2.0 * jitter,
                33.9 * std::sin(w / 97.0 + 0.2) + 1.5 * jitter,
                -28.6 * std::sin(w / 61.0 + 0.7) - 1.5 * jitter,
                12.6 - 0.00001 * t);
  return buf;
}

// Writes the day to `path` line by line, so that making the file costs no
// memory to speak of.
inline bool write(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  for (int t = 0; t < records; ++t) out << line(t);
  return static_cast<bool>(out);
}

}  // namespace lemi_day
