// A season with the damage real ones have, through the built mtsurvey as
// a field team runs it: a repeated second, a pasted heading, a 0-byte
// file, a cut last line, a day missing, value fields that are no number,
// and a station whose files fail nearly all. The first run converts every
// file that can be converted and says per station what failed and what
// would mend it; --stop stops each station at its first failing file; a
// trimmed input folder keeps its data sets; a run from another folder,
// with the paths spelled otherwise, finds everything up to date.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/lemi_record.h"
#include "tests/support/run.h"
#include "tests/support/slurp.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The file of the hour `hour` of day `day` of May 2019, and its records
// of seconds [0, n) of that hour.
std::string file_name(int day, int hour) {
  char t[32];
  std::snprintf(t, sizeof t, "201905%02d%02d00.TXT", day, hour);
  return t;
}
std::string record(int day, int hour, int s, const lemi_values& v = typical_values) {
  char t[32];
  std::snprintf(t, sizeof t, "2019 05 %02d %02d %02d %02d", day, hour, s / 60, s % 60);
  return lemi_record(t, v) + "\n";
}
std::string hour_of(int day, int hour, int from = 0, int to = 40) {
  std::string text;
  for (int s = from; s < to; ++s) text += record(day, hour, s);
  return text;
}

class DamagedSeason : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto put = [&](const std::string& st, int day, int hour, const std::string& text) {
      fs::create_directories(lemi(st));
      write_file(lemi(st) / file_name(day, hour), text);
    };
    // S01: the second hour repeats a second.
    for (int h = 12; h < 16; ++h)
      put("S01", 5, h,
          h == 13 ? hour_of(5, h, 0, 10) + record(5, h, 9) + hour_of(5, h, 10, 40)
                  : hour_of(5, h));
    // S02: a column heading of the record's 24 fields pasted above the
    // first file's records.
    put("S02", 5, 12,
        "YYYY MM DD hh mm ss Bx By Bz TE TF E1 E2 E3 E4 Ubat alt lat N lon E Nsat Fix Tdiff\n" +
            hour_of(5, 12));
    put("S02", 5, 13, hour_of(5, 13));
    // S03: a 0-byte file between two good ones.
    put("S03", 5, 12, hour_of(5, 12));
    put("S03", 5, 13, "");
    put("S03", 5, 14, hour_of(5, 14));
    // S04: the last file's last line cut off.
    put("S04", 5, 12, hour_of(5, 12));
    const std::string cut = hour_of(5, 13);
    put("S04", 5, 13, cut.substr(0, cut.size() - 60));  // no line end
    // S05: the 6th missing.
    for (const int day : {5, 7, 8}) put("S05", day, 12, hour_of(day, 12));
    // S06: value fields that are no number, on three records and three
    // channels.
    std::string bad;
    for (int s = 0; s < 40; ++s) {
      std::string line = record(5, 12, s);
      const auto spoil = [&](const std::string& from, const std::string& to) {
        line.replace(line.find(from), from.size(), to);
      };
      if (s == 3) spoil("21453.123", "*********");
      if (s == 7) spoil(" 35.000 ", " 35.x00 ");
      if (s == 9) spoil("1732.456", "1732,456");
      bad += line;
    }
    put("S06", 5, 12, bad);
    put("S06", 5, 13, hour_of(5, 13));
    // S07: four 0-byte files and one good.
    for (int h = 12; h < 16; ++h) put("S07", 5, h, "");
    put("S07", 5, 16, hour_of(5, 16));

    std::string sheet = "station;input;components\n";
    for (const char* st : {"S01", "S02", "S03", "S04", "S05", "S06", "S07"})
      sheet += std::string(st) + ";LEMI/" + st + ";1\n";
    write_file(season() / "sheet.csv", sheet);
  }

  fs::path season() const { return dir_.path() / "season"; }
  fs::path lemi(const std::string& st) const { return season() / "LEMI" / st; }
  std::string in(const std::string& st, int hour) const {
    return (lemi(st) / file_name(5, hour)).string();
  }
  std::string root(const std::string& name) const {
    return (dir_.path() / "out" / name).string() + "/";
  }
  program_result survey(std::vector<std::string> args, const std::string& out,
                        const fs::path& from = {}, const std::string& sheet = {}) {
    program_options o;
    o.args = {MTSURVEY_BIN, "-j", "1"};
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.args.push_back(sheet.empty() ? (season() / "sheet.csv").string() : sheet);
    o.args.push_back(out);
    o.working_dir = from;
    return run_program(o);
  }
  // The data sets of a station's folder: headers that are not empty.
  static std::vector<std::string> sets(const std::string& folder) {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().extension() == ".qvt" && fs::file_size(e.path()) > 0)
        v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }

  temp_dir dir_;
};

const std::string samples_beyond =
    "The number of samples > than EndTime-StartTime (--repair would keep it)";

