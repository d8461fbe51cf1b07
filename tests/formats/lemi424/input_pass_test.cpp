// The input pass against the line-by-line reading: every record of
// every line, whatever the chunks, the blocks, the layouts and the damage.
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

TEST(ParseLines, TakesEvery24FieldLine) {
  const lemi_columns c = parsed(record("2019 05 05 12 00 00", 1) + "\n" +
                                record("2019 5 5 12 0 1", 2) + "\n");
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(time_column(c.year), (texts{"2019", "2019"}));
  EXPECT_EQ(time_column(c.month), (texts{"05", "5"}));
  EXPECT_EQ(time_column(c.second), (texts{"00", "1"}));
  // Fields 6..14 in record order: Te and Tf sit between Bz and Ex.
  EXPECT_EQ((std::vector<double>{c.bx[1], c.by[1], c.bz[1], c.te[1], c.tf[1],
                                 c.ex[1], c.ey[1], c.ex2[1], c.ey2[1]}),
            (std::vector<double>{1.2, 2.2, 3.2, 4.2, 5.2, 6.2, 7.2, 8.2, 9.2}));
  EXPECT_EQ(c.position, (std::array<std::string, 5>{"179.3", "5027.1234", "N",
                                                     "03030.5678", "E"}));
}

TEST(ParseLines, PositionComesOnlyFromAFirstLineThatIsARecord) {
  EXPECT_EQ(parsed(std::string("YYYY MM DD hh mm ss Bx By Bz\n")
                       .append(record())
                       .append("\n"))
                .position,
            (std::array<std::string, 5>{}));
  EXPECT_EQ(parsed(std::string("\n").append(record())).position, (std::array<std::string, 5>{}));
  EXPECT_EQ(parsed(record() + "\n" + record()).position[0], "179.3");
}

TEST(ParseLines, SkipsLinesOfAnyOtherFieldCount) {
  const std::string r = record();
  const lemi_columns c =
      parsed(r + "\n" + r.substr(0, r.rfind(' ')) + "\n" + r + " extra\n" +
             "\n   \n" + record("2019 05 05 12 00 09", 3) + "\n");
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c.second[1], "09");
  EXPECT_EQ(c.bx[1], 1.3);
}

// The column value of channel k (1..9) of record i.
double value_of(const lemi_columns& c, int k, std::size_t i) {
  const std::vector<double> lemi_columns::*by_field[] = {
      &lemi_columns::bx, &lemi_columns::by,  &lemi_columns::bz,
      &lemi_columns::te, &lemi_columns::tf,  &lemi_columns::ex,
      &lemi_columns::ey, &lemi_columns::ex2, &lemi_columns::ey2};
  return (c.*by_field[lemi424::channel_table[k - 1].field - 6])[i];
}

// A value field that is not wholly one number is a missing sample on both
// routes, whatever number its text begins with; the other fields of the
// record are kept.
TEST(ParseLines, AValueThatIsNotWhollyANumberIsMissing) {
  const struct {
    const char* field;
    bool number;
  } cases[] = {
      {"*******", false}, {"2377x.512", false}, {"1,5", false},
      {"nan", false},     {"--5", false},       {"1e", false},
      {"+.5", true},      {"5.", true},         {"1e5", true},
      {"1e-5", true},     {"-0", true},
  };
  // Each case in its own second, in a different channel each time: Bx, By,
  // ... (fields 6, 7, 8, 9 ...), so a value that lands in the wrong
  // channel or second shows.
  const auto channels = lemi424::channels_of(3, false);
  std::string text;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::vector<std::string> f =
        spliter(record(lemi_time(static_cast<int>(i)), 1));
    f[lemi424::channel_table[i % 9].field] = cases[i].field;
    for (const std::string& field : f) text += field + " ";
    text += "\n";
  }
  const lemi_columns cols = parsed(text);
  file_samples fast(channels.size);
  parse_lines(text, fast, channels, 64);
  const file_samples slow = to_samples(cols, channels);
  ASSERT_EQ(fast.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].field);
    const int k = static_cast<int>(i % 9) + 1;
    const std::uint32_t want =
        cases[i].number ? stored_value(str2double(cases[i].field))
                        : qvt_enc::f4_invalid;
    EXPECT_EQ(fast.stored(k)[i], want);
    EXPECT_EQ(slow.stored(k)[i], want);
    // The line-by-line columns carry it as NaN; str2double itself still
    // reads the number a text begins with.
    EXPECT_EQ(std::isnan(value_of(cols, k, i)), !cases[i].number);
    if (!cases[i].number) {
      EXPECT_FALSE(std::isnan(str2double(cases[i].field)));
    }
    // Every other channel of the record keeps its value.
    for (int other = 1; other <= 9; ++other) {
      if (other != k) {
        EXPECT_NE(fast.stored(other)[i], qvt_enc::f4_invalid);
      }
    }
  }
}

