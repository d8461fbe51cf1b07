// The survey view: each station's stretches, the windows in which a set of
// them recorded at once, the report and its plot, and the note a season
// of several sites gets.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "helpers.h"
#include "qvtinfo/cli.h"
#include "qvtinfo/survey.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace qvtinfo_test;
namespace fs = std::filesystem;

constexpr std::int64_t hour = 3600000000LL;

// A data set of `station` covering hours from .. to after 5 May 2019 noon.
qvtinfo::survey_member member(const char* station, double from, double to) {
  qvtinfo::survey_member m;
  m.station = station;
  m.entry.first = may5_noon + static_cast<std::int64_t>(from * hour);
  m.entry.end = may5_noon + static_cast<std::int64_t>(to * hour);
  m.entry.last = m.entry.end - 1000000;
  m.entry.samples = (m.entry.end - m.entry.first) / 1000000;
  m.entry.sampling = 1000000;
  return m;
}

std::string windows_text(const std::vector<qvtinfo::survey_member>& ms,
                         std::size_t min_stations, double min_hours) {
  const auto st = qvtinfo::stations_of(ms);
  std::string t;
  for (const auto& w : qvtinfo::common_windows(
           st, min_stations, static_cast<std::int64_t>(min_hours * hour))) {
    t += std::to_string((w.span.from - may5_noon) / (hour / 10)) + "-" +
         std::to_string((w.span.to - may5_noon) / (hour / 10));
    for (const auto& n : w.stations) t += " " + n;
    t += ";";
  }
  return t;
}

// Tenths of hours after noon in the texts: "60-80 A B;" is 18:00 to 20:00.
TEST(Survey, WindowsOnATableOfStations) {
  using M = std::vector<qvtinfo::survey_member>;
  // A: 0-10 and 10-24 (one stretch), B: 6-18, C: 8-8.5 and 16-36.
  const M three = {member("A", 0, 10), member("A", 10, 24), member("B", 6, 18),
                   member("C", 8, 8.5), member("C", 16, 36)};
  const struct {
    M members;
    std::size_t min_stations;
    double min_hours;
    const char* windows;
  } cases[] = {
      {three, 2, 1, "60-80 A B;85-160 A B;160-180 A B C;180-240 A C;"},
      // The half hour of all three is a window of its own set.
      {three, 2, 0, "60-80 A B;80-85 A B C;85-160 A B;160-180 A B C;180-240 A C;"},
      {three, 3, 0.5, "80-85 A B C;160-180 A B C;"},
      {three, 3, 2.5, ""},
      {three, 1, 6, "0-60 A;85-160 A B;180-240 A C;240-360 C;"},
      // Overlapping data sets of one station are one stretch; a gap
      // between two of them ends the window.
      {{member("A", 0, 5), member("A", 2, 10), member("B", 1, 4), member("B", 6, 9)},
       2, 0, "10-40 A B;60-90 A B;"},
      // Stations that never meet, and a data set of no samples.
      {{member("A", 0, 2), member("B", 3, 5), member("C", 0, 0)}, 2, 0, ""},
      {{}, 2, 1, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(windows_text(c.members, c.min_stations, c.min_hours), c.windows)
        << c.min_stations << " stations, " << c.min_hours << " h";
}

TEST(Survey, ReportText) {
  const std::vector<qvtinfo::survey_member> ms = {
      member("S02", 6, 18), member("S01", 0, 10), member("S01", 10, 24),
      member("S03", 8, 8.5), member("S03", 16, 36), member("S04", 0, 0)};
  const auto st = qvtinfo::stations_of(ms);
  std::ostringstream os;
  qvtinfo::print_survey(os, st, qvtinfo::common_windows(st, 2, hour), 2, hour, 0);
  EXPECT_EQ(os.str(),
            "station  data sets  from                  to                    span   coverage\n"
            "S01              2  2019-05-05T12:00:00Z  2019-05-06T12:00:00Z  1d       100.0%\n"
            "S02              1  2019-05-05T18:00:00Z  2019-05-06T06:00:00Z  12h      100.0%\n"
            "S03              2  2019-05-05T20:00:00Z  2019-05-07T00:00:00Z  1d 4h     73.2%\n"
            "S04              1  -                     -                     -             -\n"
            "\n"
            "windows of 2 stations or more, 1h or longer: 4\n"
            "window 2019-05-05T18:00:00Z 2019-05-05T20:00:00Z 2h S01 S02\n"
            "window 2019-05-05T20:30:00Z 2019-05-06T04:00:00Z 7h 30m S01 S02\n"
            "window 2019-05-06T04:00:00Z 2019-05-06T06:00:00Z 2h S01 S02 S03\n"
            "window 2019-05-06T06:00:00Z 2019-05-06T12:00:00Z 6h S01 S03\n");
  std::ostringstream none;
  qvtinfo::print_survey(none, st, {}, 1, 30 * 60000000LL, 0);
  EXPECT_NE(none.str().find("\nwindows of 1 station or more, 30m or longer: none\n"),
            std::string::npos);
}

TEST(Survey, SitesNote) {
  EXPECT_EQ(qvtinfo::sites_note({"S02", "S01", "S02"}), "note: 2 sites: S01, S02");
  EXPECT_EQ(qvtinfo::sites_note({"b", "", "a"}), "note: 3 sites: -, a, b");
  EXPECT_EQ(qvtinfo::sites_note({"S01", "S01"}), "");
  EXPECT_EQ(qvtinfo::sites_note({}), "");
}

// The survey on disk, as mtsurvey lays it out (one folder a station, its
// log beside the data sets), plus a data set of a fourth site at the top.
class SurveyOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // 10 samples 2 h apart: a missing sample inside a data set does not
    // cut a window.
    const auto set = [&](const std::string& folder, const std::string& name,
                         const std::string& site, double from_h, int samples,
                         bool with_missing = false) {
      fs::create_directories(dir_.path() / folder);
      std::vector<double> v(std::size_t(samples), 1.0);
      if (with_missing) v[std::size_t(samples / 2)] = missing;
      ASSERT_TRUE(write_set(dir_ / (folder + "/" + name),
                            may5_noon + static_cast<std::int64_t>(from_h * hour),
                            2 * hour, {{1, "Bx", "nT", 3, 0, 1, 1, 0, v}}, site));
    };
    set("S01", "S01_a", "S01", 0, 5);     // 0-10 h
    set("S01", "S01_b", "S01", 10, 7, true);  // 10-24 h
    set("S02", "S02_a", "S02", 6, 6);     // 6-18 h
    set("S03", "S03_a", "S03", 16, 10);   // 16-36 h
    set(".", "S04_a", "S04", 30, 1);      // 30-32 h
    write_file(dir_.path() / "S01" / "mtconv.log", "log\n");
    write_file(dir_.path() / "S01" / "report.json", "{}\n");
  }

  int run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return qvtinfo::run(args, out_, err_);
  }

  temp_dir dir_;
  std::ostringstream out_, err_;
};

