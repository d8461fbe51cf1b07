// A season's directory through the real mtconv: the options before the
// four operands, a survey that goes on past a bad file, runs of files
// joined into one data set, and the logger's quality fields as channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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

// Record of second s after 12:00:00: field f holds f * 100 + s / 8, exact
// in single precision; the quality fields are those of site_a.
std::string record_at(int s) {
  lemi_values v;
  for (int f = 6; f <= 14; ++f) v[f - 6] = f * 100 + s / 8.0;
  return lemi_record(lemi_time(s), v) + "\n";
}

// Records of seconds [from, to).
std::string records(int from, int to) {
  std::string text;
  for (int s = from; s < to; ++s) text += record_at(s);
  return text;
}

// The f4 samples of a channel file.
std::vector<float> singles(const fs::path& p) {
  const std::string bytes = slurp(p);
  std::vector<float> v(bytes.size() / 4);
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::uint32_t bits = 0;
    for (int b = 3; b >= 0; --b)
      bits = bits << 8 | static_cast<unsigned char>(bytes[i * 4 + b]);
    std::memcpy(&v[i], &bits, 4);
  }
  return v;
}

class Survey : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(in_);
    fs::create_directories(out_);
  }
  void file(const std::string& name, const std::string& text) {
    write_file((in_ / name).string(), text);
  }
  program_result run(std::vector<std::string> options,
                     const std::string& cmp = "0") {
    std::vector<std::string> args{MTCONV_BIN};
    args.insert(args.end(), options.begin(), options.end());
    for (const std::string& a : {in_dir(), out_dir(), std::string("S01"), cmp})
      args.push_back(a);
    return run_program(args);
  }
  std::string in_dir() const { return in_.string() + "/"; }
  std::string out_dir() const { return out_.string() + "/"; }
  std::string reading(const std::string& name) const {
    return "0% ..........\nReading: " + in_dir() + name +
           "\n20% ..........\nReading done!\n";
  }
  std::string made(int samples, const std::string& set) const {
    return "Sampling: 1s\nNumber of samples: " + std::to_string(samples) +
           "\nOutput: " + out_dir() + set + "\nDone!\n";
  }
  std::vector<std::string> written() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  temp_dir dir_;
  const fs::path in_ = dir_.path() / "in";
  const fs::path out_ = dir_.path() / "out";
};

const std::string banner =
    "mtconv, V1.0.0\nLast modification: 2019-05-05\n\n"
    "Usage: mtconv /home/survey/LEMI/ /home/survey/qvt/ stn cmp\n";

TEST_F(Survey, CommandLines) {
  file("201905051200.TXT", records(0, 3));
  const std::string in = in_dir(), out = out_dir();
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out_begins, err_begins;
  } cases[] = {
      {{"-h"}, 0, "Usage: mtconv", ""},
      {{"--help"}, 0, "Usage: mtconv", ""},
      {{"-V"}, 0, "mtconv 1.0.0\n", ""},
      {{"--version"}, 0, "mtconv 1.0.0\n", ""},
      {{"-x"}, 2, "", banner},
      {{"-h", "-V"}, 2, "", banner},
      {{"--bogus", in, out, "S01", "0"}, 2, "", banner},
      {{"--max-gap", "5m", in, out, "S01", "0"}, 2, "", banner},
      {{"--runs", "--max-gap", "5x", in, out, "S01", "0"}, 2, "", banner},
      {{"--runs", "--max-gap=", in, out, "S01", "0"}, 2, "", banner},
      // --max-gap's value would be the first operand.
      {{"--runs", "--max-gap", in, out, "S01", "0"}, 2, "", banner},
      {{"-r", "--max-gap=90s", "-k", "--qc", in, out, "S01", "0"}, 0,
       reading("201905051200.TXT"), "--- Start time"},
      {{"-r", "--max-gap", "2h", in, out, "S01", "0"}, 0,
       reading("201905051200.TXT"), "--- Start time"},
      // The last four are the operands, whatever they look like.
      {{in, out, "-k", "0"}, 0, reading("201905051200.TXT"), "--- Start time"},
      {{"-h", in, out, "S01", "0"}, 0, "Usage: mtconv", ""},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    std::vector<std::string> args{MTCONV_BIN};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const program_result r = run_program(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.out.starts_with(c.out_begins)) << r.out;
    EXPECT_TRUE(r.err.starts_with(c.err_begins)) << r.err;
    if (c.status == 2) {
      EXPECT_EQ(r.out, "");
    }
  }
  // The help lists every option.
  const std::string help = run_program({MTCONV_BIN, "--help"}).out;
  for (const char* option :
       {"--keep-going", "--runs", "--max-gap", "--qc", "--help", "--version"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
}

// A survey with a good, an empty, a repeated-second and a good file.
class KeepGoing : public Survey {
 protected:
  void SetUp() override {
    Survey::SetUp();
    file("201905051200.TXT", records(0, 60));
    file("201905051201.TXT", "");
    file("201905051202.TXT", record_at(120) + record_at(120) + record_at(121));
    file("201905051203.TXT", records(180, 240));
  }
};

// The files behind are read (and their data sets written) ahead on other
// threads: none of that shows, at any number of threads.
TEST_F(KeepGoing, WithoutItTheRunStopsAtTheFirstBadFile) {
  for (const char* threads : {"1", "2", "4", "16"}) {
    SCOPED_TRACE(threads);
    fs::remove_all(out_);
    fs::create_directories(out_);
    const program_result r = run({"--threads", threads});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, reading("201905051200.TXT") +
                         made(60, "S01_201905051200") +
                         reading("201905051201.TXT"));
    EXPECT_TRUE(r.err.ends_with("No valid records!\n")) << r.err;
    EXPECT_EQ(written().size(), 4u);  // the first data set alone
  }
  // Nor is a data set behind the stop touched that was there before.
  fs::remove_all(out_);
  fs::create_directories(out_);
  write_file(out_ / "S01_201905051203.qvt", "old header");
  write_file(out_ / "S01_201905051203.1", "old samples");
  EXPECT_EQ(run({"--threads", "4"}).status, 1);
  EXPECT_EQ(slurp(out_ / "S01_201905051203.qvt"), "old header");
  EXPECT_EQ(slurp(out_ / "S01_201905051203.1"), "old samples");
  EXPECT_EQ(written().size(), 6u);
}

