// The conversions follow Howard Hinnant's days_from_civil and
// civil_from_days: the year is split into 400-year eras of 146097 days
// each, and the day within an era is mapped with plain integer division.
// Counting years from March puts February last, so the leap day never sits
// in the middle of the month arithmetic. Eras are found with flooring
// division, which is what carries the same formulas over to negative years
// and day numbers.
#include "dts/calendar.h"

#include "dts/floor_div.h"

namespace DT {

namespace {

constexpr std::int64_t days_per_era = 146097;  // 400 * 365 + 97 leap days

using detail::floor_div;
using detail::floor_mod;

// Day of the March-based year that starts month mp (0 = March .. 11 =
// February): 0, 31, 61, ..., 337. The months from March on repeat the
// lengths 31 30 31 30 31 in steps of 153 days per five months, which this
// straight line through the month starts reproduces exactly.
constexpr std::int64_t month_start(std::int64_t mp) {  // mp in [0, 11]
  return (153 * mp + 2) / 5;                            // [0, 337]
}

// Day and month of day a of the March-based year (0 = 1 March, 365 = 29
// February of a leap year); the inverse of month_start.
inline void day_month(std::int64_t a, int& d, int& m) {  // a in [0, 365]
  const std::int64_t mp = (5 * a + 2) / 153;               // [0, 11]
  d = static_cast<int>(a - month_start(mp) + 1);           // [1, 31]
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);         // [1, 12]
}

}  // namespace

bool leapYear(std::int64_t y) {
  // A zero remainder means the same for negative y, whatever the sign of %.
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

std::int64_t absDay64(int d, int m, int y) {
  std::int64_t yy = y;                       // [-2^31, 2^31)
  std::int64_t mz = std::int64_t{m} - 1;     // [-2^31 - 1, 2^31 - 1)
  if (mz < 0 || mz > 11) {
    yy += floor_div(mz, 12);                 // within 2^31 + 2^28 of 0
    mz = floor_mod(mz, 12);                  // [0, 11], 0 = January
  }
  const std::int64_t mp = mz >= 2 ? mz - 2 : mz + 10;  // [0, 11], 0 = March
  if (mz < 2) --yy;                          // January and February close
                                             // the March-based year before
  const std::int64_t era = floor_div(yy, 400);     // within 2^23 of 0
  const std::int64_t yoe = yy - era * 400;         // [0, 399]
  const std::int64_t doy = month_start(mp) + d - 1;  // [0, 365] for a day of
                                                     // the month; linear in d
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // doe: [0, 146096] for a day of the month
  return era * days_per_era + doe;  // |result| < 2^40
}

int absDay(int d, int m, int y) {
  // Every day number of an int-sized result is exact; beyond, the value
  // wraps (absDay64 has it).
  return static_cast<int>(absDay64(d, m, y));
}

int absDay(const int* dmy) { return absDay(dmy[0], dmy[1], dmy[2]); }

void dmyDate(int* dmy, int n) {
  const std::int64_t z = n;                          // [-2^31, 2^31)
  const std::int64_t era = floor_div(z, days_per_era);  // [-14699, 14698]
  const std::int64_t doe = z - era * days_per_era;   // [0, 146096]
  // Years of the era: the corrections undo the leap days of each 4-, 100-
  // and 400-year cycle so that one division by 365 finds the year; the last
  // day of the era (doe 146096) stays in year 399.
  const std::int64_t yoe =
      (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // doy: [0, 365], 0 = 1 March
  int d = 0;
  int m = 0;
  day_month(doy, d, m);
  const std::int64_t y = era * 400 + yoe + (m <= 2 ? 1 : 0);
  // y: [-5879600, 5879600), so the int is exact
  dmy[0] = d;
  dmy[1] = m;
  dmy[2] = static_cast<int>(y);
}

int relDay(int d, int m, int y) {
  // Both day numbers share the year, so the difference is small for every
  // day and month of that year, whatever the size of y.
  return static_cast<int>(absDay64(d, m, y) - absDay64(0, 1, y));
}

void dmDate(int n, int y, int& d, int& m) {
  const int len = leapYear(y) ? 366 : 365;
  // n % len lies in (-len, len); adding len makes it positive without any
  // chance of overflow for n near the int limits. 305 days run from
  // 1 March to 31 December, which moves 1 January to day 306 of the
  // March-based year and 29 February to its day 365.
  const int a = (n % len + len + 305) % len;  // [0, len - 1]
  day_month(a, d, m);
}

int lMonth(int m, int y) {
  static constexpr int days[12] = {31, 28, 31, 30, 31, 30,
                                   31, 31, 30, 31, 30, 31};
  std::int64_t mz = std::int64_t{m} - 1;  // 0 = January
  std::int64_t yy = y;
  if (mz < 0 || mz > 11) {
    yy += floor_div(mz, 12);
    mz = floor_mod(mz, 12);  // [0, 11]
  }
  return days[mz] + (mz == 1 && leapYear(yy) ? 1 : 0);
}

}  // namespace DT
