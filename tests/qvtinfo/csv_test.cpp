// The CSV export, line by line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "helpers.h"
#include "known.h"
#include "qvt/iqvt.h"
#include "qvtinfo/cli.h"
#include "qvtinfo/csv.h"
#include "qvtinfo/format.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace qvtinfo_test;

std::vector<std::string> lines(const std::string& t) {
  std::vector<std::string> v;
  std::istringstream is(t);
  for (std::string l; std::getline(is, l);) v.push_back(l);
  return v;
}

TEST(Csv, KnownSetLineByLine) {
  const temp_dir dir;
  const std::string base = dir / "S01_fx";
  ASSERT_TRUE(write_known(base));
  std::ostringstream out, err;
  ASSERT_EQ(qvtinfo::run({"--csv", base}, out, err), 0);
  EXPECT_EQ(err.str(), "");
  const auto got = lines(out.str());
  const auto want = lines(known_csv);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
  EXPECT_EQ(out.str().back(), '\n');
}

// Sub-second sampling from a start between seconds: every time gets the
// digits it needs, and one more channel than a block boundary holds.
TEST(Csv, FractionsAndBlockBoundaries) {
  const auto d = memory_set(
      {{ch(1, "x", "", "f4"), {1, 2, 3, 4, 5}},
       {ch(2, "y,z", "V", "u3", 3), {-1, -2}}},  // holds 3 .. 4
      may5_noon + 500000, 250000, 5);
  for (int block : {1, 2, 65536}) {
    std::ostringstream os;
    ASSERT_FALSE(qvtinfo::write_csv(os, d, block));
    EXPECT_EQ(os.str(),
              "time,x,\"y,z [V]\"\n"
              "2019-05-05T12:00:00.50Z,1,\n"
              "2019-05-05T12:00:00.75Z,2,\n"
              "2019-05-05T12:00:01.00Z,3,\n"
              "2019-05-05T12:00:01.25Z,4,-1\n"
              "2019-05-05T12:00:01.50Z,5,-2\n")
        << block;
  }
}

// Far more text than one output chunk: no line may be cut or lost where
// the chunks join.
TEST(Csv, LongExportStaysWhole) {
  const int n = 50000;
  std::vector<double> v(n);
  for (int i = 0; i < n; ++i) v[std::size_t(i)] = i % 7 == 0 ? na : i * 0.5;
  const auto d = memory_set({{ch(1, "a", "nT", "f4"), v}, {ch(2, "b", "nT", "f4"), v}},
                            may5_noon, 1000000, n);
  std::ostringstream os;
  ASSERT_FALSE(qvtinfo::write_csv(os, d, 4096));
  const auto got = lines(os.str());
  ASSERT_EQ(got.size(), std::size_t(n) + 1);
  for (int i = 1; i <= n; ++i) {
    const int j = i - 1;
    const std::string val = j % 7 == 0 ? "" : qvtinfo::value_text(j * 0.5);
    const std::string want =
        qvtinfo::iso_time(may5_noon + j * 1000000LL, 0) + "," + val + "," + val;
    ASSERT_EQ(got[std::size_t(i)], want) << "line " << i + 1;
  }
}

// A failed read ends the text at a line boundary and reports the channel.
TEST(Csv, FailedReadReported) {
  const auto d = memory_set({{ch(1, "a", "", "f4"), std::vector<double>(10, 1.0)},
                             {ch(2, "b", "", "f4"), std::vector<double>(10, 2.0)}},
                            may5_noon, 1000000, 10, 1, 4);
  std::ostringstream os;
  const qvtinfo::read_failure rf = qvtinfo::write_csv(os, d, 4);
  EXPECT_EQ(rf.chan, 1u);
  EXPECT_EQ(rf.status, 14);
  EXPECT_EQ(os.str(),
            "time,a,b\n"
            "2019-05-05T12:00:00Z,1,2\n"
            "2019-05-05T12:00:01Z,1,2\n"
            "2019-05-05T12:00:02Z,1,2\n"
            "2019-05-05T12:00:03Z,1,2\n");
}

}  // namespace