TEST(ParseLines, LineEndsDoNotChangeTheRecords) {
  const std::string lf = "head\n" + record("2019 05 05 12 00 00", 1) + "\n" +
                         record("2019 05 05 12 00 01", 2) + "\n";
  std::string crlf;
  for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  const lemi_columns want = parsed(lf);
  ASSERT_EQ(want.size(), 2u);
  expect_same(parsed(crlf), want);
  expect_same(parsed(lf.substr(0, lf.size() - 1)), want);      // no final \n
  expect_same(parsed(crlf.substr(0, crlf.size() - 2)), want);
  EXPECT_EQ(parsed("").size(), 0u);
  EXPECT_EQ(parsed("\n\n\r\n").size(), 0u);
}

TEST(ParseLines, SurvivesHugeLinesAndBytesOfAnyValue) {
  // A megabyte line of one field, then a record whose values are
  // megabyte numbers: beyond the range (the largest double) and below it.
  const std::string huge(1 << 20, 'x');
  std::string r = record();
  std::string above = "1", below = "0.";
  above.append(1 << 20, '0');
  below.append(1 << 20, '0').append("1");
  r.replace(r.find("1.0"), 3, above);
  r.replace(r.find("2.0"), 3, below);
  const lemi_columns c = parsed(huge + "\n" + r + "\n" + std::string("\0\xff\n", 3));
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c.bx[0], std::numeric_limits<double>::max());
  EXPECT_EQ(c.by[0], 0.0);
  // A NUL does not separate fields: this line has 23.
  std::string nul = record();
  nul[nul.find(' ')] = '\0';
  EXPECT_EQ(parsed(nul).size(), 0u);
}

TEST(ParseLines, MatchesTheLineByLineFunctionsOnGeneratedFiles) {
  std::mt19937_64 rng(86400);
  const std::string good = record("2019 05 05 23 59 59", 7);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int lines = static_cast<int>(rng() % 8);
    for (int l = 0; l < lines; ++l) {
      std::string line = good;
      // Damage a few bytes: separators appear or vanish, junk comes in.
      for (int d = static_cast<int>(rng() % 4); d > 0; --d) {
        static const char bytes[] = {' ', '\t', '\r', '\n', '\0', 'e', '-',
                                     '.', '7', '\xff', '\v', ','};
        line[rng() % line.size()] = bytes[rng() % sizeof bytes];
      }
      text += line;
      if (rng() % 5 != 0) text += rng() % 3 == 0 ? "\r\n" : "\n";
    }
    const lemi_columns fast = parsed(text);
    expect_same(fast, columns_by_lines(text));
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "text: " << text;
      return;
    }
  }
}


TEST(ParseLines, ChunksAndBlocksDoNotChangeTheRecords) {
  std::mt19937_64 rng(6400);
  const std::size_t chunks[] = {1, 2, 3, 7, 63, 64, 65, 100, 143, 145, 1000};
  std::size_t records = 0;
  for (int round = 0; round < 400; ++round) {
    const std::string text = generated_file(rng);
    const lemi_columns want = columns_by_lines(text);
    records += want.size();
    expect_same(parsed(text), want);
    for (const std::size_t chunk : chunks) {
      lemi_columns c;
      parse_lines(text, c, chunk);
      expect_same(c, want);
      if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << "chunk " << chunk << ", text: " << text;
        return;
      }
    }
  }
  EXPECT_GT(records, 400u);  // the generator makes records, not only junk
}

