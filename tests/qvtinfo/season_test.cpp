// The season features: shares that never round to all or nothing,
// positions as degrees, time windows, and several data sets at once.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "helpers.h"
#include "known.h"
#include "qvtinfo/cli.h"
#include "qvtinfo/missing.h"
#include "qvtinfo/position.h"
#include "qvtinfo/season.h"
#include "qvtinfo/summary.h"
#include "qvtinfo/window.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace qvtinfo_test;
using qvtinfo::axis;

TEST(Share, NeverRoundsToAllOrNothingUnlessExact) {
  const struct {
    std::int64_t part, whole;
    const char* text;
  } cases[] = {
      {31535999, 31536600, ">99.99%"},  // a year nearly all missing
      {601, 31536600, "<0.01%"},
      {0, 31536600, "0%"},
      {31536600, 31536600, "100.00%"},
      {99995, 100000, ">99.99%"},  // 99.995 would round up to 100.00
      {9999, 10000, "99.99%"},
      {1, 10000, "0.01%"},
      {6, 20, "30.00%"},
      {1, 0, "0%"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(qvtinfo::share_text(c.part, c.whole), c.text)
        << c.part << " of " << c.whole;
}

TEST(Position, DegreeMinuteTextsAsSignedDegrees) {
  const struct {
    const char* text;
    axis a;
    const char* shown;
  } cases[] = {
      {"5027.1234 N", axis::latitude, "50.452057"},
      {"03030.5678 E", axis::longitude, "30.509463"},
      {"5027.1234 S", axis::latitude, "-50.452057"},
      {"03030.5678 W", axis::longitude, "-30.509463"},
      {"0000.0000 S", axis::latitude, "0.000000"},  // no "-0"
      {"5027.1234 n", axis::latitude, "50.452057"},
      {"5027 N", axis::latitude, "50.450000"},
      {"18000.0000 E", axis::longitude, "180.000000"},
      // Shown as they are: not degree-minute texts of that axis.
      {"5027.1234 E", axis::latitude, "5027.1234 E"},
      {"9100.0000 N", axis::latitude, "9100.0000 N"},
      {"5060.0000 N", axis::latitude, "5060.0000 N"},
      {"50.45 N", axis::latitude, "50.45 N"},
      {"5027.1234", axis::latitude, "5027.1234"},
      {"5027.1234 N x", axis::latitude, "5027.1234 N x"},
      {"48.5", axis::latitude, "48.5"},
      {"", axis::latitude, "-"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(qvtinfo::degrees_text(c.text, c.a), c.shown) << c.text;
}

TEST(Window, IsoTimesAsTheCsvWritesThem) {
  EXPECT_EQ(qvtinfo::parse_iso_time("2019-05-05T12:00:00Z"), may5_noon);
  EXPECT_EQ(qvtinfo::parse_iso_time("2019-05-05T12:00:00"), may5_noon);
  EXPECT_EQ(qvtinfo::parse_iso_time("2019-05-05T12:00:00.5Z"),
            may5_noon + 500000);
  EXPECT_EQ(qvtinfo::parse_iso_time("2020-02-29T00:00:00Z").has_value(), true);
  // A date alone is its midnight, for either end of a window.
  const std::int64_t may5 = may5_noon - 12 * 3600000000LL;
  EXPECT_EQ(qvtinfo::parse_iso_time("2019-05-05"), may5);
  EXPECT_EQ(qvtinfo::parse_iso_time("2019-05-05Z"), may5);
  for (const char* bad :
       {"", "2019-05-05T", "2019-05-05TZ", "2019-02-29", "2019-5-05",
        "2019-05-05 12:00:00", "2019-13-01T00:00:00Z",
        "2019-02-29T00:00:00Z", "2019-05-05T24:00:00Z", "2019-05-05T12:60:00Z",
        "2019-05-05T12:00:00.Z", "2019-05-05T12:00:00.1234567Z",
        "2019-05-05T12:00:00ZZ", "999999-01-01T00:00:00Z", "19-05-05T12:00:00Z"})
    EXPECT_FALSE(qvtinfo::parse_iso_time(bad)) << bad;
}

class KnownWindow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(write_known(base_)); }
  std::string run(const std::vector<std::string>& args, int want = 0,
                  const std::string& want_err = "") {
    std::ostringstream out, err;
    EXPECT_EQ(qvtinfo::run(args, out, err), want);
    EXPECT_EQ(err.str(), want_err);
    return out.str();
  }
  temp_dir dir_;
  const std::string base_ = dir_ / "S01_fx";
};

// Both ends are included, whether or not a sample falls on them.
TEST_F(KnownWindow, CutsTheCsvAndTheSummary) {
  const std::string all = known_csv;
  const auto lines = [&](std::size_t from, std::size_t to) {
    std::size_t a = 0, b = 0;
    for (std::size_t i = 0; i <= from; ++i) a = all.find('\n', a) + 1;
    b = a;
    for (std::size_t i = from; i <= to; ++i) b = all.find('\n', b) + 1;
    return all.substr(0, all.find('\n') + 1) + all.substr(a, b - a);
  };
  EXPECT_EQ(run({"--csv", "--from", "2019-05-05T12:00:04Z", "--to",
                 "2019-05-05T12:00:08Z", base_}),
            lines(4, 8));
  EXPECT_EQ(run({"--csv", "--from", "2019-05-05T12:00:03.5Z", "--to",
                 "2019-05-05T12:00:08.9Z", base_}),
            lines(4, 8));
  EXPECT_EQ(run({"--csv", "--to", "2019-05-05T12:00:01Z", base_}), lines(0, 1));
  EXPECT_EQ(run({"--csv", "--from", "2019-05-05T12:00:19Z", base_}),
            lines(19, 19));
  EXPECT_EQ(run({"--csv", "--from", "2019-05-05", "--to", "2019-05-06", base_}),
            all);

  const std::string s = run({"--from", "2019-05-05T12:00:04Z", "--to",
                             "2019-05-05T12:00:08Z", base_});
  EXPECT_NE(s.find("start     2019-05-05T12:00:04Z\n"
                   "end       2019-05-05T12:00:08Z\n"),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("length    5 samples (5s)\n"), std::string::npos) << s;
  EXPECT_NE(s.find("      1  Bx    nT     f4          5        3  60.00%"),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("gaps: 1 run of samples missing on every channel, 3 "
                   "samples (60.00%)\n"),
            std::string::npos)
      << s;
}

// A window that holds no sample is an error for every report, not an
// empty table: the message says where the samples are.
TEST_F(KnownWindow, OutsideTheDataSetIsAnError) {
  const std::string where = " holds no sample of " + base_ +
                            ".qvt, whose samples run from "
                            "2019-05-05T12:00:00Z to 2019-05-05T12:00:19Z\n";
  const struct {
    std::vector<std::string> window;
    std::string text;
  } cases[] = {
      {{"--from", "2019-05-06T00:00:00Z"}, "from 2019-05-06T00:00:00Z on"},
      {{"--to", "2019-05-05T11:59:59.5Z"}, "up to 2019-05-05T11:59:59.5Z"},
      {{"--to", "2019-05-05"}, "up to 2019-05-05T00:00:00Z"},  // its midnight
      {{"--from", "2019-05-05T12:00:19.25Z", "--to", "2019-05-05T12:00:19.75Z"},
       "2019-05-05T12:00:19.25Z to 2019-05-05T12:00:19.75Z"},
  };
  for (const auto& c : cases)
    for (const char* mode : {"", "--csv", "--plot"}) {
      std::vector<std::string> args;
      if (*mode) args.push_back(mode);
      if (std::string(mode) == "--plot") args.push_back(dir_ / "p.svg");
      args.insert(args.end(), c.window.begin(), c.window.end());
      args.push_back(base_);
      EXPECT_EQ(run(args, 1, "qvtinfo: the window " + c.text + where), "");
    }
}

// What the summary prints as start and end goes back into --from and
// --to as it is, and keeps every sample.
TEST_F(KnownWindow, TakesTheTimesItPrints) {
  const std::string s = run({base_});
  const auto field = [&](const char* label) {
    const std::size_t a = s.find(label) + std::string(label).size();
    return s.substr(a, s.find('\n', a) - a);
  };
  EXPECT_EQ(run({"--from", field("\nstart     "), "--to", field("\nend       "), base_}), s);
}

qvtinfo::season_entry entry(const char* name, std::int64_t first_s,
                            std::int64_t samples) {
  const auto d = memory_set({{ch(1, "a", "", "f4"), std::vector<double>(std::size_t(samples), 1.0)}},
                            may5_noon + first_s * 1000000, 1000000,
                            static_cast<int>(samples));
  return qvtinfo::entry_of(d, name);
}

qvtinfo::season_entry with_missing(qvtinfo::season_entry e, std::int64_t n) {
  e.missing = n;
  return e;
}

// The one that starts first supplies what it covers; of equal starts the
// one given first, whatever their ends. One that lies inside what earlier
// ones cover supplies nothing: from past its end.
TEST(Season, SuppliedFromTheEarliestStart) {
  const std::int64_t s = 1000000;
  const auto from = qvtinfo::supplied_from(
      {entry("c", 50, 100), entry("a", 0, 100), entry("b", 20, 10),
       entry("x", 200, 10), entry("y", 200, 30), entry("e", 300, 0)});
  EXPECT_EQ(from, (std::vector<std::int64_t>{
                      may5_noon + 100 * s, may5_noon, may5_noon + 100 * s,
                      may5_noon + 200 * s, may5_noon + 210 * s,
                      may5_noon + 300 * s}));
}

TEST(Season, MissingOnAnyChannelCountsEachIndexOnce) {
  const std::vector<double> full(10, 1.0);
  std::vector<double> a = full, b = full;
  a[1] = a[2] = na;
  b[2] = b[7] = na;  // 2 on both: one index
  const auto d = memory_set({{ch(1, "a", "", "f4"), a}, {ch(2, "b", "", "f4"), b},
                             {ch(3, "c", "", "f4", 2), std::vector<double>(6, 1.0)}},
                            may5_noon, 1000000, 10);
  const struct {
    qvtinfo::index_range r;
    int block;
    std::int64_t missing;
  } cases[] = {
      {{0, 10}, 65536, 6},  // 1, 2, 7, and 0, 8, 9 that c does not hold
      {{0, 10}, 3, 6},      // blocks end inside runs
      {{3, 7}, 65536, 0},
      {{-5, 20}, 2, 6},     // cut to the data set's range
      {{5, 5}, 65536, 0},
  };
  for (const auto& c : cases) {
    std::int64_t n = -1;
    EXPECT_FALSE(qvtinfo::missing_on_any(d, c.r, n, c.block));
    EXPECT_EQ(n, c.missing) << c.r.first << ".." << c.r.end << " in blocks of " << c.block;
  }
  std::int64_t n = -1;
  EXPECT_FALSE(qvtinfo::missing_on_any(memory_set({}, may5_noon, 1000000, 10), {0, 10}, n));
  EXPECT_EQ(n, 0);  // with no channel nothing is missing
  const auto broken = memory_set({{ch(1, "a", "", "f4"), full}}, may5_noon, 1000000, 10, 0, 4);
  EXPECT_EQ(qvtinfo::missing_on_any(broken, {0, 10}, n).status, 14);
}

TEST(Season, TableInTimeOrderWithGapsAndOverlaps) {
  std::ostringstream os;
  qvtinfo::print_season(os, {entry("out/S01_c", 7200, 60),
                             entry("out/S01_a", 0, 3600),
                             entry("out/S01_b", 3600, 3000),  // right after a
                             entry("out/S01_d", 7230, 60),
                             entry("out/S01_e", 9000, 0)});
  EXPECT_EQ(os.str(),
            "data set   start                 end                   samples  channels\n"
            "out/S01_a  2019-05-05T12:00:00Z  2019-05-05T12:59:59Z     3600         1\n"
            "out/S01_b  2019-05-05T13:00:00Z  2019-05-05T13:49:59Z     3000         1\n"
            "out/S01_c  2019-05-05T14:00:00Z  2019-05-05T14:00:59Z       60         1\n"
            "out/S01_d  2019-05-05T14:00:30Z  2019-05-05T14:01:29Z       60         1\n"
            "out/S01_e  2019-05-05T14:30:00Z  -                           0         1\n"
            "\n"
            "coverage  91.8% of 2h 1m 30s, longest gap 10m (2019-05-05T13:50:00Z to 2019-05-05T14:00:00Z)\n"
            "\n"
            "         after      before     from                  to                    span\n"
            "gap      out/S01_b  out/S01_c  2019-05-05T13:50:00Z  2019-05-05T14:00:00Z  10m\n"
            "overlap  out/S01_c  out/S01_d  2019-05-05T14:00:30Z  2019-05-05T14:01:00Z  30s\n");

  std::ostringstream joined;
  qvtinfo::print_season(joined, {entry("b", 10, 10), entry("a", 0, 10)});
  EXPECT_NE(joined.str().find("\nno gaps or overlaps between the data sets\n"),
            std::string::npos);
}

// A data set inside an earlier, longer one covers no new time, but the
// one after it must still be held against the longer one: the day that
// lies between the short one's end and the next start is covered.
TEST(Season, DataSetInsideAnEarlierOneMakesNoFalseGap) {
  const std::int64_t day = 86400;
  std::vector<qvtinfo::season_entry> sets = {
      entry("c", day + day / 2, 2 * day), entry("a", 0, 2 * day),
      entry("b", 3600, 3600)};
  const std::vector<qvtinfo::junction> js = qvtinfo::junctions(sets);
  ASSERT_EQ(js.size(), 2u);
  for (const qvtinfo::junction& j : js) {
    EXPECT_TRUE(j.overlap);
    EXPECT_EQ(sets[j.before].name, "a");  // both lie inside a
  }
  EXPECT_EQ(js[0].to - js[0].from, 3600 * 1000000LL);  // all of b
  EXPECT_EQ(js[1].to - js[1].from, day / 2 * 1000000LL);  // c up to a's end
  std::ostringstream os;
  qvtinfo::print_season(os, sets);
  EXPECT_NE(os.str().find("coverage  100.0% of 3d 12h, no gap\n"), std::string::npos)
      << os.str();
  EXPECT_EQ(os.str().find("\ngap "), std::string::npos) << os.str();
}

TEST(Season, CoverageAndLongestGapOnATableOfSeasons) {
  using E = std::vector<qvtinfo::season_entry>;
  const struct {
    E sets;
    const char* line;  // the coverage line, or nothing
  } cases[] = {
      {{entry("a", 0, 100)}, "coverage  100.0% of 1m 40s, no gap"},
      {{entry("a", 0, 10), entry("b", 20, 10)},
       "coverage  66.7% of 30s, longest gap 10s (2019-05-05T12:00:10Z to "
       "2019-05-05T12:00:20Z)"},
      // Gaps of 5 and 20 seconds: the longer one is named, both are
      // uncovered; the overlap of c with b counts once.
      {{entry("a", 0, 10), entry("b", 15, 10), entry("c", 20, 10),
        entry("d", 50, 50)},
       "coverage  75.0% of 1m 40s, longest gap 20s (2019-05-05T12:00:30Z to "
       "2019-05-05T12:00:50Z)"},
      // A second missing in a month is not all of it covered, a second
      // held is not nothing.
      {{entry("a", 0, 2591998), entry("b", 2591999, 1)},
       "coverage  >99.9% of 30d, longest gap 1s (2019-06-04T11:59:58Z to "
       "2019-06-04T11:59:59Z)"},
      {{entry("a", 0, 1), entry("b", 2591999, 1)},
       "coverage  <0.1% of 30d, longest gap 29d 23h 59m 58s "
       "(2019-05-05T12:00:01Z to 2019-06-04T11:59:59Z)"},
      // Seconds a data set misses inside it are not covered either, and
      // are said; 100.0% only when none is.
      {{with_missing(entry("a", 0, 100), 4)},
       "coverage  96.0% of 1m 40s, no gap, 4 missing seconds"},
      {{with_missing(entry("a", 0, 2592000), 1)},
       "coverage  >99.9% of 30d, no gap, 1 missing second"},
      {{entry("a", 0, 10), with_missing(entry("b", 20, 10), 5)},
       "coverage  50.0% of 30s, longest gap 10s (2019-05-05T12:00:10Z to "
       "2019-05-05T12:00:20Z), 5 missing seconds"},
      // Empty data sets take no part; with nothing held, no coverage.
      {{entry("a", 0, 10), entry("e", 500, 0)}, "coverage  100.0% of 10s, no gap"},
      {{entry("e", 500, 0)}, nullptr},
  };
  for (const auto& c : cases) {
    std::ostringstream os;
    qvtinfo::print_season(os, c.sets);
    if (c.line)
      EXPECT_NE(os.str().find(std::string("\n") + c.line + "\n"), std::string::npos)
          << os.str();
    else
      EXPECT_EQ(os.str().find("coverage"), std::string::npos) << os.str();
  }
}

}  // namespace
