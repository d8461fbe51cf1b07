#include "dts/calendar.h"

#include <gtest/gtest.h>

namespace {

// The leap rule written out on its own, so that the walks below check the
// library against an independent count of days rather than against itself.
bool is_leap(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int month_length(int m, int y) {
  static const int len[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return len[m - 1] + (m == 2 && is_leap(y) ? 1 : 0);
}

struct Dmy {
  int d, m, y;
};

TEST(DtCalendar, WorkedValues) {
  struct Case {
    Dmy date;
    int abs_day;
    int rel_day;
  };
  const Case cases[] = {
      {{29, 2, 0}, -1, 60},           {{1, 3, 0}, 0, 61},
      {{1, 1, 1}, 306, 1},            {{1, 1, 1970}, 719468, 1},
      {{1, 1, 2000}, 730425, 1},      {{1, 1, 2019}, 737365, 1},
      {{1, 3, 2019}, 737424, 60},     {{5, 6, 2019}, 737520, 156},
      {{29, 2, 2020}, 737789, 60},    {{31, 12, 2020}, 738095, 366},
      {{31, 12, 9999}, 3652364, 365},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.date.d << "." << c.date.m << "."
                                    << c.date.y);
    const int dmy[3] = {c.date.d, c.date.m, c.date.y};
    EXPECT_EQ(DT::absDay(c.date.d, c.date.m, c.date.y), c.abs_day);
    EXPECT_EQ(DT::absDay(dmy), c.abs_day);
    EXPECT_EQ(DT::absDay64(c.date.d, c.date.m, c.date.y), c.abs_day);
    EXPECT_EQ(DT::relDay(c.date.d, c.date.m, c.date.y), c.rel_day);
    int back[3] = {};
    DT::dmyDate(back, c.abs_day);
    EXPECT_EQ(back[0], c.date.d);
    EXPECT_EQ(back[1], c.date.m);
    EXPECT_EQ(back[2], c.date.y);
  }
}

// The day enters linearly, and a month outside 1..12 counts on in years:
// the parser relies on the first (31.2. is 3.3.), setnc on both.
TEST(DtCalendar, OutOfRangeFieldsCountOn) {
  struct Case {
    Dmy given, same_as;
  };
  const Case cases[] = {
      {{31, 2, 2019}, {3, 3, 2019}},   {{0, 1, 2019}, {31, 12, 2018}},
      {{0, 3, 2020}, {29, 2, 2020}},   {{366, 1, 2019}, {1, 1, 2020}},
      {{-1, 1, 2019}, {30, 12, 2018}}, {{1, 13, 2019}, {1, 1, 2020}},
      {{1, 0, 2019}, {1, 12, 2018}},   {{1, 26, 2019}, {1, 2, 2021}},
      {{1, -11, 2019}, {1, 1, 2018}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.given.d << "." << c.given.m << "."
                                    << c.given.y);
    EXPECT_EQ(DT::absDay(c.given.d, c.given.m, c.given.y),
              DT::absDay(c.same_as.d, c.same_as.m, c.same_as.y));
  }
  EXPECT_EQ(DT::absDay(31, 2, 2019), 737426);
  EXPECT_EQ(DT::absDay(0, 1, 2019), 737364);
  EXPECT_EQ(DT::relDay(0, 1, 2019), 0);
  EXPECT_EQ(DT::relDay(1, 13, 2019), 366);
}

// Every day from 1 March of year -800 (two 400-year eras before day 0) to
// 31 December 9999: each day number's date is the day after the previous
// one's, and absDay maps it back. This pins every day, not only the
// samples above, and the era boundaries on both sides of day 0.
TEST(DtCalendar, EveryDayNumberRoundTrips) {
  const int first = -2 * 146097;
  const int last = 3652364;
  int dmy[3];
  DT::dmyDate(dmy, first);
  ASSERT_EQ(dmy[0], 1);
  ASSERT_EQ(dmy[1], 3);
  ASSERT_EQ(dmy[2], -800);
  Dmy expect{1, 3, -800};
  for (int n = first; n <= last; ++n) {
    DT::dmyDate(dmy, n);
    if (dmy[0] != expect.d || dmy[1] != expect.m || dmy[2] != expect.y ||
        DT::absDay(dmy) != n) {
      FAIL() << "day " << n << ": " << dmy[0] << "." << dmy[1] << "."
             << dmy[2] << ", expected " << expect.d << "." << expect.m << "."
             << expect.y << ", back " << DT::absDay(dmy);
    }
    if (++expect.d > month_length(expect.m, expect.y)) {
      expect.d = 1;
      if (++expect.m > 12) {
        expect.m = 1;
        ++expect.y;
      }
    }
  }
  EXPECT_EQ(expect.d, 1);
  EXPECT_EQ(expect.m, 1);
  EXPECT_EQ(expect.y, 10000);
}

// The int limits: the 64-bit day number is exact where the int one has no
// room, and dmyDate gives every int its date.
TEST(DtCalendar, ExtremeYearsAndDayNumbers) {
  // 1 March of year Y: 365 days a year plus one for each leap day of the
  // years 1..Y.
  for (long long y : {2147483647LL, 5879610LL, 400LL, 1LL}) {
    EXPECT_EQ(DT::absDay64(1, 3, static_cast<int>(y)),
              365 * y + y / 4 - y / 100 + y / 400)
        << y;
  }
  for (int n : {2147483647, -2147483647 - 1, 2000000000, -1, -366}) {
    SCOPED_TRACE(n);
    int dmy[3];
    DT::dmyDate(dmy, n);
    EXPECT_EQ(DT::absDay(dmy), n);
    EXPECT_GE(dmy[0], 1);
    EXPECT_LE(dmy[0], month_length(dmy[1], dmy[2]));
  }
  int dmy[3];
  DT::dmyDate(dmy, -366);
  EXPECT_EQ(dmy[0], 1);
  EXPECT_EQ(dmy[1], 3);
  EXPECT_EQ(dmy[2], -1);
}

// relDay and dmDate over every day of a common and of a leap year, with
// the walk again counting the days independently.
TEST(DtCalendar, EveryDayOfTheYearRoundTrips) {
  for (int y : {2019, 2020, 1900, 2000, 0}) {
    SCOPED_TRACE(y);
    int n = 0;
    for (int m = 1; m <= 12; ++m) {
      for (int d = 1; d <= month_length(m, y); ++d) {
        ++n;
        ASSERT_EQ(DT::relDay(d, m, y), n) << d << "." << m;
        int dd = 0;
        int mm = 0;
        DT::dmDate(n, y, dd, mm);
        ASSERT_EQ(dd, d) << "day of year " << n;
        ASSERT_EQ(mm, m) << "day of year " << n;
      }
    }
    EXPECT_EQ(n, is_leap(y) ? 366 : 365);
  }
}

TEST(DtCalendar, DayOfYearWrapsAroundTheYear) {
  struct Case {
    int n, y;
    int d, m;
  };
  const Case cases[] = {
      {60, 2019, 1, 3},   {60, 2020, 29, 2},  {0, 2019, 31, 12},
      {366, 2019, 1, 1},  {366, 2020, 31, 12}, {367, 2020, 1, 1},
      {-1, 2019, 30, 12}, {730, 2019, 31, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " of " << c.y);
    int d = 0;
    int m = 0;
    DT::dmDate(c.n, c.y, d, m);
    EXPECT_EQ(d, c.d);
    EXPECT_EQ(m, c.m);
  }
  // The reduction must not overflow at the int limits.
  for (int n : {2147483647, -2147483647 - 1}) {
    int d = 0;
    int m = 0;
    DT::dmDate(n, 2019, d, m);
    EXPECT_EQ(DT::relDay(d, m, 2019), ((n % 365) + 365) % 365) << n;
  }
}

TEST(DtCalendar, MonthLengths) {
  struct Case {
    int m, y, days;
  };
  const Case cases[] = {
      {2, 1900, 28}, {2, 2019, 28}, {2, 2100, 28}, {2, 2000, 29},
      {2, 2020, 29}, {2, 0, 29},    {2, -4, 29},   {2, -100, 28},
      {1, 2019, 31}, {4, 2019, 30}, {6, 2019, 30}, {7, 2019, 31},
      {8, 2019, 31}, {9, 2019, 30}, {11, 2019, 30}, {12, 2019, 31},
      {14, 2019, 29},  // February 2020
      {0, 2019, 31},   // December 2018
  };
  for (const Case& c : cases)
    EXPECT_EQ(DT::lMonth(c.m, c.y), c.days) << c.m << "/" << c.y;
}

}  // namespace