// A generated line as a logger's file may hold it: now and then a byte
// of a field changed (to a character a number may hold, or to one it may
// not), a blank moved by one, the line cut short, or a CR-LF line end.
template <class Pick>
std::string damaged(std::string line, Pick& pick) {
  if (pick(6) == 0) {
    static const char bytes[] = {'.', '-', '+', 'e', 'E',
                                 ',', 'x', '0', '\0', '\xff'};
    const std::size_t at = 20 + static_cast<std::size_t>(pick(
                                    static_cast<int>(line.size()) - 20));
    if (line[at] != ' ') line[at] = bytes[pick(sizeof bytes)];
  }
  if (pick(10) == 0) {  // a blank moves by one
    const auto at = static_cast<std::size_t>(
        pick(static_cast<int>(line.size()) - 1));
    std::swap(line[at], line[at + 1]);
  }
  if (pick(40) == 0)  // a line cut short
    line.resize(static_cast<std::size_t>(pick(static_cast<int>(line.size()))));
  return line + (pick(20) == 0 ? "\r\n" : "\n");
}

// Fixed-width lines as a logger writes them: a value that gains or loses
// a digit moves a blank, so the file holds a few layouts that take turns
// (more of them, now and then, than the parser remembers). Some lines are
// then damaged in a way that keeps their blanks where they were, or
// nearly: a digit becomes a point, a sign, an exponent, junk, or a blank
// moves by one. Each must read as the line-by-line functions read it.
std::string fixed_width_file(std::mt19937_64& rng) {
  auto pick = [&](int n) {
    return static_cast<int>(rng() % static_cast<std::uint64_t>(n));
  };
  const int layouts = 1 + pick(pick(4) == 0 ? 40 : 6);
  const int lines = 1 + pick(300);
  std::string text;
  for (int l = 0; l < lines; ++l) {
    const int layout = pick(layouts);
    std::string line = "2019 05 05 " + std::to_string(10 + l % 14) + " 0" +
                       std::to_string(l % 10) + " " +
                       std::to_string(10 + l % 50);
    for (int k = 0; k < 9; ++k) {
      // The layout fixes each value's width and decimals.
      const int width = 6 + (layout >> (k % 4)) % 5;
      const int decimals = 1 + (layout + k) % 3;
      const int whole = 1 + pick(width - decimals - 1);
      std::string v = pick(3) == 0 ? "-" : "";
      for (int d = 0; d < whole; ++d) v += static_cast<char>('0' + pick(10));
      v += '.';
      for (int d = 0; d < decimals; ++d) v += static_cast<char>('0' + pick(10));
      const int blanks = std::max(1, width + 1 - static_cast<int>(v.size()));
      line.append(static_cast<std::size_t>(blanks), ' ').append(v);
    }
    line.append(" ").append(site_a);
    text += damaged(std::move(line), pick);
  }
  return text;
}

TEST(ParseLines, LinesOfTheSameLayoutReadAsTheyAreWritten) {
  std::mt19937_64 rng(5050);
  const std::size_t chunks[] = {100, 145, 4096};
  std::size_t records = 0;
  for (int round = 0; round < 300; ++round) {
    const std::string text = fixed_width_file(rng);
    const lemi_columns want = columns_by_lines(text);
    records += want.size();
    expect_same(parsed(text), want);
    for (const std::size_t chunk : chunks) {
      lemi_columns c;
      parse_lines(text, c, chunk);
      expect_same(c, want);
    }
    expect_samples_of_lines(text, 145);
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "text: " << text;
      return;
    }
  }
  EXPECT_GT(records, 10000u);
}

