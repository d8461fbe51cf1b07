// The shipped examples converted by the built mtconv, against the outputs
// kept in tests/golden/examples/: every file of the data sets byte for
// byte, the console texts whole, and no file more or less.
//
// The run is made from a folder of its own, where examples/ links to the
// shipped folder and out/ takes the data sets, so the paths the program
// prints are the same wherever the tree is. After a change that alters
// the outputs on purpose, the golden files are made again the same way:
//   mkdir -p G/out && ln -s "$PWD/examples" G/examples &&
//   (cd G && mtconv examples/ out/ S01 3 >stdout 2>stderr)
// and G/out, G/stdout and G/stderr are copied over tests/golden/examples/.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/run.h"
#include "tests/support/slurp.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path golden = fs::path(MTCONV_SOURCE_DIR) / "tests/golden/examples";

std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> n;
  for (const auto& e : fs::directory_iterator(dir))
    n.insert(e.path().filename().string());
  return n;
}

// The examples are converted as kept whatever the threads: none named,
// one (every file in one piece, read when asked for), two, and more than
// the examples have files.
class Golden : public ::testing::TestWithParam<const char*> {};

TEST_P(Golden, TheExamplesConvertAsKept) {
  const temp_dir dir;
  fs::create_directory_symlink(fs::path(MTCONV_SOURCE_DIR) / "examples",
                               dir.path() / "examples");
  fs::create_directory(dir.path() / "out");

  program_options o;
  o.args = {MTCONV_BIN, "examples/", "out/", "S01", "3"};
  if (*GetParam() != '\0')
    o.args.insert(o.args.begin() + 1, {"--threads", GetParam()});
  o.working_dir = dir.path();
  const program_result r = run_program(o);
  ASSERT_TRUE(r.started) << r.why;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, slurp(golden / "stdout"));
  EXPECT_EQ(r.err, slurp(golden / "stderr"));

  const std::set<std::string> want = names(golden / "out");
  ASSERT_EQ(want.size(), 30u) << "three data sets of nine channels";
  EXPECT_EQ(names(dir.path() / "out"), want);
  for (const std::string& name : want) {
    const std::string got = slurp(dir.path() / "out" / name);
    const std::string kept = slurp(golden / "out" / name);
    if (name.ends_with(".qvt")) {
      EXPECT_EQ(got, kept) << name;  // a header's difference is readable
    } else {
      EXPECT_EQ(got.size(), kept.size()) << name;
      EXPECT_TRUE(got == kept) << name << " differs";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, Golden,
                         ::testing::Values("", "1", "2", "16"));

// Every file of a folder, by name.
std::map<std::string, std::string> contents(const fs::path& dir) {
  std::map<std::string, std::string> c;
  for (const std::string& n : names(dir)) c[n] = slurp(dir / n);
  return c;
}

// Files large enough to be read in parts, with what the checks must find
// in them, and a small one beside them, convert to the same bytes and the
// same console texts at any number of threads: one that has more records
// than seconds fails alike, and one large enough to be written as it is
// read gives the same bytes however many parts write it.
TEST(Threads, LargeFilesConvertAlikeAtAnyNumberOfThreads) {
  const temp_dir dir;
  fs::create_directory(dir.path() / "in");
  // Damaged: a gap of two seconds, a second taken twice (the later
  // record is kept), a line that is no record and a value that is no
  // number; `surplus` adds one record more than the file has seconds.
  const auto day = [](int first_hour, int hours, bool damaged,
                      bool surplus = false) {
    std::string text;
    char buf[200];
    for (int s = 0; s < hours * 3600; ++s) {
      const int t = first_hour * 3600 + s;
      if (damaged && (s == 5000 || s == 5001)) continue;
      std::snprintf(buf, sizeof buf,
                    "2019 05 %02d %02d %02d %02d %10.3f %10.3f %10.3f  21.40  "
                    "24.90 %9.3f %9.3f %9.3f %9.3f 12.13 179.3 5027.1234 N "
                    "03030.5678 E 2 09 0\n",
                    5 + t / 86400, t / 3600 % 24, t / 60 % 60, t % 60,
                    21453.0 + s % 1000 / 8.0, 1732.5 - s % 777 / 4.0,
                    43612.0 + s % 313 / 16.0, (s % 97) - 48.5, -(s % 89) * 1.5,
                    (s % 1013) / 8.0 - 60.0, 33.5 - s % 555);
      text += buf;
      if ((damaged || surplus) && s == 20000) text += buf;
      if (damaged && s == 30000) text += "a line that is no record\n";
      if (damaged && s == 40000) {
        std::string bad = buf;
        bad.replace(bad.find("21.40"), 5, "2x.40");
        text += bad;
      }
    }
    return text;
  };
  write_file(dir.path() / "in" / "201905050000.TXT", day(0, 24, false));
  write_file(dir.path() / "in" / "201905060000.TXT", day(24, 30, true));
  write_file(dir.path() / "in" / "201905071200.TXT", day(60, 1, false));
  write_file(dir.path() / "in" / "201905080000.TXT", day(72, 25, false, true));
  write_file(dir.path() / "in" / "201905090400.TXT", day(100, 72, false));

  // As they are and repaired; the last run writes over the data sets of
  // the first: the large file's is then streamed over one that is there.
  using run = std::pair<const char*, const char*>;
  const std::vector<run> runs = {
      {"1", "out1"}, {"2", "out2"}, {"3", "out3"}, {"16", "out16"}, {"3", "out1"}};
  // Fewer, repaired: the same paths, and a sanitized build's time.
  const std::vector<run> repaired_runs = {{"1", "out1"}, {"16", "out16"}, {"3", "out1"}};
  for (const bool repair : {false, true}) {
    std::map<std::string, std::string> first;
    std::string first_out, first_err;
    for (const auto& [threads, folder] : repair ? repaired_runs : runs) {
      SCOPED_TRACE(threads);
      SCOPED_TRACE(folder);
      SCOPED_TRACE(repair ? "--repair" : "");
      const fs::path out = dir.path() / (std::string(folder) + (repair ? "r" : ""));
      fs::create_directory(out);
      program_options o;
      o.args = {MTCONV_BIN, "--threads", threads, "--keep-going", "in/",
                out.filename().string() + "/", "S01", "3"};
      if (repair) o.args.insert(o.args.begin() + 1, "--repair");
      o.working_dir = dir.path();
      const program_result r = run_program(o);
      ASSERT_TRUE(r.started) << r.why;
      std::string printed = r.out;
      // The output folder's name is the only difference the runs may show.
      for (std::size_t at; (at = printed.find(out.filename().string() + "/")) !=
                           std::string::npos;)
        printed.replace(at, out.filename().string().size(), "out");
      const std::map<std::string, std::string> c = contents(out);
      if (first.empty()) {
        first = c;
        first_out = printed;
        first_err = r.err;
        // Repaired, the file with a second twice converts too.
        EXPECT_EQ(c.size(), repair ? 50u : 40u) << "data sets of nine channels";
        if (!repair) {
          EXPECT_NE(r.err.find("Not converted: 1 of 5 files"), std::string::npos);
        }
        continue;
      }
      EXPECT_EQ(printed, first_out);
      EXPECT_EQ(r.err, first_err);
      ASSERT_EQ(c.size(), first.size());
      for (const auto& [name, bytes] : first)
        EXPECT_TRUE(c.at(name) == bytes) << name << " differs";
    }
  }
}

}  // namespace
