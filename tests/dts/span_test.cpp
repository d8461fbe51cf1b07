/*
 * Pins down the text forms of DT::time, a signed 64-bit count of microseconds. The tests go from
 * count to text with get(), operator<< and rgetstr(), and from text to count with set() and
 * operator>>. Most are tables of cases walked by a loop, with fixed literals as the expected
 * results, while the round-trip test needs none because it checks set() against get(). Each test
 * builds its own values, so they share nothing but the two limits below and can run in any order.
 */
#include "dts/span.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// One microsecond further from zero than kMax, so its magnitude does not fit the signed type: a
// plain negation before formatting would overflow. Hence the expected texts end in .775808 here
// and .775807 for kMax.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Each count's compact text; those of 0 or more also read back.
TEST(DtSpan, CompactText) {
  struct Case {
    std::int64_t usec;
    const char* text;
  };
  // Components that are zero are dropped and a fraction has no leading 0: 60250000 is 60 s and .25
  // s, so "1m .25s", and 3605000000 skips its minutes as "1h 5s".
  const Case cases[] = {
      {0, "0s"},
      {1, ".000001s"},
      {500000, ".5s"},
      {1000000, "1s"},
      {1500000, "1.5s"},
      {59500000, "59.5s"},
      {60250000, "1m .25s"},
      {90000000, "1m 30s"},
      {120000000, "2m"},
      {123456789, "2m 3.456789s"},
      {3605000000, "1h 5s"},
      {86400000000, "1d"},
      {86400000001, "1d .000001s"},
      {86400500000, "1d .5s"},
      {90061500000, "1d 1h 1m 1.5s"},
      {277200000007, "3d 5h .000007s"},
      {kMax, "106751991d 4h 54.775807s"},
      {-500000, "-  .5s"},
      {-90000000, "-  1m 30s"},
      {kMin, "-  106751991d 4h 54.775808s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DT::time{c.usec}.get(), c.text);
    std::ostringstream os;
    os << DT::time{c.usec};
    EXPECT_EQ(os.str(), c.text);
    // A nonzero start shows that a refused text really sets the count to 0 instead of leaving it
    // alone.
    DT::time back{12345};
    EXPECT_EQ(back.set(c.text), c.usec >= 0);
    EXPECT_EQ(back.usec, c.usec >= 0 ? c.usec : 0);
  }
}

TEST(DtSpan, ParsesAcceptedTexts) {
  struct Case {
    const char* text;
    std::int64_t usec;
  };
  // A number without a unit is seconds, and parts add up in any order, repeats included: "1h30" is
  // 3600 + 30 s. Digits past the sixth round half up, so "1.0000005s" gives 1000001. A single
  // number may reach 2147483647 whatever its unit, as long as the sum fits 64 bits.
  const Case cases[] = {
      {"1s", 1000000},         {"1", 1000000},
      {" 1s ", 1000000},       {"1 s", 1000000},
      {"1.s", 1000000},        {"0.5", 500000},
      {".5s", 500000},         {"1m30s", 90000000},
      {"1m 30s", 90000000},    {"90", 90000000},
      {"1m .5", 60500000},     {"1m.5", 60500000},
      {".5 1", 1500000},       {"0", 0},
      {"0s", 0},               {"1s1m", 61000000},
      {"1m1m", 120000000},     {"1 2 3", 6000000},
      {"1h30", 3630000000},    {"2d 3h 4m 5s", 183845000000},
      {"0001m", 60000000},
      {"1.0000005s", 1000001}, {"1.0000004s", 1000000},
      {".9999995", 1000000},   {"1.1234567s", 1123457},
      {"1.12345678s", 1123457},
      {"2147483647", 2147483647000000},
      {"2147483647h", 2147483647LL * 3600000000},
      {"106751991d", 106751991LL * 86400000000},
      {"106751991d 4h 54.775807s", kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DT::time t;
    EXPECT_TRUE(t.set(c.text));
    EXPECT_EQ(t.usec, c.usec);
  }
}

TEST(DtSpan, ErrorCases) {
  struct Case {
    // A std::string, not a char pointer, because the NUL case must keep its three bytes; cut at
    // the NUL it would be "1s", which is accepted.
    std::string text;
    const char* reason;
  };
  const Case cases[] = {
      {"", "empty"},
      {"  ", "blanks only"},
      {"s", "unit without a number"},
      {".", "point without a digit"},
      {"-1s", "sign"},
      {"1x", "unknown unit"},
      {"1S", "upper-case unit"},
      {"1ss", "second unit letter"},
      {"1mm", "second unit letter"},
      {"1m s", "unit letter after blanks"},
      {"1.5m", "fraction of a minute"},
      {"0.1m", "fraction of a minute"},
      {"1.d", "point before a day unit"},
      {"1 .5", "point after blanks"},
      {"1..5", "second point"},
      {"1e3", "exponent"},
      {"1,5", "comma"},
      {"1\t", "tab is no separator"},
      {"\t1", "tab is no separator"},
      {std::string("1s\0", 3), "NUL inside the text"},
      {"2147483648", "number above 2,147,483,647"},
      {"99999999999999999999999s", "number far above the int range"},
      {"106751992d", "day count beyond 64 bits"},
      {"106751991d 4h 54.775808s", "sum one past the largest count"},
      {"106751991d 1d", "sum beyond 64 bits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    DT::time t{12345};
    EXPECT_FALSE(t.set(c.text)) << c.text;
    // Nothing of a partly valid text may remain: in "106751991d 1d" the first part fits by itself,
    // yet the count must be 0.
    EXPECT_EQ(t.usec, 0) << c.text;
  }
}

// get() then set() gives the count back, over the whole range and at the
// unit boundaries, where a component is dropped or the fraction moves.
TEST(DtSpan, CompactTextRoundTrips) {
  std::vector<std::int64_t> counts = {0,           1,           999999,
                                      1000000,     59999999,    60000000,
                                      60000001,    3599999999,  3600000000,
                                      86399999999, 86400000000, 86400000001,
                                      kMax - 1,    kMax};
  std::mt19937_64 gen(86400);
  std::uniform_int_distribution<std::int64_t> any(0, kMax);
  // A draw over the whole range is almost never under a week, so short spans get a distribution of
  // their own.
  std::uniform_int_distribution<std::int64_t> week(0, 7 * 86400000000LL);
  for (int i = 0; i < 20000; ++i) {
    counts.push_back(any(gen));
    counts.push_back(week(gen));
  }
  for (std::int64_t c : counts) {
    const std::string text = DT::time{c}.get();
    DT::time back;
    ASSERT_TRUE(back.set(text)) << c << " " << text;
    ASSERT_EQ(back.usec, c) << text;
  }
}

TEST(DtSpan, ClockText) {
  struct Case {
    std::int64_t usec;
    // Decimals to show, at most six: 9 prints as 6 does. 0 rounds to the whole second and -1 cuts,
    // so 4.5 s gives 5 and 4.
    int form;
    const char* text;
  };
  const Case cases[] = {
      {93784500000, 3, "1 2:3:4.500"},
      {93784500000, 0, "1 2:3:5"},
      {93784500000, -1, "1 2:3:4"},
      {93784500000, 6, "1 2:3:4.500000"},
      {93784500000, 9, "1 2:3:4.500000"},
      {93784123456, 1, "1 2:3:4.1"},
      {93784123456, 5, "1 2:3:4.12346"},
      {0, 2, "0 0:0:0.00"},
      {86399999999, 3, "1 0:0:0.000"},  // rounding carries into the day
      {86399999999, 6, "0 23:59:59.999999"},
      {-90000000, 0, "-0 0:1:30"},
      {-93784500000, 0, "-1 2:3:5"},
      {kMax, 6, "106751991 4:0:54.775807"},
      {kMax, 0, "106751991 4:0:55"},
      {kMin, 6, "-106751991 4:0:54.775808"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DT::time{c.usec}.rgetstr(c.form), c.text)
        << c.usec << " form " << c.form;
}

TEST(DtSpan, StreamInput) {
  struct Case {
    std::string input;
    bool ok;
    std::int64_t usec;
  };
  const Case cases[] = {
      {"1s}", true, 1000000},
      {"1m 30s }rest", true, 90000000},
      {"1s", false, 0},  // no '}' before the end
      {"}", false, 0},
      {"1x}", false, 0},
      {"-  .5s}", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::istringstream is(c.input);
    DT::time t{12345};
    is >> t;
    EXPECT_EQ(t.usec, c.usec);
    if (c.ok) {
      EXPECT_TRUE(is.good());
      // The closing brace is left for the caller to consume.
      EXPECT_EQ(is.peek(), '}');
    } else {
      // An exact match: badbit alone, without eofbit even where the input ran out.
      EXPECT_EQ(is.rdstate(), std::ios::badbit);
    }
  }

  // A stream that has already failed still zeroes the target, and its failbit gives way to badbit.
  std::istringstream failed("1s}");
  failed.setstate(std::ios::failbit);
  DT::time t{12345};
  failed >> t;
  EXPECT_EQ(t.usec, 0);
  EXPECT_EQ(failed.rdstate(), std::ios::badbit);
}

TEST(DtSpan, Compares) {
  EXPECT_EQ(DT::time{}, DT::time{0});
  EXPECT_LT(DT::time{-1}, DT::time{});
  EXPECT_GT(DT::time{1000000}, DT::time{999999});
}

}  // namespace
