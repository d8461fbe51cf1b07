/*
 * Formats LEMI-424 record lines for tests from a time, nine values and a ready-made tail.
 */
#include "tests/support/lemi_record.h"

#include <cstdio>

std::string lemi_time(int s) {
  char t[64];
  // 3725 gives 13 02 05; the hour does not wrap at 24.
  std::snprintf(t, sizeof t, "2019 05 05 %02d %02d %02d", 12 + s / 3600,
                s / 60 % 60, s % 60);
  return t;
}

std::string lemi_record(std::string_view time, const lemi_values& values,
                        std::string_view rest) {
  std::string line(time);
  for (const double v : values) {
    char field[64];
    std::snprintf(field, sizeof field, " %.3f", v);
    line += field;
  }
  return line.append(" ").append(rest);
}
