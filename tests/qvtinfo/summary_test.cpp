// The summary: its figures against data sets whose values and gaps are
// known, read in blocks of every awkward size.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "helpers.h"
#include "known.h"
#include "qvt/iqvt.h"
#include "qvtinfo/cli.h"
#include "qvtinfo/plot.h"
#include "qvtinfo/summary.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace qvtinfo_test;

class KnownSet : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(write_known(base_)); }

  temp_dir dir_;
  const std::string base_ = dir_ / "S01_fx";
};

// The base path and the header's own name open the same data set.
TEST_F(KnownSet, WholeSummaryText) {
  for (const std::string& arg : {base_, base_ + ".qvt"}) {
    std::ostringstream out, err;
    EXPECT_EQ(qvtinfo::run({arg}, out, err), 0) << arg;
    EXPECT_EQ(out.str(), known_summary(base_)) << arg;
    EXPECT_EQ(err.str(), "") << arg;
  }
}

// Blocks that end inside a gap, on its first or last sample, or hold one
// sample each must give the figures that one big block gives.
TEST_F(KnownSet, FiguresDoNotDependOnBlockSize) {
  iqvt set;
  ASSERT_TRUE(set.open(base_));
  const qvtinfo::dataset d = qvtinfo::view(set);
  for (int block : {1, 2, 3, 5, 6, 7, 19, 20, 65536}) {
    qvtinfo::summary s;
    ASSERT_FALSE(qvtinfo::summarize(d, s, 20, block)) << block;
    ASSERT_EQ(s.chans.size(), 3u);
    EXPECT_EQ(s.chans[0].samples, 20) << block;
    EXPECT_EQ(s.chans[0].missing, 6) << block;
    EXPECT_EQ(s.chans[0].min, 10) << block;
    EXPECT_EQ(s.chans[0].max, static_cast<float>(48123.457)) << block;
    EXPECT_EQ(s.chans[1].missing, 6) << block;
    EXPECT_EQ(s.chans[1].min, -100) << block;
    EXPECT_EQ(s.chans[1].max, -95.75) << block;
    EXPECT_DOUBLE_EQ(s.chans[1].mean(), -1369.25 / 14) << block;
    EXPECT_EQ(s.chans[2].samples, 14) << block;
    EXPECT_EQ(s.chans[2].missing, 3) << block;
    ASSERT_EQ(s.gaps.size(), 2u) << block;
    EXPECT_EQ(s.gaps[0].first, 5);
    EXPECT_EQ(s.gaps[0].count, 3);
    EXPECT_EQ(s.gaps[1].first, 18);
    EXPECT_EQ(s.gaps[1].count, 2);
    EXPECT_EQ(s.gap_runs, 2);
    EXPECT_EQ(s.gap_samples, 5);
  }
}

// A sample missing on some channels only is no gap; nor is a stretch that
// one channel does not hold while another has data there.
TEST(Gaps, OnlyWhereEveryChannelMisses) {
  const double n = na;
  const auto d = memory_set(
      {{ch(1, "a", "", "f4"), {1, n, n, 4, n, 6, n, n}},
       {ch(2, "b", "", "f4", 2), {n, 3, n, n, n, n}}},  // holds 2 .. 7
      may5_noon, 1000000, 10);
  qvtinfo::summary s;
  ASSERT_FALSE(qvtinfo::summarize(d, s, 20, 3));
  ASSERT_EQ(s.gaps.size(), 3u);
  // 0 is valid on a; 1 misses on a and b does not hold it yet; 3 and 5
  // are valid on one channel; from 8 on neither channel holds samples.
  EXPECT_EQ(s.gaps[0].first, 1);
  EXPECT_EQ(s.gaps[0].count, 2);
  EXPECT_EQ(s.gaps[1].first, 4);
  EXPECT_EQ(s.gaps[1].count, 1);
  EXPECT_EQ(s.gaps[2].first, 6);
  EXPECT_EQ(s.gaps[2].count, 4);
  EXPECT_EQ(s.chans[1].samples, 6);
  EXPECT_EQ(s.chans[1].missing, 5);
}

// Channels apart, overlapping, and far inside a long data set: the
// summary and the plot read only the stretches some channel holds, and
// tell exactly what a walk of every index of every channel tells.
TEST(Gaps, OnlyHeldStretchesAreReadAndTellTheSame) {
  const double n = na;
  qvtinfo::dataset d = memory_set(
      {{ch(1, "a", "", "f4", 5), {1, n, 3}},
       {ch(2, "b", "", "f4", 6), {n, 2, n, n, 5}},
       {ch(3, "c", "", "f4", 400), {7, 8}},
       {ch(4, "d", "", "f4", 900000), {n}}},
      may5_noon, 1000000, 1000000);
  qvtinfo::dataset every = d;
  every.held = std::vector<qvtinfo::index_range>{qvtinfo::range_of(d)};
  std::int64_t asked = 0;
  const auto inner = d.read;
  d.read = [&](std::size_t k, int len, double* v, int start) {
    asked += len;
    return inner(k, len, v, start);
  };
  for (int block : {1, 2, 3, 65536}) {
    SCOPED_TRACE(block);
    asked = 0;
    qvtinfo::summary s, t;
    ASSERT_FALSE(qvtinfo::summarize(d, s, 20, block));
    EXPECT_LE(asked, 4 * (6 + 2 + 1));
    ASSERT_FALSE(qvtinfo::summarize(every, t, 20, block));
    std::ostringstream a, b;
    qvtinfo::print_summary(a, d, s);
    qvtinfo::print_summary(b, every, t);
    EXPECT_EQ(a.str(), b.str());
    EXPECT_EQ(s.gap_runs, 5);  // 0-4, 6, 8-9, 11-399, 402 to the end
    std::string svg, svg_every;
    asked = 0;
    ASSERT_FALSE(qvtinfo::render_svg(svg, d, block));
    EXPECT_LE(asked, 4 * (6 + 2 + 1));
    ASSERT_FALSE(qvtinfo::render_svg(svg_every, every, block));
    EXPECT_EQ(svg, svg_every);
  }
}