// Right-aligned columns as a logger writes them when its values are
// noisy: every value takes its own sign and number of digits on every
// line, so the blanks in front of it move while its end stays put. The
// columns' widths and decimals are the file's own (now and then a column
// so wide that its blanks reach back past a 64-byte block, or a line
// whose value has decimals of its own); the quality fields are
// right-aligned numbers too. Lines are then damaged as fixed_width_file
// damages them. Each must read as the line-by-line functions read it.
std::string right_aligned_file(std::mt19937_64& rng) {
  auto pick = [&](int n) {
    return static_cast<int>(rng() % static_cast<std::uint64_t>(n));
  };
  int width[13], decimals[13];
  for (int k = 0; k < 13; ++k) {
    width[k] = pick(12) == 0 ? 60 + pick(20) : 4 + pick(9);
    decimals[k] = pick(5) == 0 ? 0 : 1 + pick(pick(6) == 0 ? 8 : 3);
  }
  const std::string lead(static_cast<std::size_t>(pick(3)), ' ');
  const bool short_times = pick(4) == 0;  // "5" as well as "05"
  const auto column = [&](int k) {
    int d = pick(30) == 0 ? pick(9) : decimals[k];
    // One to five whole digits (beyond the shaped reads now and then),
    // either sign; a value may be wider than its column.
    std::string v = pick(2) == 0 ? "-" : pick(40) == 0 ? "+" : "";
    const int whole = pick(30) == 0 ? pick(8) : 1 + pick(3);
    for (int i = 0; i < whole; ++i)
      v += static_cast<char>('0' + pick(10));
    if (d > 0 || pick(20) == 0) v += '.';
    for (; d > 0; --d) v += static_cast<char>('0' + pick(10));
    if (pick(50) == 0) v += pick(2) == 0 ? "e5" : "E-2";
    const int blanks = std::max(1, width[k] - static_cast<int>(v.size()));
    return std::string(static_cast<std::size_t>(blanks), ' ') + v;
  };
  std::string text;
  for (int l = 1 + pick(300); l > 0; --l) {
    const int second = pick(60);
    std::string line = lead + "2019 05 05 12 " +
                       (short_times && pick(2) == 0 ? " 7" : "07") + " " +
                       (second < 10 ? "0" : "") + std::to_string(second);
    for (int k = 0; k < 10; ++k) line += column(k);  // 6..15
    line += " 179.3 5027.1234 N 03030.5678 E";         // 16..20
    for (int k = 10; k < 13; ++k) line += column(k);  // 21..23
    text += damaged(std::move(line), pick);
  }
  return text;
}

TEST(ParseLines, RightAlignedColumnsOfAnyWidthAndSignReadAsTheyAreWritten) {
  std::mt19937_64 rng(4242);
  const auto quality = lemi424::channels_of(3, true);
  std::size_t records = 0;
  for (int round = 0; round < 300; ++round) {
    const std::string text = right_aligned_file(rng);
    const lemi_columns want = columns_by_lines(text);
    records += want.size();
    expect_same(parsed(text), want);
    for (const std::size_t chunk : {std::size_t{100}, std::size_t{4096}}) {
      lemi_columns c;
      parse_lines(text, c, chunk);
      expect_same(c, want);
    }
    expect_samples_of_lines(text, 145);
    file_samples s(quality.size);
    parse_lines(text, s, quality, 4096);
    expect_same(s, to_samples(columns_by_lines(text, true), quality));
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "text: " << text;
      return;
    }
  }
  EXPECT_GT(records, 20000u);
}


TEST(ParseLines, SamplesMatchTheRecordsOfTheLines) {
  std::mt19937_64 rng(424);
  for (int round = 0; round < 300; ++round) {
    const std::string text = round % 4 == 0   ? generated_file(rng)
                             : round % 4 == 1 ? fixed_width_file(rng)
                             : round % 4 == 2 ? right_aligned_file(rng)
                                              : timed_file(rng);
    expect_samples_of_lines(text, round % 2 == 0 ? 4096 : 145);
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "text: " << text;
      return;
    }
  }
}

}  // namespace
