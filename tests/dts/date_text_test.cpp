/*
 * Checks how dates travel between text, seven calendar fields and a single signed count of
 * microseconds, where 0 is midnight of 1 March of year 0. Tables of worked texts pin what the
 * parser takes and refuses, and how each form cuts or rounds when writing. Round trips over fixed
 * and random counts then tie writing and reading together. The later tests go below and around
 * that: the field functions, the number readers, the lookup tables, the stream operators and the
 * arithmetic. Throughout, a negative count stands for no valid date, and -1 is what a failed
 * reading usually leaves.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dts/calendar.h"
#include "dts/date.h"

namespace {

// Counts are in microseconds, so this is one second.
constexpr std::int64_t kSecond = 1000000;
constexpr std::int64_t kDay = 86400 * kSecond;
// The largest count, which lies far beyond the year 10000; tests near it must not add to it
// without checking for overflow first.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// 5 June 2019, 12:34:56.789012.
constexpr std::int64_t kJune5 = 63721773296789012;

// The 64-bit kDay makes the product 64 bits wide, which it needs: 1.1.2000 is day 730425, giving
// 63,108,720,000,000,000.
std::int64_t day_start(int d, int m, int y) { return DT::absDay(d, m, y) * kDay; }

// The accepted texts show where the parser is lenient: letter case, leading zeros, white space
// around the parts, and a day 31 in a short month, which counts on into the next.
TEST(DtDate, ParsesAcceptedTexts) {
  struct Case {
    const char* text;
    std::int64_t usec;
  };
  // The time 12:34:56 is 45296 seconds into the day. The seventh decimal rounds the sixth, so
  // .1234567 gives 123457 microseconds and .0000004 gives none, while 23:59:59.9999995 carries
  // through to midnight of the next day.
  const Case cases[] = {
      {"05.06.2019 12:34:56.789012", kJune5},
      {"5.6.2019 12:34:56.789012", kJune5},
      {"5 Jun 2019 12:34:56.789012", kJune5},
      {"5 jUN 2019\t12:34:56.789012", kJune5},
      {"  5 Jun2019 012:034:056.789012  ", kJune5},
      {"5   JUN \n\t 2019 12:34:56.789012", kJune5},
      {"\r\n0005.0006.0002019 12:34:56.789012\n", kJune5},
      {"1 jan 2000 0:0:0", 63108720000000000},
      {"1.3.0 0:0:0", 0},
      {"31.2.2019 0:0:0", day_start(3, 3, 2019)},
      {"5.6.2019 12:34:56.1234567", day_start(5, 6, 2019) + 45296123457},
      {"5.6.2019 12:34:56.12345678", day_start(5, 6, 2019) + 45296123457},
      {"5.6.2019 12:34:56.0000004", day_start(5, 6, 2019) + 45296000000},
      {"5.6.2019 12:34:56.", day_start(5, 6, 2019) + 45296000000},
      {"5.6.2019 23:59:59.9999995", day_start(6, 6, 2019)},
      {"31.12.9999 23:59:59.999999", day_start(1, 1, 10000) - 1},
      // The last microsecond a 32-bit minute count would reach, and the
      // first beyond it.
      {"23.3.4083 23:59:59.999999", 128849011199999999},
      {"24 Mar 4083 0:0:0", 128849011200000000},
      {"1.1.10000 0:0:0", day_start(1, 1, 10000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DT::date d;
    EXPECT_TRUE(d.set(c.text));
    EXPECT_EQ(d.usec, c.usec);
  }
}

TEST(DtDate, ErrorCases) {
  struct Case {
    // A std::string rather than a char pointer, because the last case holds a NUL that a C string
    // would end at. Its length of 18 counts the 17 visible characters and the NUL.
    std::string text;
    const char* reason;
  };
  const Case cases[] = {
      {"", "empty"},
      {"   ", "white space only"},
      {"5.6.2019", "no time of day"},
      {"5.6.2019 12:34", "no second"},
      {"5 June 2019 0:0:0", "month name longer than three letters"},
      {"5 Jux 2019 0:0:0", "no such month"},
      {"5 Ju", "month name cut short"},
      {"5\tJun 2019 0:0:0", "only a blank may follow the day"},
      {"5 \tJun 2019 0:0:0", "only blanks lead to the month name"},
      {"5/6/2019 0:0:0", "slash separator"},
      {"2019-06-05 0:0:0", "ISO order: day 2019"},
      {"5.6.2019T12:00:00", "T between date and time"},
      {"5.6. 2019 0:0:0", "the year follows its point at once"},
      {"5.6.2019 12: 34:56", "the minute follows its colon at once"},
      {"5.6.2019 12:34: 5", "the second follows its colon at once"},
      {"5.6.2019 12:34:56 x", "trailing text"},
      {"5.6.2019 12:34:56,5", "comma before the fraction"},
      {"5.6.2019 12:34:56.5.5", "second fraction"},
      {"-5.6.2019 0:0:0", "sign"},
      {"0.1.2019 0:0:0", "day 0"},
      {"32.1.2019 0:0:0", "day 32"},
      {"5.0.2019 0:0:0", "month 0"},
      {"5.13.2019 0:0:0", "month 13"},
      {"5.6.2019 24:00:00", "hour 24"},
      {"5.6.2019 23:60:00", "minute 60"},
      {"5.6.2019 23:59:60", "second 60"},
      {"1.1.2147483648 0:0:0", "year above 2,147,483,647"},
      {"5.6.2019 12:34:99999999999999999999", "second far above the int range"},
      {"1.1.2147483647 0:0:0", "count beyond 64 bits"},
      {std::string("5.6.2019 12:34:56\0", 18), "NUL inside the text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // Starts from a valid count, so the -1 below must have been written by the failed set and
    // cannot be left over.
    DT::date d{kJune5};
    EXPECT_FALSE(d.set(c.text)) << c.text;
    EXPECT_EQ(d.usec, -1) << c.text;
  }
}

// These texts parse, but their moment lies before count 0. set reports failure yet keeps the real
// count instead of -1: 29.2.0 is one day before 1 March, and 1 January is 31 + 29 = 60 days before
// it.
TEST(DtDate, BeforeYearZeroKeepsItsNegativeCount) {
  DT::date d;
  EXPECT_FALSE(d.set("29.2.0 0:0:0"));
  EXPECT_EQ(d.usec, -86400000000);
  EXPECT_FALSE(d.set("1 Jan 0 0:0:0"));
  EXPECT_EQ(d.usec, -60 * kDay);
  EXPECT_EQ(d.getstr(0), "");
}

// The form is the number of decimals, and values above 6 write as 6. Form -1 writes whole seconds
// like 0 but does not round: 56.789012 stays 56 where form 0 gives 57.
TEST(DtDate, FormTable) {
  struct Case {
    int form;
    const char* cut;
    const char* rounded;
  };
  const Case cases[] = {
      {-1, "05.06.2019 12:34:56", "05.06.2019 12:34:56"},
      {0, "05.06.2019 12:34:56", "05.06.2019 12:34:57"},
      {1, "05.06.2019 12:34:56.7", "05.06.2019 12:34:56.8"},
      {2, "05.06.2019 12:34:56.78", "05.06.2019 12:34:56.79"},
      {3, "05.06.2019 12:34:56.789", "05.06.2019 12:34:56.789"},
      {4, "05.06.2019 12:34:56.7890", "05.06.2019 12:34:56.7890"},
      {5, "05.06.2019 12:34:56.78901", "05.06.2019 12:34:56.78901"},
      {6, "05.06.2019 12:34:56.789012", "05.06.2019 12:34:56.789012"},
      {7, "05.06.2019 12:34:56.789012", "05.06.2019 12:34:56.789012"},
  };
  const DT::date d{kJune5};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    EXPECT_EQ(d.getstr(c.form), c.cut);
    EXPECT_EQ(d.rgetstr(c.form), c.rounded);
    // The old content shows that get replaces the text instead of appending to it.
    std::string text = "old";
    EXPECT_TRUE(d.get(text, c.form));
    EXPECT_EQ(text, c.cut);
    EXPECT_TRUE(d.rget(text, c.form));
    EXPECT_EQ(text, c.rounded);
  }
  EXPECT_EQ(d.usec, kJune5);  // rounding works on a copy
}

// Each text holds the whole count, since the entries in form 0 fall on full seconds, so reading it
// back must give the same number. The year takes at least four digits and grows to five from 10000
// on.
TEST(DtDate, WritesRangeEnds) {
  struct Case {
    std::int64_t usec;
    int form;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, "01.03.0000 00:00:00"},
      {63108720000000000, 6, "01.01.2000 00:00:00.000000"},
      {day_start(3, 3, 2019), 0, "03.03.2019 00:00:00"},
      {day_start(1, 1, 10000) - 1, 6, "31.12.9999 23:59:59.999999"},
      {day_start(1, 1, 10000), 0, "01.01.10000 00:00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DT::date{c.usec}.getstr(c.form), c.text);
    DT::date back;
    EXPECT_TRUE(back.set(c.text)) << c.text;
    EXPECT_EQ(back.usec, c.usec) << c.text;
  }
}

TEST(DtDate, RoundingCarriesIntoTheNextYear) {
  const DT::date d{day_start(1, 1, 2020) - 1};  // 31.12.2019 23:59:59.999999
  EXPECT_EQ(d.getstr(3), "31.12.2019 23:59:59.999");
  EXPECT_EQ(d.rgetstr(3), "01.01.2020 00:00:00.000");
  EXPECT_EQ(d.rgetstr(0), "01.01.2020 00:00:00");
  // With six decimals there is nothing left to round, so the last microsecond of the year stays in
  // it.
  EXPECT_EQ(d.rgetstr(6), "31.12.2019 23:59:59.999999");

  // Exactly half a second before the year's end rounds up too: the carry
  // must also fire when the rounded part reaches a whole minute exactly.
  const DT::date half{day_start(1, 1, 2020) - 500000};
  EXPECT_EQ(half.rgetstr(0), "01.01.2020 00:00:00");
  // One microsecond less leaves a fraction of .499999, which rounds down; together with the line
  // above this pins the threshold at exactly half.
  EXPECT_EQ(DT::date{half.usec - 1}.rgetstr(0), "31.12.2019 23:59:59");
}

// For a negative count the string forms return an empty text, while get and rget return false and
// leave the caller's string as it was. The smallest 64-bit value is included because it has no
// positive counterpart.
TEST(DtDate, InvalidDateWritesNothing) {
  for (std::int64_t usec : {std::int64_t{-1}, std::int64_t{-kDay},
                            std::numeric_limits<std::int64_t>::min()}) {
    const DT::date d{usec};
    EXPECT_EQ(d.getstr(6), "");
    EXPECT_EQ(d.rgetstr(0), "");
    std::string text = "kept";
    EXPECT_FALSE(d.get(text, 3));
    EXPECT_FALSE(d.rget(text, 3));
    EXPECT_EQ(text, "kept");
    std::ostringstream os;
    os << d;
    EXPECT_EQ(os.str(), "");
  }
}

// The largest count is a date like any other: it writes and reads back,
// and the microsecond after it, which 64 bits cannot hold, is not a date.
TEST(DtDate, LargestCount) {
  const DT::date last{kMax};
  const std::string text = last.getstr(6);
  // The last six digits of the largest count are 775807. The step below relies on the final 7,
  // which it turns into 8 to name the count one higher.
  ASSERT_EQ(text.substr(text.size() - 7), ".775807");
  DT::date d;
  EXPECT_TRUE(d.set(text));
  EXPECT_EQ(d.usec, kMax);

  std::string next = text;
  next.back() = '8';
  EXPECT_FALSE(d.set(next));
  EXPECT_EQ(d.usec, -1);

  // Rounded up, the text names the second after the largest count: shown,
  // but not readable.
  const std::string up = last.rgetstr(0);
  // The fraction .775807 rounds up, so the text must differ from the cut one even though the count
  // it names does not fit.
  EXPECT_NE(up, last.getstr(0));
  EXPECT_FALSE(d.set(up));
}

// Texts written in every form read back to the count cut (or rounded) to
// that form's last digit, for counts spread over the whole range.
TEST(DtDate, TextRoundTrips) {
  std::vector<std::int64_t> counts = {
      0,
      1,
      999999,
      kSecond,
      60 * kSecond - 1,
      kDay - 1,
      kDay,
      day_start(1, 1, 1) - 1,
      kJune5,
      day_start(29, 2, 2020) + 12345,
      128849011199999999,
      128849011200000000,
      day_start(1, 1, 10000) - 1,
      day_start(1, 1, 10000),
      kMax - 500000,
      kMax,
  };
  // The seed is fixed, so a failure comes back on the next run with the same library.
  std::mt19937_64 gen(20190605);
  // Most draws over the full range land far beyond the year 10000, so a second distribution covers
  // the years with four digits.
  std::uniform_int_distribution<std::int64_t> calendar(
      0, day_start(1, 1, 10000) - 1);
  std::uniform_int_distribution<std::int64_t> any(0, kMax);
  for (int i = 0; i < 5000; ++i) {
    counts.push_back(calendar(gen));
    counts.push_back(any(gen));
  }

  for (std::int64_t c : counts) {
    const DT::date d{c};
    DT::date back;
    ASSERT_TRUE(back.set(d.getstr(6))) << c << " " << d.getstr(6);
    ASSERT_EQ(back.usec, c) << d.getstr(6);
    ASSERT_EQ(d.rgetstr(6), d.getstr(6));
    for (int form = 0; form <= 5; ++form) {
      // pwd starts with the unit of one decimal, 100000, so form 0 needs its own unit and form n
      // uses entry n - 1. For form 3 the unit is 1000, and cutting .789012 leaves .789000.
      const std::int64_t unit = form == 0 ? kSecond : DT::pwd[form - 1];
      ASSERT_TRUE(back.set(d.getstr(form)));
      ASSERT_EQ(back.usec, c - c % unit) << form << " " << d.getstr(form);
      // rnd is shifted by one against pwd: entry 0 is half a second, entry 1 half a tenth, so the
      // form indexes it directly.
      const std::int64_t half = DT::rnd[form];
      // Testing against kMax - half keeps the sum below from overflowing. The cut text has been
      // checked by then, so only the rounding is skipped.
      if (c > kMax - half) continue;  // rounds beyond the largest count
      const std::int64_t rounded = (c + half) - (c + half) % unit;
      ASSERT_TRUE(back.set(d.rgetstr(form)));
      ASSERT_EQ(back.usec, rounded) << form << " " << d.rgetstr(form);
    }
  }
}

TEST(DtDate, FieldsInAndOut) {
  // Day, month, year, hour, minute, second and microseconds, in this order.
  int f[7];
  // The parser delivers a rounded-up fraction as 1,000,000 microseconds:
  // the carry into the second is the count's business.
  ASSERT_TRUE(DT::setDate(f, " 5 jun 2019 23:59:59.9999995 "));
  const int parsed[7] = {5, 6, 2019, 23, 59, 59, 1000000};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(f[i], parsed[i]) << i;
  EXPECT_FALSE(DT::setDate(f, "5.6.2019"));
  EXPECT_FALSE(DT::setDate(f, "5.6.2019 12:34:56 x"));

  DT::date{kJune5}.getnc(f);
  const int june5[7] = {5, 6, 2019, 12, 34, 56, 789012};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(f[i], june5[i]) << i;
  // f still holds the fields taken from the count just above. getDate cuts to the form's decimals
  // as getstr does.
  EXPECT_EQ(DT::getDate(f, 3), "05.06.2019 12:34:56.789");

  DT::date d;
  d.setnc(june5);
  EXPECT_EQ(d.usec, kJune5);

  // No checks, but carries: a whole second of microseconds, 31 February,
  // month 13.
  const int carries[7] = {31, 2, 2019, 23, 59, 59, 1000000};
  // 31.2.2019 counts as 3.3.2019, and 23:59:59 plus 1,000,000 microseconds is the midnight after
  // it, hence 4 March.
  d.setnc(carries);
  EXPECT_EQ(d.usec, day_start(4, 3, 2019));
  const int month13[7] = {1, 13, 2019, 0, 0, 0, 0};
  d.setnc(month13);
  EXPECT_EQ(d.usec, day_start(1, 1, 2020));
  const int huge[7] = {1, 1, 2147483647, 0, 0, 0, 0};
  d.setnc(huge);
  // The count for this year does not fit into 64 bits, so the result is -1 and not a wrapped
  // number.
  EXPECT_EQ(d.usec, -1);

  // A negative count takes apart to its moment before 1 March of year 0.
  DT::date{-1}.getnc(f);
  const int before[7] = {29, 2, 0, 23, 59, 59, 999999};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(f[i], before[i]) << i;

  // getDate writes the fields as they are, without checking: a negative day keeps its sign before
  // two digits, and a long year all its digits.
  const int odd[7] = {-5, 6, 123456, 1, 2, 3, 4};
  EXPECT_EQ(DT::getDate(odd, 6), "-05.06.123456 01:02:03.000004");
}

// Both readers move pos past what they used. ird returns -1 both for no digit and for a number
// above the int range, but only in the second case has it consumed the digits. frd rounds at the
// seventh decimal and still consumes those after it: .1234565 gives 123457, and .9999995 gives
// 1,000,000, a full second left for the caller to carry.
TEST(DtDate, NumberReaders) {
  struct IrdCase {
    const char* text;
    int pos;
    // Whether white space before the number may be passed over; without it the digit must stand at
    // pos.
    bool skip;
    int value;
    int end;
  };
  const IrdCase ird_cases[] = {
      {"123x", 0, false, 123, 3},
      {"  42", 0, true, 42, 4},
      {"  42", 0, false, -1, 0},  // no digit at the position
      {"\t\n\v\f\r 7", 0, true, 7, 7},
      {"x", 0, true, -1, 0},
      {"a0009b", 1, false, 9, 5},
      {"2147483647", 0, false, 2147483647, 10},
      {"00000000002147483647", 0, false, 2147483647, 20},
      {"2147483648", 0, false, -1, 10},
      {"99999999999999999999999999 ", 0, false, -1, 26},
  };
  for (const IrdCase& c : ird_cases) {
    SCOPED_TRACE(c.text);
    int pos = c.pos;
    EXPECT_EQ(DT::ird(pos, c.text, c.skip), c.value);
    EXPECT_EQ(pos, c.end);
  }

  struct FrdCase {
    const char* text;
    int value;
    int end;
  };
  const FrdCase frd_cases[] = {
      {".5", 500000, 2},         {".1234565", 123457, 8},
      {".0000004", 0, 8},        {".9999995", 1000000, 8},
      {".123456789x", 123457, 10}, {".", 0, 1},
      {".x", 0, 1},              {"5", 0, 0},  // no point: nothing read
  };
  for (const FrdCase& c : frd_cases) {
    SCOPED_TRACE(c.text);
    int pos = 0;
    EXPECT_EQ(DT::frd(pos, c.text), c.value);
    EXPECT_EQ(pos, c.end);
  }
}

TEST(DtDate, Tables) {
  const char* names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i) EXPECT_STREQ(DT::mon[i], names[i]);
  for (int n = 1; n <= 6; ++n) {
    // Multiplies by ten once for each decimal missing from six: 100000 for n = 1, down to 1 for n
    // = 6. The matching rnd entries run from 500000 down to 5.
    int ten_power = 1;
    for (int k = n; k < 6; ++k) ten_power *= 10;
    EXPECT_EQ(DT::pwd[n - 1], ten_power);
    EXPECT_EQ(DT::rnd[n - 1], 5 * ten_power);
  }
}

// The header reader's value rule: a value ends at '}', which stays in the
// stream; anything else leaves the stream with the bad flag alone.
TEST(DtDate, StreamInput) {
  struct Case {
    std::string input;
    bool ok;
    std::int64_t usec;
  };
  const Case cases[] = {
      {"05.06.2019 12:34:56.789012}", true, kJune5},
      {"5 Jun 2019 12:34:56.789012 }rest", true, kJune5},
      {"5.6.2019}", false, -1},
      {"}", false, -1},
      {"05.06.2019 12:34:56.789012", false, -1},  // no '}' before the end
      {"", false, -1},
      {"29.2.0 0:0:0}", false, -86400000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::istringstream is(c.input);
    // Any count other than an expected one will do, so that a reader leaving the date untouched is
    // noticed.
    DT::date d{12345};
    is >> d;
    EXPECT_EQ(d.usec, c.usec);
    if (c.ok) {
      EXPECT_TRUE(is.good());
      EXPECT_EQ(is.peek(), '}');
    } else {
      // Compared as the whole state: even when the input ran out before a '}', neither the end nor
      // the fail flag may remain set.
      EXPECT_EQ(is.rdstate(), std::ios::badbit);
    }
  }

  std::istringstream failed("05.06.2019 12:34:56.789012}");
  // A stream that has already failed still unsets the date, and its fail flag is replaced by the
  // bad one.
  failed.setstate(std::ios::failbit);
  DT::date d{kJune5};
  failed >> d;
  EXPECT_EQ(d.usec, -1);
  EXPECT_EQ(failed.rdstate(), std::ios::badbit);
  // peek returns the end marker on a stream that is not good, so the flags must go before the next
  // character can be seen.
  failed.clear();
  EXPECT_EQ(failed.peek(), '0');  // nothing was taken
}

TEST(DtDate, StreamRoundTrip) {
  std::ostringstream june5;
  june5 << DT::date{kJune5};
  EXPECT_EQ(june5.str(), "05.06.2019 12:34:56.789012");
  for (std::int64_t usec : {kJune5, std::int64_t{0}, kMax, std::int64_t{-1}}) {
    SCOPED_TRACE(usec);
    std::stringstream ss;
    ss << '{' << DT::date{usec} << '}';
    std::string braced = "{";
    braced.append(DT::date{usec}.getstr(6)).append("}");
    EXPECT_EQ(ss.str(), braced);
    // Drops the opening brace, since the reader expects the stream to stand at the value itself.
    ss.ignore();
    DT::date d;
    ss >> d;
    EXPECT_EQ(d.usec, usec);
    // The unset date writes nothing, and nothing reads back as unset with
    // the stream marked.
    EXPECT_EQ(ss.rdstate(), usec >= 0 ? std::ios::goodbit : std::ios::badbit);
  }
}

// The difference of two dates is a time, and a date plus or minus a time is a date again, all
// exact to the microsecond.
TEST(DtDate, ComparesAndSubtractsByCount) {
  const DT::date a{kJune5};
  const DT::date b{kJune5 + 1500000};
  EXPECT_LT(a, b);
  EXPECT_NE(a, b);
  EXPECT_EQ(b - a, DT::time{1500000});
  EXPECT_EQ(a + DT::time{1500000}, b);
  EXPECT_EQ(b - DT::time{1500000}, a);
  EXPECT_LT(DT::date{}, DT::date{0});  // unset sorts first
}

TEST(DtDate, SelfTestPrintout) {
  // date_test shows its results by printing them, so the output is captured and compared as a
  // whole.
  testing::internal::CaptureStdout();
  DT::date_test();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "-ta\n-ta\n-tc\n-tc\n8 8\n");
}

}  // namespace
