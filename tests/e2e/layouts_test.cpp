// The built mtconv on LEMI-424 files of both of the logger's layouts:
// without GPS synchronisation (16 fields a line) and with it (24), and
// the header's position (a record with a fix, else the sheet's). Each
// case is a small folder of files; its data set is checked byte for byte
// (every channel file against the samples the rules give, the header's
// range, channels and position texts) and its report's counts.
#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dts/calendar.h"
#include "qvt/chan.h"
#include "qvt/encoding.h"
#include "qvt/iqvt.h"
#include "tests/support/run.h"
#include "tests/support/slurp.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A record at 12:00:00 + s on 5 May 2019 whose values follow from `base`
// (value(), below).
std::string clock_at(int s) {
  char t[32];
  std::snprintf(t, sizeof t, "2019 05 05 12 %02d %02d", s / 60, s % 60);
  return t;
}
// Fields 6..15: Bx By Bz Te Tf Ex Ey Ex2 Ey2, the supply voltage.
std::string values_of(int base, const char* by = nullptr) {
  char t[160];
  std::snprintf(t, sizeof t, "%d.5 %d.25 %d.75 %d.5 %d.5 %d.5 %d.5 %d.5 %d.5 12.5",
                base, base + 1, base + 2, base + 50, base + 60, base + 10, base + 20,
                base + 30, base + 40);
  std::string v = t;
  if (by != nullptr) {  // By is no number
    const std::size_t b = v.find(' ') + 1;
    v.replace(b, v.find(' ', b) - b, by);
  }
  return v;
}
// The logger's two lines: without GPS, and with (the site, satellites,
// the fix, the clock difference).
constexpr const char* site_a = "315.4 4930.50120 N 02401.77000 E";
constexpr const char* site_zero = "0.0 0000.00000 N 00000.00000 E";
std::string ng(int s, int base, const char* by = nullptr) {
  return clock_at(s) + " " + values_of(base, by) + "\n";
}
std::string gps(int s, int base, int fix = 2, const char* site = site_a) {
  return clock_at(s) + " " + values_of(base) + " " + site + " 8 " + std::to_string(fix) +
         " 0\n";
}

// A channel's expected samples, one token a grid second: "-" missing,
// "nB" a no-GPS record of base B, "gB" a GPS record of base B (fix 2),
// "zB" one of fix 0; "nB/By" the record with By missing (no number).
// Each channel's value: from the base, or the quality fields.
std::uint32_t expected(const std::string& channel, const std::string& token) {
  if (token == "-") return qvt_enc::f4_invalid;
  const char kind = token[0];
  const std::size_t slash = token.find('/');
  const int b = std::stoi(token.substr(1, slash));
  if (slash != std::string::npos && token.substr(slash + 1) == channel)
    return qvt_enc::f4_invalid;
  const std::map<std::string, double> v = {
      {"Bx", b + 0.5},       {"By", b + 1.25},      {"Bz", b + 2.75},
      {"Ex", b + 10.5},      {"Ey", b + 20.5},      {"Ex2", b + 30.5},
      {"Ey2", b + 40.5},     {"Te", b + 50.5},      {"Tf", b + 60.5},
      {"Ubat", 12.5},        {"Nsat", 8},           {"Fix", kind == 'z' ? 0 : 2},
      {"Tdiff", 0}};
  const bool quality_gps = channel == "Nsat" || channel == "Fix" || channel == "Tdiff";
  if (kind == 'n' && quality_gps) return qvt_enc::f4_invalid;
  return std::bit_cast<std::uint32_t>(static_cast<float>(v.at(channel)));
}

std::vector<std::string> tokens(const std::string& grid) {
  std::istringstream is(grid);
  std::vector<std::string> t;
  for (std::string w; is >> w;) t.push_back(w);
  return t;
}

// What the report tells of one file: its counts from "records" to
// "layout", in the report's order.
struct file_counts {
  int records, lines_not_records, bad_values, repeated_seconds, skipped_records;
  const char* layout;  // "gps", "no-gps", or "null"
};
std::string report_text(const file_counts& f) {
  std::string layout = f.layout;
  if (layout != "null") layout = '"' + layout + '"';
  return "\"records\": " + std::to_string(f.records) +
         ", \"lines_not_records\": " + std::to_string(f.lines_not_records) +
         ", \"bad_values\": " + std::to_string(f.bad_values) +
         ", \"repeated_seconds\": " + std::to_string(f.repeated_seconds) +
         ", \"stray_records\": 0, \"skipped_records\": " + std::to_string(f.skipped_records) +
         ", \"layout\": " + layout;
}