TEST_F(SurveyOnDisk, WindowsExactly) {
  ASSERT_EQ(run({"--survey", dir_.path().string()}), 0) << err_.str();
  EXPECT_EQ(err_.str(), "");
  const std::string t = out_.str();
  EXPECT_NE(t.find("\nwindows of 2 stations or more, 1h or longer: 4\n"
                   "window 2019-05-05T18:00:00Z 2019-05-06T04:00:00Z 10h S01 S02\n"
                   "window 2019-05-06T04:00:00Z 2019-05-06T06:00:00Z 2h S01 S02 S03\n"
                   "window 2019-05-06T06:00:00Z 2019-05-06T12:00:00Z 6h S01 S03\n"
                   "window 2019-05-06T18:00:00Z 2019-05-06T20:00:00Z 2h S03 S04\n"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("S01              2  2019-05-05T12:00:00Z"), std::string::npos) << t;
  ASSERT_EQ(run({"--survey=" + dir_.path().string(), "--min-stations=3",
                 "--min-window", "2h"}), 0);
  EXPECT_NE(out_.str().find("\nwindows of 3 stations or more, 2h or longer: 1\n"
                            "window 2019-05-06T04:00:00Z 2019-05-06T06:00:00Z 2h "
                            "S01 S02 S03\n"),
            std::string::npos)
      << out_.str();
}

TEST_F(SurveyOnDisk, PlotOneRowAStation) {
  const std::string svg = (dir_.path() / "survey.svg").string();
  ASSERT_EQ(run({"--survey", dir_.path().string(), "--plot", svg}), 0) << err_.str();
  EXPECT_EQ(out_.str() + err_.str(), "");
  std::string error;
  const std::vector<element> els = parse_xml(slurp(svg), error);
  ASSERT_EQ(error, "");
  std::vector<std::string> rows;
  int windows = 0, spans = 0;
  for (std::size_t i = 0; i < els.size(); ++i) {
    const auto cls = els[i].attrs.find("class");
    const std::string c = cls == els[i].attrs.end() ? "" : cls->second;
    if (els[i].name == "g" && c == "station")
      for (const element& e : els)
        if (e.parent == static_cast<int>(i) && e.name == "text") rows.push_back(e.text);
    windows += els[i].name == "rect" && c == "window";
    spans += els[i].name == "rect" && c == "span";
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"S01", "S02", "S03", "S04"}));
  EXPECT_EQ(windows, 4);
  EXPECT_EQ(spans, 4);  // S01's two data sets are one stretch
}

// A header that cannot be opened is told; the rest is still shown.
TEST_F(SurveyOnDisk, AHeaderThatCannotBeOpened) {
  write_file(dir_.path() / "S02" / "S02_z.qvt", "");
  EXPECT_EQ(run({"--survey", dir_.path().string()}), 1);
  EXPECT_NE(err_.str().find("S02_z.qvt: not finished"), std::string::npos) << err_.str();
  EXPECT_NE(out_.str().find("S02              1"), std::string::npos) << out_.str();
  EXPECT_EQ(run({"--survey", (dir_.path() / "none").string()}), 1);
  EXPECT_EQ(err_.str().rfind("qvtinfo: cannot list the survey ", 0), 0u) << err_.str();
}

TEST_F(SurveyOnDisk, ASeasonOfSeveralSitesSaysSo) {
  const std::string root = dir_.path().string();
  ASSERT_EQ(run({root + "/S01/S01_a", root + "/S02/S02_a", root + "/S01/S01_b"}), 0);
  EXPECT_EQ(out_.str().rfind("note: 2 sites: S01, S02\ndata set ", 0), 0u) << out_.str();
  ASSERT_EQ(run({root + "/S01/S01_a", root + "/S01/S01_b"}), 0);
  EXPECT_EQ(out_.str().find("note:"), std::string::npos) << out_.str();
}

}  // namespace
