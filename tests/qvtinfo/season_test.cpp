// The season features: shares that never round to all or nothing,
// positions as degrees, time windows, and several data sets at once.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "helpers.h"
#include "known.h"
#include "qvtinfo/cli.h"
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
  for (const char* bad :
       {"", "2019-05-05", "2019-05-05 12:00:00", "2019-13-01T00:00:00Z",
        "2019-02-29T00:00:00Z", "2019-05-05T24:00:00Z", "2019-05-05T12:60:00Z",
        "2019-05-05T12:00:00.Z", "2019-05-05T12:00:00.1234567Z",
        "2019-05-05T12:00:00ZZ", "999999-01-01T00:00:00Z", "19-05-05T12:00:00Z"})
    EXPECT_FALSE(qvtinfo::parse_iso_time(bad)) << bad;
}

class KnownWindow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(write_known(base_)); }
  std::string run(const std::vector<std::string>& args, int want = 0) {
    std::ostringstream out, err;
    EXPECT_EQ(qvtinfo::run(args, out, err), want);
    EXPECT_EQ(err.str(), "");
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
  EXPECT_EQ(run({"--csv", "--from", "2019-05-06T00:00:00Z", base_}),
            lines(20, 19));  // the heading alone

  const std::string s = run({"--from", "2019-05-05T12:00:04Z", "--to",
                             "2019-05-05T12:00:08Z", base_});
  EXPECT_NE(s.find("start     05.05.2019 12:00:04.000\n"
                   "end       05.05.2019 12:00:08.000\n"),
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
  const std::string none = run({"--from", "2019-05-06T00:00:00Z", base_});
  EXPECT_NE(none.find("start     -\nend       -\n"), std::string::npos) << none;
}

qvtinfo::season_entry entry(const char* name, std::int64_t first_s,
                            std::int64_t samples) {
  const auto d = memory_set({{ch(1, "a", "", "f4"), std::vector<double>(std::size_t(samples), 1.0)}},
                            may5_noon + first_s * 1000000, 1000000,
                            static_cast<int>(samples));
  return qvtinfo::entry_of(d, name);
}

TEST(Season, TableInTimeOrderWithGapsAndOverlaps) {
  std::ostringstream os;
  qvtinfo::print_season(os, {entry("out/S01_c", 7200, 60),
                             entry("out/S01_a", 0, 3600),
                             entry("out/S01_b", 3600, 3000),  // right after a
                             entry("out/S01_d", 7230, 60),
                             entry("out/S01_e", 9000, 0)});
  EXPECT_EQ(os.str(),
            "data set   start                    end                      samples  channels\n"
            "out/S01_a  05.05.2019 12:00:00.000  05.05.2019 12:59:59.000     3600         1\n"
            "out/S01_b  05.05.2019 13:00:00.000  05.05.2019 13:49:59.000     3000         1\n"
            "out/S01_c  05.05.2019 14:00:00.000  05.05.2019 14:00:59.000       60         1\n"
            "out/S01_d  05.05.2019 14:00:30.000  05.05.2019 14:01:29.000       60         1\n"
            "out/S01_e  05.05.2019 14:30:00.000  -                              0         1\n"
            "\n"
            "         after      before     from                     to                       span\n"
            "gap      out/S01_b  out/S01_c  05.05.2019 13:50:00.000  05.05.2019 14:00:00.000  10m\n"
            "overlap  out/S01_c  out/S01_d  05.05.2019 14:00:30.000  05.05.2019 14:01:00.000  30s\n");

  std::ostringstream joined;
  qvtinfo::print_season(joined, {entry("b", 10, 10), entry("a", 0, 10)});
  EXPECT_NE(joined.str().find("\nno gaps or overlaps between the data sets\n"),
            std::string::npos);
}

}  // namespace