struct layout_case {
  const char* name;
  std::vector<std::pair<const char*, std::string>> files;  // in the folder
  std::vector<std::string> options;                        // before the operands
  int components = 0;
  const char* sheet = nullptr;  // STATION's row behind the header row
  // The one data set: its grid from 12:00:00 + `first`, each channel's
  // samples (tokens as expected() reads them).
  int first = 0;
  std::string grid;
  std::vector<const char*> channels;
  // The header's position texts and the report's.
  const char* latitude;
  const char* longitude;
  const char* height;
  const char* position;  // the report's: "record", "sheet", null
  std::vector<file_counts> counts;
};

const char* const option0[] = {"Bx", "By", "Bz"};
const std::vector<const char*> bxyz(std::begin(option0), std::end(option0));
const std::vector<const char*> qc0 = {"Bx", "By", "Bz", "Ubat", "Nsat", "Fix", "Tdiff"};

constexpr const char* file_a = "201905051200.TXT";
constexpr const char* file_b = "201905051210.TXT";
constexpr const char* sheet_head = "station,latitude,longitude,elevation\n";

std::string join(std::initializer_list<std::string> lines) {
  std::string t;
  for (const std::string& l : lines) t += l;
  return t;
}

const std::string three = join({ng(0, 1), ng(1, 2), ng(2, 3)});

