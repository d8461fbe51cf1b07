// The built mtconv with a station sheet (--sheet): the examples against
// the header kept in tests/golden/sheet/, with channel files and console
// byte for byte those of the same run without the sheet; and runs of
// files (-r), each data set with the station's row.
//
// The sheet, tests/golden/sheet/stations.csv (CR-LF, a UTF-8 cell), holds
// every kind of column: the serial, general columns, the survey program's
// (input, components), azimuths (one with more digits than the header
// keeps), channel lines, a channel not written with option 1 (Te), a
// quality channel (Fix), an unnamed empty column. After a change that
// alters the header on purpose it is made again with
//   mtconv --qc --sheet tests/golden/sheet/stations.csv examples/ OUT/ S01 1
// and OUT/S01_201905051300.qvt copied over the kept one.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "qvt/chan.h"
#include "qvt/iqvt.h"
#include "tests/support/run.h"
#include "tests/support/slurp.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path source = MTCONV_SOURCE_DIR;
const fs::path kept = source / "tests/golden/sheet";
const std::string sheet = (kept / "stations.csv").string();
const std::string examples = (source / "examples").string() + "/";

std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> n;
  for (const auto& e : fs::directory_iterator(dir))
    n.insert(e.path().filename().string());
  return n;
}

// The examples converted into out/ of `dir`, run from there: the runs
// compared print the same paths.
program_result convert(const std::vector<std::string>& options,
                       const temp_dir& dir) {
  fs::create_directory(dir.path() / "out");
  program_options o;
  o.args = {MTCONV_BIN};
  o.args.insert(o.args.end(), options.begin(), options.end());
  o.args.insert(o.args.end(), {examples, "out/", "S01", "1"});
  o.working_dir = dir.path();
  return run_program(o);
}

// Every file of the two folders the same, but the headers.
void same_channel_files(const fs::path& a, const fs::path& b) {
  ASSERT_EQ(names(a), names(b));
  for (const std::string& n : names(a)) {
    if (n.ends_with(".qvt")) continue;
    EXPECT_TRUE(slurp(a / n) == slurp(b / n)) << n << " differs";
  }
}

const std::string comment =
    "LEMI-424 no 1024\n"
    "survey: Carpathians 2019\n"
    "operator: O. Kovalenko\n"
    "notes: \xC3\x9CTF-8 {a}}, [x]";

// The station's row in the data set at `base`, read back by the library.
void carries_the_row(const std::string& base) {
  SCOPED_TRACE(base);
  iqvt d;
  ASSERT_TRUE(d.open(base)) << d.status;
  EXPECT_EQ(d.comment, comment);
  ASSERT_EQ(d.chans.size(), 9u);
  const auto& c = d.chans;
  EXPECT_EQ(c[0]->comment, "sensor: LEMI-120 no 12");
  EXPECT_EQ(c[3]->rotation, 12.5);
  EXPECT_EQ(c[3]->comment, "dipole_m: 100");
  EXPECT_EQ(c[4]->rotation, 102.257);  // six significant digits
  EXPECT_EQ(c[4]->comment, "dipole_m: 98");
  EXPECT_EQ(c[7]->comment, "note: GPS \"ok\"");
  for (const std::size_t k : {1, 2, 5, 6, 8}) {
    EXPECT_EQ(c[k]->rotation, 0) << k;
    EXPECT_EQ(c[k]->comment, "") << k;
  }
}

TEST(Sheet, TheExamplesWithTheSheetGiveTheKeptHeader) {
  const temp_dir a, b;
  const program_result with = convert({"--qc", "--sheet", sheet}, a);
  const program_result without = convert({"--qc"}, b);
  ASSERT_TRUE(with.started) << with.why;
  EXPECT_EQ(with.status, 0) << with.err;
  EXPECT_EQ(with.out, without.out);
  EXPECT_EQ(with.err, without.err);
  EXPECT_EQ(slurp(a.path() / "out/S01_201905051300.qvt"),
            slurp(kept / "S01_201905051300.qvt"));
  same_channel_files(a.path() / "out", b.path() / "out");
  for (const char* set : {"S01_201905051200", "S01_201905051400"})
    carries_the_row((a.path() / "out" / set).string());
}

TEST(Sheet, EveryRunCarriesTheRow) {
  // The examples are 50 and 45 minutes apart: a run of one file, then a
  // run of two.
  const temp_dir a, b;
  const std::vector<std::string> runs = {"--runs", "--max-gap", "48m", "--qc"};
  std::vector<std::string> with_sheet = runs;
  with_sheet.insert(with_sheet.end(), {"--sheet=" + sheet});
  const program_result with = convert(with_sheet, a);
  const program_result without = convert(runs, b);
  ASSERT_TRUE(with.started) << with.why;
  EXPECT_EQ(with.status, 0) << with.err;
  EXPECT_EQ(with.out, without.out);
  EXPECT_EQ(names(a.path() / "out").size(), 20u) << "two data sets";
  same_channel_files(a.path() / "out", b.path() / "out");
  for (const char* set : {"S01_201905051200", "S01_201905051300"})
    carries_the_row((a.path() / "out" / set).string());
}

}  // namespace
