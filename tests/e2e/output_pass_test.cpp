// Runs the real mtconv on small LEMI-424 fixtures and checks everything it
// leaves behind: standard output, standard error and the exit status as
// whole texts, the header file byte for byte, the channel files sample by
// sample.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/lemi_record.h"
#include "tests/support/run.h"
#include "tests/support/slurp.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct run_result {
  int status;
  std::string out, err;
};

// A fresh input and output directory per test.
class OutputPass : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(in_);
    fs::create_directories(out_);
  }

  run_result run(const std::string& out_dir, const std::string& cmp) {
    const program_result r =
        run_program({MTCONV_BIN, in_dir(), out_dir, "S01", cmp});
    return {r.status, r.out, r.err};
  }
  run_result run(const std::string& cmp = "3") { return run(out_dir(), cmp); }

  std::string in_dir() const { return in_.string() + "/"; }
  std::string out_dir() const { return out_.string() + "/"; }
  std::string reading(const std::string& name) const {
    return "0% ..........\nReading: " + in_dir() + name +
           "\n20% ..........\nReading done!\n";
  }

  temp_dir dir_;
  const fs::path& root_ = dir_.path();
  const fs::path in_ = root_ / "in";
  const fs::path out_ = root_ / "out";
};

// Value fields 6 to 14 of record r: field f holds f * 100 + r + 0.5, exact
// in single precision, so every channel sample can be compared exactly.
std::string record(const char* hms, int r) {
  lemi_values v;
  for (int f = 6; f <= 14; ++f) v[f - 6] = f * 100 + r + 0.5;
  return lemi_record(std::string("2019 05 05 ") + hms, v) + "\n";
}

std::vector<std::array<unsigned char, 4>> samples(const fs::path& p) {
  const std::string bytes = slurp(p);
  std::vector<std::array<unsigned char, 4>> out(bytes.size() / 4);
  for (std::size_t i = 0; i < out.size(); ++i)
    for (int b = 0; b < 4; ++b)
      out[i][b] = static_cast<unsigned char>(bytes[i * 4 + b]);
  return out;
}

// A little-endian single from its four bytes.
float single(const std::array<unsigned char, 4>& b) {
  const std::uint32_t bits = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 |
                             std::uint32_t(b[2]) << 16 |
                             std::uint32_t(b[3]) << 24;
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

const std::array<unsigned char, 4> invalid_f4 = {0x99, 0x76, 0x16, 0x7F};

std::string channel_section(int k, const char* name, const char* unit, int n) {
  return "[channel]\n offset{0}\n length{" + std::to_string(n) +
         "}\n channel{" + std::to_string(k) + "}\n name{" + name +
         "}\n unit{" + unit +
         "}\n sensitivity{1}\n scale{1}\n base{0}\n rotation{0}\n"
         " delay{0s}\n code{f4}\n comment*{}\n file{S01_201905051200." +
         std::to_string(k) + "}\n";
}

}  // namespace

// Records at 12:00:00, :01, :02 and :05, a second record for :01 that
// replaces the first, and one at 11:59:59 that lies before the range.
TEST_F(OutputPass, ConvertsGapsDuplicatesAndOutliers) {
  write_file(in_ / "201905051200.TXT",
       record("12 00 00", 0) + record("12 00 01", 1) + record("12 00 02", 2) +
           record("12 00 01", 3) + record("11 59 59", 4) +
           record("12 00 05", 5));
  const run_result r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, reading("201905051200.TXT") +
                       "Sampling: 1s\nNumber of samples: 6\nOutput: " +
                       out_dir() + "S01_201905051200\nDone!\n");
  EXPECT_EQ(r.err,
            "--- Start time : 05.05.2019 12:00:00.000\n"
            "--- End time: 05.05.2019 12:00:05.000\n");

  const std::string header =
      "#qvtTXT0\n[info]\n version{100}\n date{05.05.2019 12:00:00.000000}\n"
      " sampling{1s}\n length{6}\n channels{9}\n site{S01}\n"
      " latitude{4930.5012 N}\n longitude{02401.7700 E}\n height{315.4}\n"
      " comment*{LEMI-424 no }\n file{S01_201905051200}\n" +
      channel_section(1, "Bx", "nT", 6) + channel_section(2, "By", "nT", 6) +
      channel_section(3, "Bz", "nT", 6) +
      channel_section(4, "Ex", "mV/km", 6) +
      channel_section(5, "Ey", "mV/km", 6) +
      channel_section(6, "Ex2", "mV/km", 6) +
      channel_section(7, "Ey2", "mV/km", 6) +
      channel_section(8, "Te", "deg", 6) + channel_section(9, "Tf", "deg", 6) +
      "[]\n";
  EXPECT_EQ(slurp(out_ / "S01_201905051200.qvt"), header);

  // Record field feeding channel k.
  const int field[9] = {6, 7, 8, 11, 12, 13, 14, 9, 10};
  // Record placed on each grid second: :01 holds record 3, :03 and :04 none.
  const int placed[6] = {0, 3, 2, -1, -1, 5};
  for (int k = 1; k <= 9; ++k) {
    SCOPED_TRACE("channel " + std::to_string(k));
    const auto s = samples(out_ / ("S01_201905051200." + std::to_string(k)));
    ASSERT_EQ(s.size(), 6u);
    for (int i = 0; i < 6; ++i) {
      if (placed[i] < 0)
        EXPECT_EQ(s[i], invalid_f4) << "sample " << i;
      else
        EXPECT_EQ(single(s[i]), field[k - 1] * 100 + placed[i] + 0.5f)
            << "sample " << i;
    }
  }
}