TEST_F(KeepGoing, GoesOnAndListsWhatWasNotConverted) {
  for (const char* option : {"-k", "--keep-going"})
    for (const char* threads : {"1", "4"}) {
      SCOPED_TRACE(option);
      SCOPED_TRACE(threads);
      fs::remove_all(out_);
      fs::create_directories(out_);
      const program_result r = run({option, "--threads", threads});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, reading("201905051200.TXT") +
                           made(60, "S01_201905051200") +
                           reading("201905051201.TXT") +
                           reading("201905051202.TXT") + "Sampling: 1s\n" +
                           reading("201905051203.TXT") +
                           made(60, "S01_201905051203"));
      EXPECT_TRUE(r.err.ends_with(
          "No valid records!\n"
          "--- Start time : 05.05.2019 12:02:00.000\n"
          "--- End time: 05.05.2019 12:02:01.000\n"
          "The number of samples > than EndTime-StartTime\n"
          "--- Start time : 05.05.2019 12:03:00.000\n"
          "--- End time: 05.05.2019 12:03:59.000\n"
          "Not converted: 2 of 4 files\n"
          "  " + in_dir() + "201905051201.TXT\n"
          "  " + in_dir() + "201905051202.TXT\n"))
          << r.err;
      EXPECT_EQ(written().size(), 8u);
    }
}