TEST(Gaps, FirstTwentyListedAndTheRestCounted) {
  // 25 single missing samples, every fourth index.
  std::vector<double> v(100, 1.0);
  for (int i = 0; i < 100; i += 4) v[std::size_t(i)] = na;
  const auto d = memory_set({{ch(1, "a", "nT", "f4"), v}}, may5_noon, 1000000, 100);
  qvtinfo::summary s;
  ASSERT_FALSE(qvtinfo::summarize(d, s));
  EXPECT_EQ(s.gap_runs, 25);
  EXPECT_EQ(s.gap_samples, 25);
  ASSERT_EQ(s.gaps.size(), 20u);
  EXPECT_EQ(s.gaps[19].first, 76);
  std::ostringstream os;
  qvtinfo::print_summary(os, d, s);
  const std::string t = os.str();
  EXPECT_NE(t.find("gaps: 25 runs of samples missing on every channel, 25 "
                   "samples (25.00%)\n"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("  2019-05-05T12:01:16Z  2019-05-05T12:01:16Z        1  1s\n"
                   "  and 5 more runs\n"),
            std::string::npos)
      << t;
}

// Edge rows: a channel without one valid sample, a share too small for
// two decimals, a comment of two lines, a gap of one sample.
TEST(SummaryText, EdgeRows) {
  std::vector<double> lost(86400, 5.0);
  lost[100] = na;
  auto d = memory_set({{ch(1, "Bx", "nT", "f4"), lost},
                       {ch(2, "Te", "deg", "u2"), std::vector<double>(86400, na)}},
                      may5_noon, 1000000, 86400);
  d.comment = "first line\nsecond line";
  d.site = "";
  EXPECT_EQ(summary_text(d),
            "data set  mem.qvt\n"
            "site      -\n"
            "position  latitude -, longitude -, height -\n"
            "start     2019-05-05T12:00:00Z\n"
            "end       2019-05-06T11:59:59Z\n"
            "sampling  1s\n"
            "length    86400 samples (1d)\n"
            "comment   first line\n"
            "          second line\n"
            "\n"
            "channel  name  unit  code  samples  missing    share  minimum  maximum  mean\n"
            "      1  Bx    nT    f4      86400        1   <0.01%        5        5     5\n"
            "      2  Te    deg   u2      86400    86400  100.00%        -        -     -\n"
            "\n"
            "gaps: 1 run of samples missing on every channel, 1 sample (<0.01%)\n"
            "  start                 end                   samples  span\n"
            "  2019-05-05T12:01:40Z  2019-05-05T12:01:40Z        1  1s\n");
}

TEST(SummaryText, NoChannelsNoSamples) {
  const auto d = memory_set({}, may5_noon, 1000000, 0);
  EXPECT_EQ(summary_text(d),
            "data set  mem.qvt\n"
            "site      MEM\n"
            "position  latitude -, longitude -, height -\n"
            "start     2019-05-05T12:00:00Z\n"
            "end       -\n"
            "sampling  1s\n"
            "length    0 samples (0s)\n"
            "comment   -\n"
            "\n"
            "no channels\n"
            "\n"
            "gaps: none\n");
}

TEST(Summarize, StopsAtTheFirstFailedRead) {
  const auto d = memory_set({{ch(1, "a", "", "f4"), std::vector<double>(50, 1.0)},
                             {ch(2, "b", "", "f4"), std::vector<double>(50, 1.0)}},
                            may5_noon, 1000000, 50, 1, 30);
  qvtinfo::summary s;
  const qvtinfo::read_failure rf = qvtinfo::summarize(d, s, 20, 16);
  EXPECT_TRUE(rf);
  EXPECT_EQ(rf.chan, 1u);
  EXPECT_EQ(rf.status, 14);
}

}  // namespace

// The channels' rotation and comment lines (mtconv --sheet), below the
// figures and only for the channels that carry any.
TEST(SummaryText, ChannelMetadata) {
  auto bx = ch(1, "Bx", "nT", "f4");
  auto ex = ch(4, "Ex", "mV/km", "f4");
  auto ey = ch(5, "Ey", "mV/km", "f4");
  bx.comment = "sensor: LEMI-120 no 12";
  ex.rotation = 102.257;
  ex.comment = "dipole_m: 100\nelectrodes: Pb-PbCl";
  const auto d = memory_set({{bx, std::vector<double>(2, 1.0)},
                             {ex, std::vector<double>(2, 1.0)},
                             {ey, std::vector<double>(2, 1.0)}},
                            may5_noon, 1000000, 2);
  const std::string t = summary_text(d);
  ASSERT_FALSE(t.empty());
  EXPECT_NE(t.find("      5  Ey    mV/km  f4          2        0     0%        1        1     1\n"
                   "\n"
                   "channel  name  rotation  comment\n"
                   "      1  Bx           0  sensor: LEMI-120 no 12\n"
                   "      4  Ex     102.257  dipole_m: 100\n"
                   "                         electrodes: Pb-PbCl\n"
                   "\n"
                   "gaps: none\n"),
            std::string::npos)
      << t;
}
