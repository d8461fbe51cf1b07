// The header text as written: the worked example byte for byte, and the
// value forms at their edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <locale>
#include <sstream>
#include <string>

#include "qvt/path_name.h"
#include "qvt/qvt.h"
#include "tests/support/temp_dir.h"
#include "tests/support/worked_example.h"

namespace {

// Checks the exact text that wrs produces for a data set built in memory. The fixture creates the
// set in a temporary folder and then swaps in a fixed base path. Tests set fields directly, add
// channels through add, and render through text; they compare the whole header or search for one
// complete line. Since each rendering reads the current fields, a test can change one value and
// render again.
DT::date make_date(int d, int m, int y, int hh, int mm, int ss) {
  const int f[7] = {d, m, y, hh, mm, ss, 0};
  DT::date t;
  t.setnc(f);
  return t;
}

// A data set in memory only: the header is written to a string.
class HeaderWriterTest : public ::testing::Test {
 protected:
  temp_dir dir;
  qvt q;

  void SetUp() override {
    q.create(dir / "stn_a_run1");
    // Must come before any add, because a channel takes its file name from this base: channel 1
    // becomes out\stn_a_run1.1.
    q.file = "out\\stn_a_run1";
  }
  // Abandoned, so that destruction writes no header under the made-up
  // path in the working directory.
  void TearDown() override { q.close(1); }
  std::string text(int type = 0) const {
    std::ostringstream os;
    q.wrs(os, type);
    return os.str();
  }
  // The pointer from add is dereferenced unchecked, so a test must not repeat a channel number: a
  // duplicate returns null.
  chan& add(int number, int code) { return *q.add(number, code, 0); }
};

TEST_F(HeaderWriterTest, WorkedExample) {
  q.date = make_date(15, 3, 2021, 8, 30, 0);
  q.sampling = DT::time{1000000};
  q.length = 86400;
  q.site = "stn_a";
  q.latitude = "4930.5012 N";
  q.longitude = "02401.7700 E";
  q.height = "315.4";
  q.comment = "test run {a} with two\nlines";
  chan& c1 = add(1, 3);
  c1.length = 86400;
  c1.name = "Bx";
  c1.unit = "nT";
  chan& c2 = add(2, 1);
  c2.offset = 3600;
  c2.length = 82800;
  c2.name = "Ex";
  c2.unit = "mV/km";
  // In six-digit general form 0.1234567 rounds to 0.123457, and the scale below takes an exponent,
  // 2.5e-05.
  c2.sensitivity = 0.1234567;
  c2.scale = 0.000025;
  c2.base = -12.5;
  c2.rotation = 90;
  c2.delay = DT::time{1500000};
  EXPECT_EQ(c1.file, "out\\stn_a_run1.1");

  const std::string& want = worked_example;
  EXPECT_EQ(text(), want);
  // The second magic changes the first line only.
  EXPECT_EQ(text(1), "#qvtBZ20" + want.substr(8));
}

TEST_F(HeaderWriterTest, NoChannelsIsFourteenLines) {
  const std::string t = text();
  EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 14);
  EXPECT_NE(t.find(" channels{0}\n site{}\n"), std::string::npos);
  EXPECT_EQ(t.substr(t.size() - 5), "}\n[]\n");
}

TEST_F(HeaderWriterTest, RealsInSixDigitGeneralForm) {
  struct row {
    double v;
    const char* text;
  };
  // Six significant digits, with an exponent once the decimal exponent is below -4 or at least 6:
  // 100000 stays plain, 1000000 becomes 1e+06.
  const row rows[] = {{1.0, "1"},           {0.5, "0.5"},
                      {100000.0, "100000"}, {1000000.0, "1e+06"},
                      {123456.0, "123456"}, {1234567.0, "1.23457e+06"},
                      {0.0001, "0.0001"},   {0.00001, "1e-05"},
                      {0.00012345678, "0.000123457"},
                      {0.0, "0"},           {-12.5, "-12.5"},
                      {-1e300, "-1e+300"}};
  chan& c = add(1, 0);
  for (const row& r : rows) {
    c.rotation = r.v;
    // The closing brace is part of the search, so "1" cannot match the start of "100000".
    EXPECT_NE(text().find(std::string(" rotation{") + r.text + "}\n"), std::string::npos)
        << r.text;
  }
}

// Decimal comma and digit grouping, as some national locales have them.
struct comma_punct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The character with value 3, not the digit: groups of three, which would turn 1234567 into
  // 1.234.567.
  std::string do_grouping() const override { return "\3"; }
};

TEST_F(HeaderWriterTest, ValuesIgnoreTheLocale) {
  // The locale owns the facet and deletes it.
  const std::locale comma(std::locale::classic(), new comma_punct);
  const std::locale old = std::locale::global(comma);
  add(1, 0).rotation = 2.5;
  q.length = 1234567;
  std::ostringstream os;
  os.imbue(comma);
  q.wrs(os, 0);
  // Restored before the checks, so later tests run under the previous global locale.
  std::locale::global(old);
  EXPECT_NE(os.str().find(" rotation{2.5}"), std::string::npos);
  EXPECT_NE(os.str().find(" length{1234567}"), std::string::npos);
}

TEST_F(HeaderWriterTest, StringsCodesAndNames) {
  chan& c = add(-1, -1);
  c.name = "a}b";
  c.unit = "{x}";
  c.comment = "  lead\nand trail \n";
  chan& d = add(3, 5);
  d.file = "data/run1.3";
  const std::string t = text();
  // Only a closing brace is doubled; an opening one is written as it is.
  EXPECT_NE(t.find(" channel{-1}\n name{a}}b}\n unit{{x}}}\n"), std::string::npos);
  EXPECT_NE(t.find(" comment*{  lead\nand trail \n}\n"), std::string::npos);
  // The first and last match differ only if the text occurs at least twice.
  EXPECT_NE(t.find(" code{***}\n"), t.rfind(" code{***}\n"));  // both channels
  EXPECT_NE(t.find(" file{run1.3}\n[]\n"), std::string::npos);

  struct row {
    const char* base;
    const char* name;
  };
  // A drive is part of the directory only on a system with drives.
  const bool dr = qvt_path::drives;
  const row rows[] = {{"C:\\data\\run1", "run1"}, {"C:", dr ? "" : "C:"},
                      {"out/", ""},               {"run1", "run1"},
                      {"C:run1", dr ? "run1" : "C:run1"},
                      {"S:01_run1", dr ? "01_run1" : "S:01_run1"},
                      {"a/b\\c}d", "c}}d"}};
  for (const row& r : rows) {
    q.file = r.base;
    // The [channel] line after it pins the match to the data set's own file entry, not a
    // channel's.
    EXPECT_NE(text().find(std::string(" file{") + r.name + "}\n[channel]"), std::string::npos)
        << r.base;
  }
}

TEST_F(HeaderWriterTest, UnsetDateIsEmpty) {
  q.date = DT::date{};
  EXPECT_NE(text().find(" date{}\n"), std::string::npos);
}

}  // namespace