const layout_case cases[] = {
    {"no GPS, components 0", {{file_a, three}}, {}, 0, nullptr, 0, "n1 n2 n3", bxyz,
     " ", " ", "", nullptr, {{3, 0, 0, 0, 0, "no-gps"}}},
    {"no GPS, components 1", {{file_a, three}}, {}, 1, nullptr, 0, "n1 n2 n3",
     {"Bx", "By", "Bz", "Ex", "Ey"}, " ", " ", "", nullptr, {{3, 0, 0, 0, 0, "no-gps"}}},
    {"no GPS, components 2", {{file_a, three}}, {}, 2, nullptr, 0, "n1 n2 n3",
     {"Bx", "By", "Bz", "Ex", "Ey", "Ex2", "Ey2"}, " ", " ", "", nullptr,
     {{3, 0, 0, 0, 0, "no-gps"}}},
    {"no GPS, components 3", {{file_a, three}}, {}, 3, nullptr, 0, "n1 n2 n3",
     {"Bx", "By", "Bz", "Ex", "Ey", "Ex2", "Ey2", "Te", "Tf"}, " ", " ", "", nullptr,
     {{3, 0, 0, 0, 0, "no-gps"}}},
    // The supply voltage is there, the GPS's fields are not: missing.
    {"no GPS, --qc", {{file_a, three}}, {"--qc"}, 0, nullptr, 0, "n1 n2 n3", qc0, " ", " ",
     "", nullptr, {{3, 0, 0, 0, 0, "no-gps"}}},
    {"no GPS, a gap", {{file_a, join({ng(0, 1), ng(1, 2), ng(4, 5)})}}, {}, 0, nullptr, 0,
     "n1 n2 - - n5", bxyz, " ", " ", "", nullptr, {{3, 0, 0, 0, 0, "no-gps"}}},
    {"no GPS, a value that is no number", {{file_a, join({ng(0, 1), ng(1, 2, "x"), ng(2, 3)})}},
     {}, 0, nullptr, 0, "n1 n2/By n3", bxyz, " ", " ", "", nullptr,
     {{3, 0, 1, 0, 0, "no-gps"}}},
    // The later record's values, as in a GPS file; repairing, counted.
    {"no GPS, a repeated second", {{file_a, join({ng(0, 1), ng(1, 2), ng(1, 7), ng(3, 4)})}},
     {}, 0, nullptr, 0, "n1 n7 - n4", bxyz, " ", " ", "", nullptr,
     {{4, 0, 0, 0, 0, "no-gps"}}},
    {"no GPS, a repeated second, --repair",
     {{file_a, join({ng(0, 1), ng(1, 2), ng(1, 7), ng(2, 3)})}}, {"--repair"}, 0, nullptr, 0,
     "n1 n7 n3", bxyz, " ", " ", "", nullptr, {{4, 0, 0, 1, 0, "no-gps"}}},
    // A heading of the logger's 16 column names is no record, repairing:
    // its time is no date.
    {"no GPS, a heading line, --repair",
     {{file_a, "YEAR MON DAY HOUR MIN SEC BX BY BZ TE TF E1 E2 E3 E4 UIN\n" + three}},
     {"--repair"}, 0, nullptr, 0, "n1 n2 n3", bxyz, " ", " ", "", nullptr,
     {{3, 1, 0, 0, 0, "no-gps"}}},
    // One record re-dated: outside the grid, skipped and counted.
    {"no GPS, a record outside the grid",
     {{file_a, join({ng(0, 1), "2000 01 01 12 00 01 " + values_of(9) + "\n", ng(2, 3)})}}, {},
     0, nullptr, 0, "n1 - n3", bxyz, " ", " ", "", nullptr, {{3, 0, 0, 0, 1, "no-gps"}}},
    // The 24-field lines of a file that began without GPS are no records.
    {"no GPS, later 24-field lines",
     {{file_a, join({ng(0, 1), ng(1, 2), gps(2, 3), ng(3, 4)})}}, {}, 0, nullptr, 0,
     "n1 n2 - n4", bxyz, " ", " ", "", nullptr, {{3, 1, 0, 0, 0, "no-gps"}}},
    {"no GPS, the sheet's position", {{file_a, three}}, {}, 0,
     "S01,-34.0807,107.21408,2199\n", 0, "n1 n2 n3", bxyz, "3404.84200 S", "10712.84480 E",
     "2199.0", "sheet", {{3, 0, 0, 0, 0, "no-gps"}}},
    // A run joins the layouts on the same channels; its site is its
    // first file's.
    {"a run of a GPS file and a no-GPS file",
     {{file_a, join({gps(0, 1), gps(1, 2)})}, {file_b, join({ng(600, 3), ng(601, 4)})}},
     {"-r", "--qc"}, 0, nullptr, 0,
     "g1 g2" + [] {
       std::string gap;
       for (int s = 2; s < 600; ++s) gap += " -";
       return gap;
     }() + " n3 n4",
     qc0, "4930.50120 N", "02401.77000 E", "315.4", "record",
     {{2, 0, 0, 0, 0, "gps"}, {2, 0, 0, 0, 0, "no-gps"}}},
    {"GPS, the first records without a fix",
     {{file_a, join({gps(0, 1, 0, site_zero), gps(1, 2, 0, site_zero), gps(2, 3)})}}, {"--qc"},
     0, nullptr, 0, "z1 z2 g3", qc0, "4930.50120 N", "02401.77000 E", "315.4", "record",
     {{3, 0, 0, 0, 0, "gps"}}},
    {"GPS, the first records without a fix, --repair",
     {{file_a, join({gps(0, 1, 0, site_zero), gps(1, 2, 0, site_zero), gps(2, 3)})}},
     {"--repair"}, 0, nullptr, 0, "z1 z2 g3", bxyz, "4930.50120 N", "02401.77000 E", "315.4",
     "record", {{3, 0, 0, 0, 0, "gps"}}},
    // No fix anywhere: the first record's texts, as ever; the sheet's
    // position wins over them.
    {"GPS, no record with a fix",
     {{file_a, join({gps(0, 1, 0, site_zero), gps(1, 2, 0, site_zero)})}}, {}, 0, nullptr, 0,
     "z1 z2", bxyz, "0000.00000 N", "00000.00000 E", "0.0", "record",
     {{2, 0, 0, 0, 0, "gps"}}},
    {"GPS, no record with a fix, the sheet's position",
     {{file_a, join({gps(0, 1, 0, site_zero), gps(1, 2, 0, site_zero)})}}, {}, 0,
     "S01,0,-0.5,-12.34\n", 0, "z1 z2", bxyz, "0000.00000 N", "00030.00000 W", "-12.3",
     "sheet", {{2, 0, 0, 0, 0, "gps"}}},
    // A record with a fix keeps its position over the sheet's.
    {"GPS with a fix and a sheet position", {{file_a, join({gps(0, 1), gps(1, 2)})}}, {}, 0,
     "S01,10,20,30\n", 0, "g1 g2", bxyz, "4930.50120 N", "02401.77000 E", "315.4", "record",
     {{2, 0, 0, 0, 0, "gps"}}},
    // A first line that is no record gives no position, but the sheet's.
    {"GPS, a first line that is no record, the sheet's position",
     {{file_a, "heading\n" + join({gps(0, 1), gps(1, 2)})}}, {}, 0, "S01,,,1.5\n", 0, "g1 g2",
     bxyz, " ", " ", "1.5", "sheet", {{2, 1, 0, 0, 0, "gps"}}},
    // The 16-field lines of a GPS file are no records, as ever.
    {"GPS, 16-field lines inside", {{file_a, join({gps(0, 1), ng(1, 2), gps(2, 3)})}}, {}, 0,
     nullptr, 0, "g1 - g3", bxyz, "4930.50120 N", "02401.77000 E", "315.4", "record",
     {{2, 1, 0, 0, 0, "gps"}}},
    // 23:59:60 is no date: repairing, the line is no record.
    {"GPS, a leap second, --repair",
     {{file_a, "2019 05 05 23 59 59 " + values_of(1) + " " + site_a + " 8 2 0\n" +
                   "2019 05 05 23 59 60 " + values_of(2) + " " + site_a + " 8 2 0\n" +
                   "2019 05 06 00 00 00 " + values_of(3) + " " + site_a + " 8 2 0\n"}},
     {"--repair"}, 0, nullptr, 12 * 3600 - 1, "g1 g3", bxyz, "4930.50120 N", "02401.77000 E",
     "315.4", "record", {{2, 1, 0, 0, 0, "gps"}}},
};

