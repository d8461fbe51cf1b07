// The text forms every report is built from: UTC times and sample values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "helpers.h"
#include "qvtinfo/csv.h"
#include "qvtinfo/format.h"

namespace {

using qvtinfo::iso_time;
using qvtinfo_test::may5_noon;

constexpr std::int64_t day = 86400000000LL;
// 1 January 1970, day 719468 of the calendar.
constexpr std::int64_t unix0 = 719468LL * day;

struct time_case {
  std::int64_t usec;
  int digits;
  const char* text;
};

TEST(IsoTime, CalendarAndFractions) {
  const time_case cases[] = {
      {may5_noon, 0, "2019-05-05T12:00:00Z"},
      {unix0, 0, "1970-01-01T00:00:00Z"},
      {unix0 - 1000000, 0, "1969-12-31T23:59:59Z"},
      {unix0 + (18321LL * 86400 + 86399) * 1000000, 0, "2020-02-29T23:59:59Z"},
      {unix0 + 18322LL * day, 0, "2020-03-01T00:00:00Z"},
      {0, 0, "0000-03-01T00:00:00Z"},
      {may5_noon + 500000, 1, "2019-05-05T12:00:00.5Z"},
      {may5_noon + 250000, 2, "2019-05-05T12:00:00.25Z"},
      {may5_noon + 1, 6, "2019-05-05T12:00:00.000001Z"},
      {may5_noon + 999999, 3, "2019-05-05T12:00:00.999Z"},  // cut, as form 3
      {may5_noon + 3599999999LL, 6, "2019-05-05T12:59:59.999999Z"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(iso_time(c.usec, c.digits), c.text) << c.usec;
}

// One clock serves a whole CSV export; the cached date must follow the
// times across midnight and back.
TEST(IsoTime, ClockFollowsDayChanges) {
  qvtinfo::iso_clock clock(0);
  const std::int64_t midnight = unix0 + 18321LL * day;  // 29.02.2020
  const std::pair<std::int64_t, const char*> seq[] = {
      {midnight - 1000000, "2020-02-28T23:59:59Z"},
      {midnight, "2020-02-29T00:00:00Z"},
      {midnight + day, "2020-03-01T00:00:00Z"},
      {midnight - 1000000, "2020-02-28T23:59:59Z"},
  };
  for (const auto& [usec, text] : seq) {
    char b[qvtinfo::max_time_chars];
    EXPECT_EQ(std::string(b, clock.put(b, usec)), text);
  }
}

TEST(IsoTime, FractionDigitsFollowSamplingAndStart) {
  struct c {
    std::int64_t date, sampling;
    int digits;
  };
  const c cases[] = {
      {may5_noon, 1000000, 0},        {may5_noon, 60000000, 0},
      {may5_noon, 500000, 1},         {may5_noon, 250000, 2},
      {may5_noon, 100, 4},            {may5_noon, 1, 6},
      {may5_noon + 500000, 1000000, 1},  // a start between seconds
      {may5_noon + 3, 2000000, 6},
  };
  for (const auto& x : cases)
    EXPECT_EQ(qvtinfo::fraction_digits(x.date, x.sampling), x.digits)
        << x.date << " " << x.sampling;
}

TEST(Value, MissingIsEmpty) { EXPECT_EQ(qvtinfo::value_text(NAN), ""); }

// The text keeps exactly what a single holds: it reads back to the same
// single, and is no longer than needed.
TEST(Value, ShortestSingleThatReadsBack) {
  const struct {
    double v;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {10.0, "10"},
      {-0.875, "-0.875"},
      {static_cast<float>(0.1), "0.1"},  // the single's noise is not shown
      {48123.457, "48123.457"},
      {static_cast<float>(1.0 / 3), "0.33333334"},
      {1e-7, "1e-07"},
      {-1.5e30, "-1.5e+30"},
  };
  for (const auto& c : cases) EXPECT_EQ(qvtinfo::value_text(c.v), c.text);
  for (double v : {3.14159265358979, -123456.789, 1e-30, 9.999999e37,
                   0.000123456789, 65535.25}) {
    const std::string t = qvtinfo::value_text(v);
    EXPECT_EQ(std::strtof(t.c_str(), nullptr), static_cast<float>(v)) << t;
  }
}

TEST(CsvField, QuotedOnlyWhenNeeded) {
  EXPECT_EQ(qvtinfo::csv_field("Bx [nT]"), "Bx [nT]");
  EXPECT_EQ(qvtinfo::csv_field("a,b"), "\"a,b\"");
  EXPECT_EQ(qvtinfo::csv_field("say \"x\""), "\"say \"\"x\"\"\"");
  EXPECT_EQ(qvtinfo::csv_field("two\nlines"), "\"two\nlines\"");
}

}  // namespace