// Each option selects the first 3, 5, 7 or 9 rows of the channel table.
TEST_F(OutputPass, ComponentsSelectChannels) {
  write_file(in_ / "201905051200.TXT", record("12 00 00", 0) + record("12 00 01", 1));
  const int expected[4] = {3, 5, 7, 9};
  for (int cmp = 0; cmp < 4; ++cmp) {
    SCOPED_TRACE("option " + std::to_string(cmp));
    fs::remove_all(out_);
    fs::create_directories(out_);
    ASSERT_EQ(run(std::to_string(cmp)).status, 0);
    const std::string header = slurp(out_ / "S01_201905051200.qvt");
    EXPECT_NE(header.find(" channels{" + std::to_string(expected[cmp]) + "}"),
              std::string::npos);
    for (int k = 1; k <= 9; ++k)
      EXPECT_EQ(fs::exists(out_ / ("S01_201905051200." + std::to_string(k))),
                k <= expected[cmp]);
  }
}

// A heading as the first line: the records are taken, the position is not.
TEST_F(OutputPass, PositionOnlyFromAValidFirstLine) {
  write_file(in_ / "201905051200.TXT", "YYYY MM DD hh mm ss Bx By Bz\n" +
                                     record("12 00 00", 0) +
                                     record("12 00 01", 1));
  ASSERT_EQ(run("0").status, 0);
  const std::string header = slurp(out_ / "S01_201905051200.qvt");
  EXPECT_NE(header.find(" latitude{ }\n longitude{ }\n height{}\n"),
            std::string::npos);
}

// Every error that stops the run: its message, status 1, and no data set
// that looks finished.
TEST_F(OutputPass, FailureRows) {
  struct row {
    const char* what;
    std::string text;
    std::string err_tail;  // after the two range lines, if they are printed
  };
  const std::string range =
      "--- Start time : 05.05.2019 12:00:00.000\n--- End time: ";
  const row rows[] = {
      {"single record", record("12 00 00", 0),
       range + "05.05.2019 12:00:00.000\nEnd time <= start time!\n"},
      {"last before first", record("12 00 05", 0) + record("12 00 00", 1),
       "--- Start time : 05.05.2019 12:00:05.000\n--- End time: "
       "05.05.2019 12:00:00.000\nEnd time <= start time!\n"},
      {"two records on one second",
       record("12 00 00", 0) + record("12 00 00", 1) + record("12 00 01", 2),
       range + "05.05.2019 12:00:01.000\n"
               "The number of samples > than EndTime-StartTime\n"},
      {"no valid record", "not a record\n\n", "No valid records!\n"},
      {"invalid end time", record("12 00 00", 0) + record("12 61 00", 1),
       range + "\nInvalid start or end time!\n"},
      {"seventy years", "1950" + record("12 00 00", 0).substr(4) +
                            record("12 00 00", 1).replace(0, 4, "2030"),
       "--- Start time : 05.05.1950 12:00:00.000\n--- End time: "
       "05.05.2030 12:00:00.000\nTime range too long!\n"},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out_);
    fs::create_directories(out_);
    write_file(in_ / "201905051200.TXT", c.text);
    const run_result r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err_tail);
    EXPECT_TRUE(fs::is_empty(out_)) << "nothing is created";
  }
}

TEST_F(OutputPass, MissingOutputDirectory) {
  write_file(in_ / "201905051200.TXT", record("12 00 00", 0) + record("12 00 01", 1));
  const std::string missing = (root_ / "nowhere").string() + "/";
  const run_result r = run(missing, "0");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "--- Start time : 05.05.2019 12:00:00.000\n"
            "--- End time: 05.05.2019 12:00:01.000\n"
            "QVT create error : " + missing + "S01_201905051200\n");
  EXPECT_EQ(r.out, reading("201905051200.TXT") +
                       "Sampling: 1s\nNumber of samples: 2\n");
}

// A full disk, simulated by data and header files that are links to
// /dev/full: the run fails with status 1 and no header claims success.
// Two files in one run, converted in byte order of their names.
TEST_F(OutputPass, TwoFilesTwoDataSets) {
  write_file(in_ / "201905051300.TXT", record("13 00 00", 0) + record("13 00 01", 1));
  write_file(in_ / "201905051200.TXT", record("12 00 00", 0) + record("12 00 01", 1));
  const run_result r = run("0");
  EXPECT_EQ(r.status, 0);
  auto block = [&](const std::string& name, const std::string& base) {
    return reading(name) + "Sampling: 1s\nNumber of samples: 2\nOutput: " +
           out_dir() + base + "\nDone!\n";
  };
  EXPECT_EQ(r.out, block("201905051200.TXT", "S01_201905051200") +
                       block("201905051300.TXT", "S01_201905051300"));
  EXPECT_FALSE(slurp(out_ / "S01_201905051300.qvt").empty());
}