void PrintTo(const layout_case& c, std::ostream* os) { *os << c.name; }

class Layouts : public ::testing::TestWithParam<layout_case> {};

TEST_P(Layouts, ConvertAsTheRulesSay) {
  const layout_case& c = GetParam();
  const temp_dir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  fs::create_directories(in);
  fs::create_directories(out);
  for (const auto& [name, text] : c.files) write_file(in / name, text);
  program_options o;
  o.args = {MTCONV_BIN, "--report", (dir.path() / "report.json").string()};
  if (c.sheet != nullptr) {
    write_file(dir.path() / "sheet.csv", std::string(sheet_head) + c.sheet);
    o.args.insert(o.args.end(), {"--sheet", (dir.path() / "sheet.csv").string()});
  }
  o.args.insert(o.args.end(), c.options.begin(), c.options.end());
  o.args.insert(o.args.end(),
                {in.string() + "/", out.string() + "/", "S01", std::to_string(c.components)});
  const program_result r = run_program(o);
  ASSERT_TRUE(r.started) << r.why;
  ASSERT_EQ(r.status, 0) << r.err;

  const std::string base = (out / "S01_201905051200").string();
  iqvt h;
  ASSERT_TRUE(h.open(base));
  const std::vector<std::string> grid = tokens(c.grid);
  EXPECT_EQ(h.date.usec, (static_cast<std::int64_t>(DT::absDay(5, 5, 2019)) * 86400 +
                          12 * 3600 + c.first) * 1'000'000);
  EXPECT_EQ(h.length, static_cast<int>(grid.size()));
  // The position's texts as written: the reader folds blanks.
  const std::string header = slurp(base + ".qvt");
  const std::string place = std::string("\n latitude{") + c.latitude + "}\n longitude{" +
                            c.longitude + "}\n height{" + c.height + "}\n";
  EXPECT_NE(header.find(place), std::string::npos) << place << "\n" << header;
  ASSERT_EQ(h.chans.size(), c.channels.size());
  for (std::size_t k = 0; k < c.channels.size(); ++k) {
    SCOPED_TRACE(c.channels[k]);
    EXPECT_EQ(h.chans[k]->name, c.channels[k]);
    std::string want;
    for (const std::string& t : grid) {
      const std::uint32_t v = expected(c.channels[k], t);
      for (int b = 0; b < 4; ++b) want += static_cast<char>(v >> (8 * b) & 0xFF);
    }
    EXPECT_TRUE(slurp(base + "." + std::to_string(k + 1)) == want) << "samples differ";
  }

  const std::string report = slurp(dir.path() / "report.json");
  for (const file_counts& f : c.counts) EXPECT_NE(report.find(report_text(f)), std::string::npos)
      << report_text(f) << "\n" << report;
  const std::string position =
      c.position == nullptr ? "null" : "\"" + std::string(c.position) + "\"";
  EXPECT_NE(report.find("\"position\": " + position), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(Cases, Layouts, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<layout_case>& i) {
                           std::string n;
                           for (const char ch : std::string(i.param.name))
                             n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return n;
                         });

}  // namespace