TEST_F(KeepGoing, AllGoodIsStatusZeroWithNothingAdded) {
  fs::remove(in_ / "201905051201.TXT");
  fs::remove(in_ / "201905051202.TXT");
  const program_result r = run({"-k"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.find("Not converted"), std::string::npos);
}

// Hourly files with a gap of 30 s at one boundary, none at the next, and
// one file far later.
class Runs : public Survey {
 protected:
  void SetUp() override {
    Survey::SetUp();
    file("201905051200.TXT", records(0, 3600));
    file("201905051300.TXT", records(3630, 7200));
    file("201905051400.TXT", records(7200, 10800));
    file("201905052200.TXT", records(36000, 36060));
  }
  // The data sets of the concatenation of the first three files, made
  // in a directory of its own.
  fs::path concatenation() {
    const fs::path in = dir_.path() / "cat", out = dir_.path() / "cat_out";
    fs::create_directories(in);
    fs::create_directories(out);
    write_file((in / "201905051200.TXT").string(),
               slurp(in_ / "201905051200.TXT") +
                   slurp(in_ / "201905051300.TXT") +
                   slurp(in_ / "201905051400.TXT"));
    const program_result r = run_program(
        {MTCONV_BIN, in.string() + "/", out.string() + "/", "S01", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    return out;
  }
};

TEST_F(Runs, ARunIsTheConversionOfTheFilesConcatenated) {
  const program_result r = run({"--runs"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, reading("201905051200.TXT") + reading("201905051300.TXT") +
                       reading("201905051400.TXT") +
                       made(10800, "S01_201905051200") +
                       reading("201905052200.TXT") +
                       made(60, "S01_201905052200"));
  const fs::path cat = concatenation();
  for (const char* f : {"S01_201905051200.qvt", "S01_201905051200.1",
                        "S01_201905051200.2", "S01_201905051200.3"}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(slurp(out_ / f), slurp(cat / f));
  }
  // The seconds between the first two files are missing samples.
  const std::vector<float> bx = singles(out_ / "S01_201905051200.1");
  ASSERT_EQ(bx.size(), 10800u);
  EXPECT_EQ(bx[3599], 600 + 3599 / 8.0f);
  EXPECT_EQ(bx[3600], 2e38f);
  EXPECT_EQ(bx[3629], 2e38f);
  EXPECT_EQ(bx[3630], 600 + 3630 / 8.0f);
  EXPECT_EQ(written().size(), 8u);
}

TEST_F(Runs, MaxGapSplitsThem) {
  // The first record of the second file is 31 s after the last of the
  // first.
  const program_result r = run({"--runs", "--max-gap", "31s"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(written().size(), 8u);
  fs::remove_all(out_);
  fs::create_directories(out_);
  const program_result split = run({"-r", "--max-gap=30s"});
  ASSERT_EQ(split.status, 0) << split.err;
  EXPECT_EQ(split.out,
            reading("201905051200.TXT") + made(3600, "S01_201905051200") +
                reading("201905051300.TXT") + reading("201905051400.TXT") +
                made(7170, "S01_201905051300") + reading("201905052200.TXT") +
                made(60, "S01_201905052200"));
}

TEST_F(Runs, AFailingFileInsideARun) {
  file("201905051300.TXT", "no records here\n");
  // Without --keep-going the open run is closed as it stands.
  const program_result stop = run({"-r"});
  EXPECT_EQ(stop.status, 1);
  EXPECT_EQ(stop.out, reading("201905051200.TXT") +
                          made(3600, "S01_201905051200") +
                          reading("201905051300.TXT"));
  EXPECT_TRUE(stop.err.ends_with("No valid records!\n")) << stop.err;
  // With it the bad file is skipped and the next one still joins: 3600 s
  // of gap is within 2h.
  fs::remove_all(out_);
  fs::create_directories(out_);
  const program_result go = run({"-k", "-r", "--max-gap", "2h"});
  EXPECT_EQ(go.status, 1);
  EXPECT_EQ(go.out, reading("201905051200.TXT") + reading("201905051300.TXT") +
                        reading("201905051400.TXT") +
                        made(10800, "S01_201905051200") +
                        reading("201905052200.TXT") +
                        made(60, "S01_201905052200"));
  EXPECT_TRUE(go.err.ends_with("Not converted: 1 of 4 files\n  " + in_dir() +
                               "201905051300.TXT\n"))
      << go.err;
}

TEST_F(Survey, QualityFieldsBecomeChannelsBehindTheComponents) {
  // site_a's fields 15, 21, 22, 23: 12.61 8 2 0.
  file("201905051200.TXT", records(0, 10));
  const program_result r = run({"--qc"}, "0");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string header = slurp(out_ / "S01_201905051200.qvt");
  EXPECT_NE(header.find(" channels{7}\n"), std::string::npos) << header;
  const struct {
    int channel;
    const char* name;
    const char* unit;
    float value;
  } quality[] = {{4, "Ubat", "V", 12.61f},
                 {5, "Nsat", "", 8},
                 {6, "Fix", "", 2},
                 {7, "Tdiff", "", 0}};
  for (const auto& q : quality) {
    SCOPED_TRACE(q.name);
    const std::string section = " channel{" + std::to_string(q.channel) +
                                "}\n name{" + q.name + "}\n unit{" + q.unit +
                                "}\n";
    EXPECT_NE(header.find(section), std::string::npos);
    const std::vector<float> v =
        singles(out_ / ("S01_201905051200." + std::to_string(q.channel)));
    ASSERT_EQ(v.size(), 10u);
    for (const float x : v) EXPECT_EQ(x, q.value);
  }
  EXPECT_EQ(singles(out_ / "S01_201905051200.1")[9], 600 + 9 / 8.0f);
}

}  // namespace
