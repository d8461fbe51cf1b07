// The converter on a format table of the tests' own: a second logger
// format (tests/formats/dual/) goes through the same listing, runs,
// keep-going and writer as LEMI-424, beside it in one folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "driver/formats/lemi424/lemi424.h"
#include "driver/program/run.h"
#include "qvt/iqvt.h"
#include "tests/formats/dual/dual.h"
#include "tests/support/lemi_record.h"
#include "tests/support/slurp.h"
#include "tests/support/temp_dir.h"

namespace {

const logger_format* const both[] = {&lemi424::descriptor, &dual::descriptor};

struct outcome {
  int status;
  std::string out, err, converting;
};

outcome convert(std::vector<std::string> args) {
  args.insert(args.begin(), "mtconv");
  std::ostringstream out, err;
  outcome o;
  o.status = run(args, out, err, both, o.converting);
  o.out = out.str();
  o.err = err.str();
  return o;
}

// DUAL-2 records of seconds [from, to) after 12:00:00 on 5 May 2019.
std::string dual_records(int from, int to) {
  std::string text;
  for (int s = from; s < to; ++s)
    text += "2019-05-05T12:" + std::string(s / 60 < 10 ? "0" : "") +
            std::to_string(s / 60) + ":" + (s % 60 < 10 ? "0" : "") +
            std::to_string(s % 60) + " " + std::to_string(s) + ".5 -" +
            std::to_string(s) + ".25\n";
  return text;
}

struct header {
  int status = -1;
  int length = 0;
  std::string comment;
  std::vector<std::string> channels;
};

header read_header(const std::string& path) {
  iqvt h;
  header r;
  if (!h.open(path)) return r;
  r.status = h.status;
  r.length = h.length;
  r.comment = h.comment;
  for (const auto& c : h.chans) r.channels.push_back(c->name);
  return r;
}

class SecondFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(in_);
    write_file(in_ / "a.dat", dual_records(0, 10));
    write_file(in_ / "b.dat", dual_records(10, 20));  // follows a.dat
    write_file(in_ / "c.dat", "broken\n");  // no record
    write_file(in_ / "d.dat", dual_records(100, 110));  // after a pause
    write_file(in_ / "201905051200.TXT",
               lemi_record(lemi_time(0)) + "\n" + lemi_record(lemi_time(1)) + "\n");
    std::filesystem::create_directory(out_);
  }
  std::string in() const { return in_.string() + "/"; }
  std::string out(const std::string& name = "") const {
    return out_.string() + "/" + name;
  }

  temp_dir dir_;
  std::filesystem::path in_ = dir_.path() / "in", out_ = dir_.path() / "out";
};

TEST_F(SecondFormat, RunsKeepGoingAndTheWriterTakeItBesideLemi) {
  const outcome o = convert({"-k", "-r", "--max-gap", "1m", in(), out(), "S01", "1"});
  EXPECT_EQ(o.status, 1);
  // The files in byte order, whatever their format; the broken one is
  // worded by its format and listed at the end.
  EXPECT_NE(o.err.find("No valid records!\n"), std::string::npos) << o.err;
  EXPECT_TRUE(o.err.ends_with("Not converted: 1 of 5 files\n  " + in() + "c.dat\n"))
      << o.err;

  // a.dat and b.dat are one run, d.dat lies beyond the gap allowed.
  const header ab = read_header(out("S01_a.qvt"));
  EXPECT_EQ(ab.status, 0);
  EXPECT_EQ(ab.length, 20);
  EXPECT_EQ(ab.comment, "DUAL-2 two-channel logger");
  EXPECT_EQ(ab.channels, (std::vector<std::string>{"H", "Z"}));
  EXPECT_FALSE(std::filesystem::exists(out("S01_b.qvt")));
  EXPECT_EQ(read_header(out("S01_d.qvt")).length, 10);

  // The LEMI-424 file beside them is its own format's data set.
  const header lemi = read_header(out("S01_201905051200.qvt"));
  EXPECT_EQ(lemi.status, 0);
  EXPECT_EQ(lemi.comment, "LEMI-424 no ");
  EXPECT_EQ(lemi.channels,
            (std::vector<std::string>{"Bx", "By", "Bz", "Ex", "Ey"}));
  EXPECT_TRUE(o.converting.empty());
}

TEST_F(SecondFormat, EachFileAloneWithTheFormatsChannels) {
  std::filesystem::remove(in_ / "c.dat");
  const outcome o = convert({in(), out(), "S01", "0"});
  EXPECT_EQ(o.status, 0) << o.err;
  for (const char* name : {"S01_a.qvt", "S01_b.qvt", "S01_d.qvt"}) {
    const header h = read_header(out(name));
    EXPECT_EQ(h.length, 10) << name;
    EXPECT_EQ(h.channels, std::vector<std::string>{"H"}) << name;
  }
  // H of the first record of b.dat: 10.5, as an f4 sample.
  const std::string h = slurp(out("S01_b.1"));
  ASSERT_EQ(h.size(), 40u);
  float first;
  std::memcpy(&first, h.data(), 4);
  EXPECT_EQ(first, 10.5f);
}

TEST(SecondFormatTexts, TheFirstFormatWordsTheFolder) {
  temp_dir dir;
  std::ostringstream out, err;
  std::string converting;
  const logger_format* const dual_first[] = {&dual::descriptor};
  const std::vector<std::string> args = {"mtconv", dir.path().string() + "/",
                                         dir.path().string() + "/", "S01", "1"};
  EXPECT_EQ(run(args, out, err, dual_first, converting), 0);
  EXPECT_EQ(err.str(), "no DUAL-2 files in " + args[1] + "\n");
}

}  // namespace
