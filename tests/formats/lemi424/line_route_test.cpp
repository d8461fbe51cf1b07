// The line-by-line reference itself (tests/support/line_route.h): its
// splitting, its text columns and their storage.
#include "tests/formats/lemi424/records.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "driver/platform/platform.h"
#include "driver/engine/samples.h"
#include "driver/engine/text.h"
#include "tests/support/numbers.h"
#include "qvt/encoding.h"
#include "tests/support/lemi_record.h"
#include "tests/support/slurp.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using namespace lemi_check;

TEST(Spliter, CutsAtRunsOfWhiteSpace) {
  struct {
    const char* line;
    texts fields;
  } const cases[] = {
      {"  2019 05 05\t12  00 00  ", {"2019", "05", "05", "12", "00", "00"}},
      {"a\rb\vc\fd\ne", {"a", "b", "c", "d", "e"}},
      {"0\r", {"0"}},
      {"", {}},
      {" \t\r\n\v\f", {}},
      {"1,5;x", {"1,5;x"}},
      {"\x01\x7f\xff", {"\x01\x7f\xff"}},
  };
  for (const auto& c : cases) EXPECT_EQ(spliter(c.line), c.fields) << c.line;
  // A NUL is a character like any other, not an end.
  EXPECT_EQ(spliter(std::string("a\0b c", 5)), (texts{std::string("a\0b", 3), "c"}));
}

TEST(SplitFields, StopsWhenTheSlotsAreFull) {
  std::string_view f[3];
  EXPECT_EQ(split_fields("a b", f), 2u);
  EXPECT_EQ(split_fields(" a b c d e ", f), 3u);
  EXPECT_EQ(f[2], "c");
  EXPECT_EQ(split_fields(" \t ", f), 0u);
}

TEST(ToDtQvt, JoinsTheTextsUnchanged) {
  EXPECT_EQ(to_dt_qvt("2019", "5", "7", "9", "3", "1"), "7.5.2019 9:3:1");
  EXPECT_EQ(to_dt_qvt("2019", "05", "07", "09", "03", "01"),
            "07.05.2019 09:03:01");
  EXPECT_EQ(to_dt_qvt("", "", "", "", "", ""), ".. ::");
  EXPECT_EQ(to_dt_qvt("y", " m", "d ", "h", "mi", "s.5"), "d . m.y h:mi:s.5");
}

// Texts of every slot form: short ones inline (lengths 0..4, with a
// fourth byte on both sides of the form limits), long ones and four-byte
// texts whose last byte cannot be held inline in the overflow store.
TEST(TextColumn, KeepsTextsOfEveryLengthAndByte) {
  const texts cases = {"",
                       "7",
                       "05",
                       "201",
                       "2019",
                       std::string("ab\0\x03", 4),
                       std::string("abc\x04", 4),
                       "abc\x7f",
                       "abc\x80",
                       "abc\xff",
                       std::string("\0\0\0", 3),
                       "20190",
                       std::string(300, 'x'),
                       "12",
                       std::string("\0", 1)};
  text_column c;
  // In both orders, so long texts sit between short ones everywhere.
  for (const std::string& t : cases) c.push_back(t);
  for (auto t = cases.rbegin(); t != cases.rend(); ++t) c.push_back(*t);
  texts want = cases;
  want.insert(want.end(), cases.rbegin(), cases.rend());
  EXPECT_EQ(time_column(c), want);
  // Equal keys mean equal texts; equal short texts have equal keys.
  for (std::size_t i = 0; i < c.size(); ++i)
    for (std::size_t j = 0; j < c.size(); ++j) {
      if (c.key(i) == c.key(j)) {
        EXPECT_EQ(c[i], c[j]) << i << " " << j;
      }
      if (c[i] == c[j] && c[i].size() < 4) {
        EXPECT_EQ(c.key(i), c.key(j)) << i << " " << j;
      }
    }
}

TEST(TextColumn, KeepsEveryTextIncludingEmptyOnes) {
  text_column c;
  for (const char* t : {"2019", "", "05", "", ""}) c.push_back(t);
  EXPECT_EQ(time_column(c), (texts{"2019", "", "05", "", ""}));
  EXPECT_EQ(c.front(), "2019");
  EXPECT_EQ(c.back(), "");
  c.clear();
  EXPECT_TRUE(c.empty());
}

// Populating is a hint: memory already written keeps its values, and
// what is populated can be used as ever.
TEST(PopulateStorage, KeepsWhatIsWritten) {
  std::vector<double> v;
  v.reserve(1 << 20);
  for (std::size_t i = 0; i < 300000; ++i)
    v.push_back(static_cast<double>(i) * 0.5);
  populate_storage(v.data(), v.data() + v.capacity());
  populate_storage(v.data() + 5, v.data() + 3);  // an empty range
  for (std::size_t i = 0; i < 300000; ++i)
    ASSERT_EQ(v[i], static_cast<double>(i) * 0.5);
  text_column c;
  c.reserve(100000, 0);
  c.push_back("2019");
  c.populate(100000);
  c.push_back("05");
  EXPECT_EQ(time_column(c), (texts{"2019", "05"}));
}

}  // namespace
