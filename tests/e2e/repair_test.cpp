// --repair, --report and -q through the real mtconv: a logger's clock
// stumbles mended into the data set the repair rule defines (the plain
// conversion of the file as it should have been), refused as before
// without the option; the report's account of a season; the console of
// a season.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "qvt/encoding.h"
#include "tests/support/lemi_record.h"
#include "tests/support/run.h"
#include "tests/support/slurp.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Record of second s after 12:00:00 with values of its own (`tag` marks
// a second copy of a second), at site_a or another site.
std::string at(int s, int tag = 0, std::string_view site = site_a) {
  lemi_values v;
  for (int f = 0; f < 9; ++f) v[f] = (f + 1) * 1000 + s + tag / 8.0;
  return lemi_record(lemi_time(s), v, site) + "\n";
}
std::string seconds(int from, int to, int tag = 0) {
  std::string t;
  for (int s = from; s < to; ++s) t += at(s, tag);
  return t;
}
// A record dated another year, far from the rest.
std::string far(int year, int s) {
  lemi_values v{};
  std::string time = lemi_time(s);
  time.replace(0, 4, std::to_string(year));
  return lemi_record(time, v, site_b) + "\n";
}

const std::string heading =
    "Year Month Day Hour Minute Second Bx By Bz TE TF E1 E2 E3 E4 Ubat Alt "
    "Lat NS Lon EW Nsat Fix Tdiff\n";

// Every file of a data set, by its name's ending.
std::map<std::string, std::string> data_set(const fs::path& dir,
                                            const std::string& base) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(base + ".")) files[name.substr(base.size())] = slurp(e.path());
  }
  return files;
}

class Repair : public ::testing::Test {
 protected:
  // mtconv [options] IN OUT S01 3 on `text` as 201905051200.TXT, into a
  // fresh output folder.
  program_result convert(const std::string& text,
                         std::vector<std::string> options = {}) {
    fs::remove_all(dir_.path() / "in");
    fs::remove_all(dir_.path() / "out");
    fs::create_directories(dir_.path() / "in");
    fs::create_directories(dir_.path() / "out");
    write_file(dir_.path() / "in" / "201905051200.TXT", text);
    std::vector<std::string> args{MTCONV_BIN};
    args.insert(args.end(), options.begin(), options.end());
    for (const std::string& a : {in(), out(), std::string("S01"), std::string("3")})
      args.push_back(a);
    return run_program(args);
  }
  std::map<std::string, std::string> written() const {
    return data_set(dir_.path() / "out", "S01_201905051200");
  }
  std::string in() const { return (dir_.path() / "in").string() + "/"; }
  std::string out() const { return (dir_.path() / "out").string() + "/"; }

  temp_dir dir_;
};