TEST_F(DamagedSeason, EveryFileThatCanBeConvertedIsAndEachStationSaysWhatFailed) {
  const std::string out = root("qvt");
  program_result r = survey({}, out);
  EXPECT_EQ(r.status, 1) << ::testing::PrintToString(r);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "S01: failed: 3 of 4 files converted; " + in("S01", 13) + ": " + samples_beyond +
                "\n"
                "S02: failed: 1 of 2 files converted; " + in("S02", 12) +
                ": Invalid start or end time! (--repair would keep it)\n"
                "S03: failed: 2 of 3 files converted; " + in("S03", 13) +
                ": No valid records!\n"
                "S04: converted\nS05: converted\nS06: converted\n"
                "S07: failed: 1 of 5 files converted; " + in("S07", 12) +
                ": No valid records!; " + in("S07", 13) + ": No valid records!; " +
                in("S07", 14) + ": No valid records!; \u2026\n"
                "7 stations: 3 converted, 0 up to date, 4 failed\n");
  const struct {
    const char* station;
    std::vector<std::string> sets;
  } written[] = {
      {"S01", {"S01_201905051200.qvt", "S01_201905051400.qvt", "S01_201905051500.qvt"}},
      {"S02", {"S02_201905051300.qvt"}},
      {"S03", {"S03_201905051200.qvt", "S03_201905051400.qvt"}},
      {"S04", {"S04_201905051200.qvt", "S04_201905051300.qvt"}},
      {"S05", {"S05_201905051200.qvt", "S05_201905071200.qvt", "S05_201905081200.qvt"}},
      {"S06", {"S06_201905051200.qvt", "S06_201905051300.qvt"}},
      {"S07", {"S07_201905051600.qvt"}},
  };
  for (const auto& w : written) EXPECT_EQ(sets(out + w.station), w.sets) << w.station;

  // S06's bad fields lie on three seconds, one channel each: the report
  // counts the seconds missing on any channel, as the files hold them.
  const std::string report = slurp(out + "S06/report.json");
  EXPECT_NE(report.find("\"missing\": {\"Bx\": 1, \"By\": 1, \"Bz\": 0, \"Ex\": 1, \"Ey\": 0}, "
                        "\"missing_seconds\": 3}"),
            std::string::npos) << report;
  EXPECT_TRUE(report.ends_with("\"missing_seconds\": 3\n}\n")) << report;

  // --status tells the same from the reports.
  r = survey({"--status"}, out);
  EXPECT_NE(r.out.find("S07: failed: 1 of 5 files converted; "), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("7 stations: 3 done, 4 failed, 0 not started\n")) << r.out;

  // --stop: each station stops at its first failing file.
  const std::string stopped = root("stopped");
  r = survey({"--stop"}, stopped);
  EXPECT_EQ(r.status, 1) << ::testing::PrintToString(r);
  EXPECT_NE(r.out.find("S01: failed: 1 of 4 files converted; " + in("S01", 13) + ": " +
                       samples_beyond + "\n"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("S07: failed: 0 of 5 files converted; " + in("S07", 12) +
                       ": No valid records!\n"),
            std::string::npos) << r.out;
  EXPECT_EQ(sets(stopped + "S01"), std::vector<std::string>{"S01_201905051200.qvt"});
  EXPECT_TRUE(sets(stopped + "S07").empty());

  // --repair mends the clock's stumbles; the 0-byte files still fail,
  // with nothing that --repair would change.
  r = survey({"--repair"}, out);
  EXPECT_EQ(r.status, 1) << ::testing::PrintToString(r);
  EXPECT_NE(r.out.find("S01: converted\nS02: converted\nS03: failed: 2 of 3 files converted; " +
                       in("S03", 13) + ": No valid records!\n"),
            std::string::npos) << r.out;
  EXPECT_EQ(sets(out + "S01").size(), 4u);
}

// Files that leave the input folders: the 0-byte ones, and one day's
// file of a station whose data set of it is kept.
TEST_F(DamagedSeason, ATrimmedFolderKeepsItsDataSetsAndAnotherSpellingIsUpToDate) {
  const std::string out = root("qvt");
  ASSERT_EQ(survey({"--repair"}, out).status, 1);
  const std::string day7 = out + "S05/S05_201905071200";
  const std::string bytes = slurp(day7 + ".1") + slurp(day7 + ".qvt");
  for (int h = 12; h < 16; ++h) fs::remove(in("S07", h));
  fs::remove(in("S03", 13));
  fs::remove(lemi("S05") / file_name(7, 12));

  program_result r = survey({"--repair"}, out);
  EXPECT_EQ(r.status, 0) << ::testing::PrintToString(r);
  EXPECT_NE(r.out.find("S03: converted\nS04: up to date\n"
                       "S05: kept 1 data sets whose input is gone\nS05: converted\n"
                       "S06: up to date\nS07: converted\n"
                       "7 stations: 3 converted, 4 up to date, 0 failed\n"),
            std::string::npos) << r.out;
  EXPECT_EQ(slurp(day7 + ".1") + slurp(day7 + ".qvt"), bytes);
  EXPECT_EQ(sets(out + "S05").size(), 3u);

  // From another folder, the sheet and OUTPUT_ROOT spelled otherwise,
  // and -k, which changes nothing: nothing to convert.
  const fs::path elsewhere = dir_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  r = survey({"-k", "--repair"}, "../out/./qvt", elsewhere, "../season/../season/sheet.csv");
  EXPECT_EQ(r.status, 0) << ::testing::PrintToString(r);
  EXPECT_EQ(r.out, "S01: up to date\nS02: up to date\nS03: up to date\nS04: up to date\n"
                   "S05: up to date\nS06: up to date\nS07: up to date\n"
                   "7 stations: 0 converted, 7 up to date, 0 failed\n");
  r = survey({"--status"}, "../out/qvt/", elsewhere, "../season/sheet.csv");
  EXPECT_EQ(r.status, 0) << ::testing::PrintToString(r);
}

}  // namespace
