// A channel's response file as the summary tells it: the rows a table
// holds, the tables that cannot be read, the comment line that names one.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "helpers.h"
#include "qvtinfo/response.h"
#include "qvtinfo/summary.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace qvtinfo_test;

TEST(Response, RowsOfATable) {
  const struct {
    const char* text;
    std::size_t points;  // 0: cannot be read
    double first, last;
  } cases[] = {
      {"# frequency_hz amplitude phase_deg\n# units: mV/nT\n5.8e-06 1 0.5\n"
       "0.001 0.999 -3.25\n0.5 0.97 -89.5\n", 3, 5.8e-06, 0.5},
      {"1 2 3\r\n\r\n2 2 3\r\n", 2, 1, 2},   // CR-LF, an empty line
      {"1 2 3", 1, 1, 1},                     // no LF after the last row
      {"\t+.5  1e-999\t-0 \n", 1, 0.5, 0.5},  // blanks and tabs; underflow is 0
      {"", 0, 0, 0},
      {"# frequency_hz amplitude phase_deg\n", 0, 0, 0},
      {"1 2 x\n", 0, 0, 0},
      {"1 2\n", 0, 0, 0},
      {"1 2 3 4\n", 0, 0, 0},
      {"2 1 1\n1 1 1\n", 0, 0, 0},  // decreasing
      {"1 1 1\n1 1 1\n", 0, 0, 0},  // repeated
      {"0 1 1\n", 0, 0, 0},
      {"1 nan 1\n", 0, 0, 0},
      {"1 inf 1\n", 0, 0, 0},
      {"1 1e999 1\n", 0, 0, 0},     // beyond the doubles
      {"0x1p3 1 1\n", 0, 0, 0},
      {"1 1\v1\n", 0, 0, 0},        // only blanks and tabs separate
      {" # 1 1 1\n", 0, 0, 0},      // a comment begins the line
  };
  for (const auto& c : cases) {
    const auto r = qvtinfo::parse_response(c.text);
    if (c.points == 0) {
      EXPECT_FALSE(r) << c.text;
      continue;
    }
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(r->points, c.points) << c.text;
    EXPECT_EQ(r->first, c.first) << c.text;
    EXPECT_EQ(r->last, c.last) << c.text;
  }
}

TEST(Response, TheCommentLineThatNamesIt) {
  const struct {
    const char* comment;
    const char* name;
  } cases[] = {
      {"response: S01_a.4.rsp", "S01_a.4.rsp"},
      {"dipole_length: 100\nResponse:  x.rsp \nsensor: y", "x.rsp"},
      {"response: a\nRESPONSE: b", "b"},  // the last line
      {"response:a", ""},                 // no ": "
      {"responses: a", ""},
      {"response: ", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(qvtinfo::response_name(c.comment), c.name) << c.comment;
}

// One line a channel after its comment lines; unreadable where the file
// is missing, no table, or not beside the header.
TEST(SummaryText, ResponseLines) {
  temp_dir dir;
  write_file(dir / "R.1.rsp",
             "# frequency_hz amplitude phase_deg\n5.8e-06 1 0\n0.5 1 0\n");
  write_file(dir / "R.3.rsp", "1 2 x\n");
  write_file(dir / "R.4.rsp", "0.25 1 0\n");
  auto bx = ch(1, "Bx", "nT", "f4");
  auto by = ch(2, "By", "nT", "f4");
  auto bz = ch(3, "Bz", "nT", "f4");
  auto ex = ch(4, "Ex", "mV/km", "f4");
  auto ey = ch(5, "Ey", "mV/km", "f4");
  bx.comment = "sensor: LEMI-120\nresponse: R.1.rsp";
  by.comment = "response: R.2.rsp";
  bz.comment = "response: R.3.rsp";
  ex.comment = "response: R.4.rsp";
  ey.comment = "response: ../R.1.rsp";
  std::vector<mem_channel> chans;
  for (const auto& c : {bx, by, bz, ex, ey}) chans.push_back({c, {1.0}});
  auto d = memory_set(std::move(chans), may5_noon, 1000000, 1);
  d.path = dir / "R.qvt";
  const std::string t = summary_text(d);
  ASSERT_FALSE(t.empty());
  EXPECT_NE(t.find("channel  name  rotation  comment\n"
                   "      1  Bx           0  sensor: LEMI-120\n"
                   "                         response: R.1.rsp\n"
                   "                         response: 2 points, 5.8e-06-0.5 Hz\n"
                   "      2  By           0  response: R.2.rsp\n"
                   "                         response: unreadable\n"
                   "      3  Bz           0  response: R.3.rsp\n"
                   "                         response: unreadable\n"
                   "      4  Ex           0  response: R.4.rsp\n"
                   "                         response: 1 point, 0.25-0.25 Hz\n"
                   "      5  Ey           0  response: ../R.1.rsp\n"
                   "                         response: unreadable\n"
                   "\n"
                   "gaps: none\n"),
            std::string::npos)
      << t;
}

}  // namespace