TEST_F(Repair, EachStumbleBecomesTheDataSetOfTheFileAsItShouldHaveBeen) {
  const struct {
    const char* name;
    std::string damaged, clean;
    std::string repaired;  // the counts line, "" when nothing was repaired
    std::string refusal;   // how it fails without --repair, "" when it does not
  } cases[] = {
      {"a repeated second", seconds(0, 51) + at(50, 1) + seconds(51, 100),
       seconds(0, 50) + at(50, 1) + seconds(51, 100),
       "Repaired: 1 repeated seconds, 0 stray records, 0 lines that are not records\n",
       "The number of samples > than EndTime-StartTime\n"},
      {"a backward clock step", seconds(0, 60) + seconds(50, 100, 1),
       seconds(0, 50) + seconds(50, 100, 1),
       "Repaired: 10 repeated seconds, 0 stray records, 0 lines that are not records\n",
       "The number of samples > than EndTime-StartTime\n"},
      {"a stray record years away, first", far(1990, 7) + seconds(0, 100),
       seconds(0, 100),
       "Repaired: 0 repeated seconds, 1 stray records, 0 lines that are not records\n",
       "Time range too long!\n"},
      {"a stray pair at the end", seconds(0, 100) + far(2050, 0) + far(2050, 1),
       seconds(0, 100),
       "Repaired: 0 repeated seconds, 2 stray records, 0 lines that are not records\n",
       "Time range too long!\n"},
      {"a real pause of two hours", seconds(0, 60) + seconds(7200, 7260),
       seconds(0, 60) + seconds(7200, 7260), "", ""},
      {"a heading line", heading + seconds(0, 100), seconds(0, 100),
       "Repaired: 0 repeated seconds, 0 stray records, 1 lines that are not records\n",
       "Invalid start or end time!\n"},
      {"a cut last line", seconds(0, 100) + "2019 05 05 12 01 40 1000.5 20",
       seconds(0, 100),
       "Repaired: 0 repeated seconds, 0 stray records, 1 lines that are not records\n",
       ""},
      {"a block moved to the end",
       seconds(0, 100) + seconds(200, 300) + seconds(100, 200), seconds(0, 300),
       "", "The number of samples > than EndTime-StartTime\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const program_result plain = convert(c.clean);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const auto want = written();

    const program_result r = convert(c.damaged, {"--repair"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(written(), want);
    // The counts line follows the number of samples.
    const std::size_t n = r.out.find("Number of samples: ");
    ASSERT_NE(n, std::string::npos) << r.out;
    const std::size_t line = r.out.find('\n', n) + 1;
    EXPECT_EQ(r.out.substr(line, c.repaired.size()), c.repaired);
    if (c.repaired.empty()) {
      EXPECT_EQ(r.out.find("Repaired:"), std::string::npos);
    }
    EXPECT_EQ(r.err, plain.err) << "the range of the kept records";

    const program_result refused = convert(c.damaged);
    if (c.refusal.empty()) {
      EXPECT_EQ(refused.status, 0);
    } else {
      EXPECT_EQ(refused.status, 1);
      EXPECT_TRUE(refused.err.ends_with(c.refusal)) << refused.err;
    }
  }
}

// The site is the first kept record's, whatever the lines before it.
TEST_F(Repair, TheSiteIsTheFirstKeptRecords) {
  ASSERT_EQ(convert(seconds(0, 100)).status, 0);
  const auto want = written();
  // The first record of all, at site_b, is a stray: a pass more finds
  // the first kept one's site.
  ASSERT_EQ(convert(far(1980, 0) + far(1980, 1) + seconds(0, 100), {"--repair"}).status, 0);
  EXPECT_EQ(written(), want);
}

// A season through runs, going on past failures: the run's data set is
// the conversion of the repaired files laid end to end.
TEST_F(Repair, RepairedFilesJoinIntoRuns) {
  fs::create_directories(dir_.path() / "in");
  fs::create_directories(dir_.path() / "out");
  write_file(dir_.path() / "in" / "201905051200.TXT",
             heading + seconds(0, 51) + at(50, 1) + seconds(51, 100));
  write_file(dir_.path() / "in" / "201905051201.TXT",
             seconds(100, 200) + far(1990, 3));
  write_file(dir_.path() / "in" / "201905051202.TXT", "not a record\n");
  write_file(dir_.path() / "in" / "201905051203.TXT", seconds(200, 300));
  const program_result r = run_program(
      {MTCONV_BIN, "-r", "-k", "--repair", in(), out(), "S01", "3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.ends_with("Not converted: 1 of 4 files\n  " + in() +
                              "201905051202.TXT: No valid records!\n"))
      << r.err;
  EXPECT_TRUE(r.out.ends_with(
      "Converted 3 of 4 files into 1 data sets; 0 missing samples\n"))
      << r.out;
  const auto run = written();

  fs::remove_all(dir_.path() / "in");
  const program_result whole =
      convert(seconds(0, 50) + at(50, 1) + seconds(51, 300));
  ASSERT_EQ(whole.status, 0);
  EXPECT_EQ(run, written());
}

// The counts of a repair are only printed with --repair: -k and -r alone
// print what they always did (the survey tests hold them byte for byte).
TEST_F(Repair, QuietPrintsErrorsTheClosingListAndTheSummary) {
  fs::create_directories(dir_.path() / "in");
  fs::create_directories(dir_.path() / "out");
  write_file(dir_.path() / "in" / "201905051200.TXT", seconds(0, 10));
  write_file(dir_.path() / "in" / "201905051300.TXT", "");
  const program_result r =
      run_program({MTCONV_BIN, "-q", "-k", in(), out(), "S01", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Converted 1 of 2 files into 1 data sets; 0 missing samples\n");
  EXPECT_EQ(r.err, "No valid records!\nNot converted: 1 of 2 files\n  " + in() +
                       "201905051300.TXT: No valid records!\n");
}

// The first Python interpreter on the path, or "" (the report's JSON is
// read with its json module: no JSON reader of our own to trust).
std::string python() {
  for (const char* p : {"/usr/bin/python3", "python3"})
    if (run_program({"/bin/sh", "-c", std::string("command -v ") + p}).status == 0)
      return p;
  return "";
}

// The invalid samples of a channel file: f4 words of the invalid code.
std::int64_t invalid_samples(const fs::path& file) {
  const std::string bytes = slurp(file);
  std::int64_t n = 0;
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    std::uint32_t w = 0;
    for (int b = 3; b >= 0; --b)
      w = w << 8 | static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(b)]);
    n += w == qvt_enc::f4_invalid;
  }
  return n;
}

TEST_F(Repair, TheReportAccountsForEveryFileAndDataSet) {
  const std::string py = python();
  if (py.empty()) GTEST_SKIP() << "no python3 to read the report's JSON";
  fs::create_directories(dir_.path() / "in");
  fs::create_directories(dir_.path() / "out");
  const fs::path in_dir = dir_.path() / "in";
  // A gap of 5 s and two bad values; a file that is no record; a third
  // that the run never reaches.
  write_file(in_dir / "201905051200.TXT",
             seconds(0, 20) + seconds(25, 40) +
                 "2019 05 05 12 00 40 ***** 1 2 3 4 x 6 7 8 " +
                 std::string(site_a) + "\n");
  write_file(in_dir / "201905051201.TXT", "no records\n");
  write_file(in_dir / "201905051202.TXT", seconds(100, 110));
  const std::string report = (dir_.path() / "r.json").string();
  const program_result r = run_program(
      {MTCONV_BIN, "--report", report, "--repair", in(), out(), "S01", "1"});
  EXPECT_EQ(r.status, 1);
  ASSERT_TRUE(fs::exists(report));
  for (const auto& e : fs::directory_iterator(dir_.path()))
    EXPECT_FALSE(e.path().string().ends_with(".partial")) << e.path();

  // The report, read by Python's json, as lines to compare.
  const program_result read = run_program(
      {py, "-c",
       "import json, sys\n"
       "r = json.load(open(sys.argv[1]))\n"
       "print(r['exit_status'], r['components'], r['options'], len(r['inputs']))\n"
       "for f in r['files']:\n"
       "    print(f['status'], f['message'], f['records'], f['bad_values'],\n"
       "          f['lines_not_records'], f['start'], f['end'], f['data_set'] is not None)\n"
       "for d in r['data_sets']:\n"
       "    print(d['samples'], d['start'], ' '.join('%s=%d' % m for m in d['missing'].items()))\n"
       "    print(d['missing_seconds'], r['missing_seconds'])\n",
       report});
  ASSERT_EQ(read.status, 0) << read.err;
  const fs::path set = dir_.path() / "out" / "S01_201905051200";
  std::string missing;
  // Seconds invalid on any channel, from the channel files.
  std::vector<bool> invalid;
  for (int k = 1; k <= 5; ++k) {
    const std::string bytes = slurp(set.string() + "." + std::to_string(k));
    invalid.resize(bytes.size() / 4);
    for (std::size_t i = 0; i < invalid.size(); ++i)
      if (bytes.compare(i * 4, 4, "\x99\x76\x16\x7F") == 0) invalid[i] = true;
  }
  const auto seconds = std::count(invalid.begin(), invalid.end(), true);
  const char* names[] = {"Bx", "By", "Bz", "Ex", "Ey"};
  for (int k = 1; k <= 5; ++k)
    missing += std::string(k > 1 ? " " : "") + names[k - 1] + "=" +
               std::to_string(invalid_samples(set.string() + "." + std::to_string(k)));
  EXPECT_EQ(read.out,
            "1 1 ['--repair'] 3\n"
            "converted None 36 2 0 2019-05-05T12:00:00Z 2019-05-05T12:00:40Z True\n"
            "failed No valid records! 0 0 1 None None False\n"
            "not converted None 0 0 0 None None False\n"
            "41 2019-05-05T12:00:00Z " + missing + "\n" +
                std::to_string(seconds) + " " + std::to_string(seconds) + "\n");
  EXPECT_EQ(missing, "Bx=6 By=5 Bz=5 Ex=6 Ey=5");
  // The gap's 5 seconds and the last record's, whose Bx and Ex are both
  // no number: 6, where the channels' counts add up to 27.
  EXPECT_EQ(seconds, 6);
}

// A file one end of whose range is no date: the console prints the
// other end, and the report gives that one too, null only for the end
// not printed.
TEST_F(Repair, TheReportGivesEachEndOfTheRangeAsPrinted) {
  lemi_values v{};
  const std::string no_date = lemi_record("2019 05 05 12 61 00", v, site_a) + "\n";
  const struct {
    const char* name;
    std::string text, printed, reported;
  } cases[] = {
      {"the first", no_date + seconds(1, 10),
       "--- Start time : \n--- End time: 05.05.2019 12:00:09.000\n",
       "\"start\": null, \"end\": \"2019-05-05T12:00:09Z\""},
      {"the last", seconds(0, 10) + no_date,
       "--- Start time : 05.05.2019 12:00:00.000\n--- End time: \n",
       "\"start\": \"2019-05-05T12:00:00Z\", \"end\": null"},
  };
  const fs::path report = dir_.path() / "r.json";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const program_result r = convert(c.text, {"--report", report.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.printed + "Invalid start or end time!\n");
    const std::string json = slurp(report);
    EXPECT_NE(json.find(c.reported + ", \"data_set\": null}"), std::string::npos) << json;
  }
}

TEST_F(Repair, AReportThatCannotBeWrittenIsAWrongCommandLine) {
  fs::create_directories(dir_.path() / "in");
  write_file(dir_.path() / "in" / "201905051200.TXT", seconds(0, 10));
  const std::string missing_folder = (dir_.path() / "no" / "r.json").string();
  const struct {
    std::vector<std::string> options;
    std::string err;
  } cases[] = {
      {{"--report", missing_folder},
       "Report cannot be written: " + missing_folder + "\n"},
      {{"--report=" + missing_folder},
       "Report cannot be written: " + missing_folder + "\n"},
      {{"--report", "-"},
       "--report needs a file: the report is not written to standard output\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options[0]);
    std::vector<std::string> args{MTCONV_BIN};
    args.insert(args.end(), c.options.begin(), c.options.end());
    for (const std::string& a : {in(), out(), std::string("S01"), std::string("0")})
      args.push_back(a);
    const program_result r = run_program(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(fs::exists(dir_.path() / "out")) << "nothing is written";
  }
}

// --report over what the run reads or writes, or where it cannot go, is
// refused before anything is read, however the path is spelled: every
// file of both folders stays as it was. Names beside them are taken.
TEST_F(Repair, AReportInThePlaceOfTheRunsFilesIsAWrongCommandLine) {
  ASSERT_EQ(convert(seconds(0, 10)).status, 0);
  const fs::path d = dir_.path();
  fs::create_directory_symlink(d / "in", d / "inlink");
  fs::create_directory_symlink(d / "out", d / "outlink");
  fs::create_hard_link(d / "in" / "201905051200.TXT", d / "hard.json");
  write_file(d / "sheet.csv", "station,serial,Bx_response\nS01,1024,cal.txt\n");
  write_file(d / "cal.txt", "0.1 1 0\n");
  const auto tree = [&] {
    std::map<std::string, std::string> t;
    for (const auto& e : fs::recursive_directory_iterator(d))
      if (e.is_regular_file()) t[fs::relative(e.path(), d).string()] = slurp(e.path());
    return t;
  };
  const auto before = tree();
  const std::string input = "--report names an input file of the run: ",
                    output = "--report names a file the conversion writes: ";
  const struct {
    std::string report;
    std::string refusal;  // its first words; "" when the report is written
    bool sheet = false;   // with --sheet sheet.csv
  } cases[] = {
      {"in/201905051200.TXT", input},
      {"sheet.csv", input, true},
      {"cal.txt", input, true},  // a response file the sheet names
      {"inlink/201905051200.TXT", input},
      {"in/../in/201905051300.TXT", input},  // not there: by the name the run lists
      {"hard.json", input},
      {"out/S01_201905051200.qvt", output},
      {"outlink/S01_201905051200.1", output},
      {"out/s01_209901010000.QVT", output},
      {"out/S01_x.12", output},
      {"out/S01_x.12.rsp", output},
      {"out/.mtconv.lock", output},
      {"out", "--report names a directory: "},
      {"outlink/", "--report names a directory: "},
      {"no/r.json", "Report cannot be written: "},
      {"in/201905051200.TXT/r.json", "Report cannot be written: "},
      {"out/S01_201905051200.json", ""},
      {"out/S02_201905051200.qvt", ""},
      {"out/S01_x.qvt.rsp", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    const std::string report = (d / c.report).string();
    std::vector<std::string> args{MTCONV_BIN, "--report", report};
    if (c.sheet) args.insert(args.end(), {"--sheet", (d / "sheet.csv").string()});
    args.insert(args.end(), {in(), out(), "S01", "3"});
    const program_result r = run_program(args);
    if (c.refusal.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(fs::remove(report));
    } else {
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.refusal + report + "\n");
    }
    EXPECT_EQ(tree(), before);
  }
}

}  // namespace
