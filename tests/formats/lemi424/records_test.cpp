// LEMI-424 records: splitting, the input pass, reading and listing files,
// against the line-by-line reference (tests/support/line_route.h).
#include "driver/formats/lemi424/lemi424.h"
#include "tests/support/line_route.h"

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

using texts = std::vector<std::string>;

// A record line: the given time, values 1..9 with the digits of v as
// their fraction in fields 6..14, and a position of its own.
std::string record(const std::string& time = "2019 05 05 12 00 00",
                   int v = 0) {
  const double fraction = std::stod("0." + std::to_string(v));
  lemi_values values;
  for (int k = 1; k <= 9; ++k) values[k - 1] = k + fraction;
  return lemi_record(time, values, site_b);
}

texts time_column(const text_column& c) {
  texts r;
  for (std::size_t i = 0; i < c.size(); ++i) r.emplace_back(c[i]);
  return r;
}

// The records as the line-by-line functions see them: every line split
// with spliter, the values read with str2double where the whole field is
// one number and NaN where it is not. The fast input pass must give the
// same columns.
lemi_columns by_lines(const std::string& text, bool quality = false) {
  lemi_columns c;
  std::size_t index = 0, begin = 0;
  for (;; ++index) {
    const std::size_t end = std::min(text.find('\n', begin), text.size());
    const texts f = spliter(text.substr(begin, end - begin));
    if (f.size() == 24) {
      text_column* times[] = {&c.year, &c.month,  &c.day,
                              &c.hour, &c.minute, &c.second};
      for (int k = 0; k < 6; ++k) times[k]->push_back(f[k]);
      std::vector<double>* values[] = {&c.bx, &c.by, &c.bz, &c.te, &c.tf,
                                       &c.ex, &c.ey, &c.ex2, &c.ey2};
      const auto value = [&](std::size_t k) {
        return is_decimal_number(f[k]) ? str2double(f[k])
                                       : std::numeric_limits<double>::quiet_NaN();
      };
      for (int k = 0; k < 9; ++k) values[k]->push_back(value(6 + k));
      if (quality) {
        c.ubat.push_back(value(15));
        c.nsat.push_back(value(21));
        c.fix.push_back(value(22));
        c.tdiff.push_back(value(23));
      }
      if (index == 0)
        for (int k = 0; k < 5; ++k) c.position[k] = f[16 + k];
    }
    if (end == text.size()) break;
    begin = end + 1;
  }
  return c;
}

void expect_same(const lemi_columns& a, const lemi_columns& b) {
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(a.position, b.position);
  const text_column lemi_columns::*times[] = {
      &lemi_columns::year, &lemi_columns::month,  &lemi_columns::day,
      &lemi_columns::hour, &lemi_columns::minute, &lemi_columns::second};
  for (auto t : times) {
    ASSERT_EQ((a.*t).size(), a.size());
    EXPECT_EQ(time_column(a.*t), time_column(b.*t));
  }
  const std::vector<double> lemi_columns::*values[] = {
      &lemi_columns::bx, &lemi_columns::by, &lemi_columns::bz,
      &lemi_columns::te, &lemi_columns::tf, &lemi_columns::ex,
      &lemi_columns::ey, &lemi_columns::ex2, &lemi_columns::ey2};
  for (auto v : values) {
    ASSERT_EQ((a.*v).size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
      ASSERT_EQ(std::bit_cast<std::uint64_t>((a.*v)[i]),
                std::bit_cast<std::uint64_t>((b.*v)[i]));
  }
}

lemi_columns parsed(const std::string& text) {
  lemi_columns c;
  parse_lines(text, c);
  return c;
}

void expect_same(const file_samples& a, const file_samples& b) {
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(a.channels(), b.channels());
  EXPECT_EQ(a.site, b.site);
  EXPECT_EQ(a.one_per_second(), b.one_per_second());
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a.time(i), b.time(i)) << "record " << i;
    for (int k = 1; k <= a.channels(); ++k)
      ASSERT_EQ(a.stored(k)[i], b.stored(k)[i])
          << "record " << i << ", channel " << k;
  }
}

// The samples of the fast input pass against those of the line-by-line
// records, for every channel count the conversion keeps.
void expect_samples_of_lines(const std::string& text, std::size_t chunk) {
  const lemi_columns want = by_lines(text);
  for (const int channels : {3, 9}) {
    file_samples s(channels);
    parse_lines(text, s, chunk);
    expect_same(s, to_samples(want, channels));
  }
}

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
    expect_same(fast, by_lines(text));
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "text: " << text;
      return;
    }
  }
}

// Lines whose fields sit anywhere against the parser's 64-byte blocks and
// its chunks: runs of white space of every length between the fields, a
// field cut or joined now and then, junk lines between the records.
std::string generated_file(std::mt19937_64& rng) {
  static const char* const gaps[] = {" ", "\t", "  ", "\r", "\v\f"};
  std::string text;
  const int lines = 1 + static_cast<int>(rng() % 12);
  for (int l = 0; l < lines; ++l) {
    const std::string r = record("2019 05 05 23 59 59", static_cast<int>(rng() % 100));
    std::string line;
    if (rng() % 4 == 0) line.append(rng() % 70, ' ');
    for (std::size_t i = 0; i < r.size(); ++i) {
      if (r[i] != ' ') {
        line += r[i];
        continue;
      }
      const unsigned kind = static_cast<unsigned>(rng() % 16);
      if (kind == 0) continue;  // two fields become one
      if (kind == 1) line.append(1 + rng() % 80, ' ');
      else line += gaps[rng() % std::size(gaps)];
    }
    if (rng() % 8 == 0) line += " extra";
    if (rng() % 10 == 0) line.assign(rng() % 200, '\0').append("junk");
    text += line;
    text += rng() % 4 == 0 ? "\r\n" : "\n";
  }
  if (rng() % 3 == 0) text.pop_back();  // no final line feed
  return text;
}

TEST(ParseLines, ChunksAndBlocksDoNotChangeTheRecords) {
  std::mt19937_64 rng(6400);
  const std::size_t chunks[] = {1, 2, 3, 7, 63, 64, 65, 100, 143, 145, 1000};
  std::size_t records = 0;
  for (int round = 0; round < 400; ++round) {
    const std::string text = generated_file(rng);
    const lemi_columns want = by_lines(text);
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
    const lemi_columns want = by_lines(text);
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
    const lemi_columns want = by_lines(text);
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
    expect_same(s, to_samples(by_lines(text, true), quality));
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "text: " << text;
      return;
    }
  }
  EXPECT_GT(records, 20000u);
}

// Record times as a logger's file has them, second after second across
// midnight and a month end, and as damaged files have them: repeated or
// skipped seconds, a step back, fields that are no plain number.
std::string timed_file(std::mt19937_64& rng) {
  auto pick = [&](int n) {
    return static_cast<int>(rng() % static_cast<std::uint64_t>(n));
  };
  auto two = [](int v) {
    return std::string(v < 10 ? "0" : "") + std::to_string(v);
  };
  int day = 30, hour = 23, minute = 59, second = 40 + pick(20);
  std::string text;
  for (int l = pick(200); l > 0; --l) {
    std::string f[6] = {"2019", "04", two(day), two(hour), two(minute),
                        two(second)};
    if (pick(30) == 0) {
      static const char* const odd[] = {"", "7", "123", "12345", "+5",
                                        "5x", "60", "-1", "000012"};
      f[pick(6)] = odd[pick(std::size(odd))];
    }
    std::string line = f[0];
    for (int k = 1; k < 6; ++k) line += " " + f[k];
    if (line.find("  ") != std::string::npos) line = record();  // stays 24
    else line = record(line, pick(100));
    text += line + "\n";
    const int step = pick(25) == 0 ? pick(5) - 1 : 1;  // -1 .. 3 seconds
    second += step;
    if (second < 0) second = 0;
    for (; second >= 60; second -= 60)
      if (++minute == 60) {
        minute = 0;
        if (++hour == 24) {
          hour = 0;
          day = day == 30 ? 1 : day + 1;  // 30 April, then 1 May (month 04)
        }
      }
  }
  return text;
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

// A fresh directory per test.
class LemiFiles : public ::testing::Test {
 protected:
  // A test takes the folder's read permission away; it must still go.
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
  }
  std::string write(const std::string& name, const std::string& text) {
    write_file(dir_ / name, text);
    return (dir_ / name).string();
  }
  temp_dir tmp_;
  const fs::path& dir_ = tmp_.path();
};

TEST_F(LemiFiles, ReadGivesTheLinesAsAStreamReadsThem) {
  struct {
    const char* text;
    texts lines;
  } const cases[] = {
      {"a\nb\nc\n", {"a", "b", "c", ""}},
      {"a\nb\nc", {"a", "b", "c"}},
      {"", {""}},
      {"\n", {"", ""}},
      {"a\r\nb\r\n", {"a\r", "b\r", ""}},
  };
  for (const auto& c : cases) {
    const std::string path = write("f.TXT", c.text);
    texts lines;
    ASSERT_TRUE(read(path.c_str(), lines));
    EXPECT_EQ(lines, c.lines) << c.text;
  }
  texts lines{"stale"};
  EXPECT_FALSE(read((dir_ / "missing.TXT").c_str(), lines));
  EXPECT_TRUE(lines.empty());
}

TEST_F(LemiFiles, ReadColumnsTakesTheWholeFile) {
  lemi_columns c;
  ASSERT_EQ(read_columns(write("empty.TXT", ""), c), read_status::ok);
  EXPECT_EQ(c.size(), 0u);

  const std::string text = "heading\r\n" + record() + "\r\n" + record("2019 05 05 12 00 01", 1);
  ASSERT_EQ(read_columns(write("two.TXT", text), c), read_status::ok);
  expect_same(c, parsed(text));
  EXPECT_EQ(c.size(), 2u);

  file_samples s(5);
  ASSERT_EQ(read_samples(write("two.TXT", text), s), read_status::ok);
  expect_same(s, to_samples(c, 5));

  EXPECT_NE(read_columns((dir_ / "missing.TXT").string(), c), read_status::ok);
  EXPECT_NE(read_samples((dir_ / "missing.TXT").string(), s), read_status::ok);
  EXPECT_EQ(s.size(), 0u);
  EXPECT_EQ(s.channels(), 5);
}

TEST_F(LemiFiles, ReadColumnsMatchesTheLinesAcrossItsChunks) {
  // Files of several reader chunks (256 KiB), so that lines and long
  // fields cross the chunk ends of the file reader too.
  std::mt19937_64 rng(2424);
  for (int round = 0; round < 3; ++round) {
    std::string text;
    while (text.size() < (std::size_t{3} << 18)) text += generated_file(rng) + "\n";
    if (round == 1) text.append(std::size_t{1} << 19, '7');  // a long last line
    if (round == 2) text.insert(text.size() / 2, std::string(std::size_t{600} << 10, 'x'));
    lemi_columns c;
    ASSERT_EQ(read_columns(write("big.TXT", text), c), read_status::ok);
    expect_same(c, by_lines(text));
    file_samples s(9);
    ASSERT_EQ(read_samples(write("big.TXT", text), s), read_status::ok);
    expect_same(s, to_samples(c, 9));
  }
}

// A file read in parts side by side: each part starts behind the line
// that holds the byte before its first, so wherever the cuts fall (on a
// line feed, just before or behind one, inside a line longer than a part,
// in a last line without a line feed) every line is read exactly once.
TEST_F(LemiFiles, PartsReadEveryLineOnce) {
  std::mt19937_64 rng(2);
  texts files = {"", "\n", "\n\n\n", record(), record() + "\n"};
  std::string in_order;  // one record a second: the parts join as one grid
  for (int i = 0; i < 300; ++i) {
    const int second = i % 60;
    in_order += record("2019 05 05 12 " + std::to_string(10 + i / 60) +
                           (second < 10 ? " 0" : " ") + std::to_string(second),
                       i) +
                "\n";
  }
  files.push_back(in_order);
  for (int round = 0; round < 40; ++round) {
    std::string text = round % 2 == 0 ? timed_file(rng) : generated_file(rng);
    if (round % 5 == 0) text.insert(text.size() / 3, std::string(3000, '9'));
    text.append(static_cast<std::size_t>(rng() % 3), 'x');  // moves the cuts
    files.push_back(text);
  }
  for (std::size_t t = 0; t < files.size(); ++t) {
    const std::string path = write("parts.TXT", files[t]);
    file_samples want(9);
    parse_lines(files[t], want, 4096);
    if (t == 5) {
      EXPECT_TRUE(want.one_per_second());
    }
    for (unsigned parts = 1; parts <= 7; ++parts) {
      file_samples s(9);
      ASSERT_EQ(read_samples(path, s, parts), read_status::ok);
      expect_same(s, want);
      if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << "text " << t << ", " << parts << " parts";
        return;
      }
    }
  }
  file_samples s(9);
  EXPECT_NE(read_samples((dir_ / "missing.TXT").string(), s, 2), read_status::ok);
}

TEST(LemiExamples, HoldTheirRecords) {
  struct {
    const char* name;
    std::size_t records;
    const char* first;
    const char* last;
  } const cases[] = {
      {"201905051200.TXT", 600, "12:00:00", "12:09:59"},
      {"201905051300.TXT", 870, "13:00:00", "13:14:59"},  // 30 s missing
      {"201905051400.TXT", 600, "14:00:00", "14:09:59"},  // CR-LF
  };
  for (const auto& e : cases) {
    const std::string path = std::string(MTCONV_EXAMPLES) + "/" + e.name;
    lemi_columns c;
    ASSERT_EQ(read_columns(path, c), read_status::ok) << path;
    ASSERT_EQ(c.size(), e.records) << e.name;
    const auto at = [&](std::size_t i) {
      return std::string(c.hour[i]) + ":" + std::string(c.minute[i]) + ":" +
             std::string(c.second[i]);
    };
    EXPECT_EQ(at(0), e.first);
    EXPECT_EQ(at(c.size() - 1), e.last);
    EXPECT_EQ(merges(c.position[1], c.position[2]), "5027.1234 N");
    EXPECT_GT(c.bz[0], 43000.0);
    expect_same(c, by_lines(slurp(path)));
  }
}

TEST_F(LemiFiles, ReadDirKeepsLemiNamedRegularFilesInByteOrder) {
  // Made in an order unlike the result; the system lists in any order.
  for (const char* name :
       {"\xc3\xa9\x31\x39\x30\x35\x30\x35\x31\x32\x30\x30.TXT",  // UTF-8 é...
        "a19050512000.txt", "B19050512000.TXT", "201905051300.txt",
        "201905051200_TXT", "201905051200.TXT",
        // Not taken: the case of the ending, a short name.
        "201905051400.Txt", "201905051400.tXT", "notes.TXT", "1905051200.TXT",
        "12345678901.TXT"})
    write(name, "");
  fs::create_directory(dir_ / "201905051500.TXT");
  fs::create_symlink(dir_ / "201905051200.TXT", dir_ / "201905051600.TXT");
  fs::create_symlink(dir_ / "gone", dir_ / "201905051700.TXT");
  fs::create_directory_symlink(dir_ / "201905051500.TXT", dir_ / "201905051800.TXT");
  ASSERT_EQ(::mkfifo((dir_ / "201905051900.TXT").c_str(), 0600), 0);

  texts names{"stale"};
  ASSERT_TRUE(read_dir(dir_.string() + "/", names));
  EXPECT_EQ(names, (texts{"201905051200.TXT", "201905051200_TXT",
                          "201905051300.txt", "201905051600.TXT",
                          "B19050512000.TXT", "a19050512000.txt",
                          "\xc3\xa9\x31\x39\x30\x35\x30\x35\x31\x32\x30\x30.TXT"}));
}

TEST_F(LemiFiles, ReadDirFailsOnlyWhenTheDirectoryCannotBeListed) {
  texts names{"stale"};
  EXPECT_TRUE(read_dir(dir_.string(), names));
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(read_dir((dir_ / "missing").string() + "/", names));
  EXPECT_FALSE(read_dir(write("201905051200.TXT", "") + "/", names));
  EXPECT_FALSE(read_dir("", names));
  EXPECT_TRUE(names.empty());
}

TEST_F(LemiFiles, ReadDirFailsOnAnUnreadableDirectory) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  write("201905051200.TXT", "");
  fs::permissions(dir_, fs::perms::owner_write | fs::perms::owner_exec);
  texts names;
  EXPECT_FALSE(read_dir(dir_.string() + "/", names));
}

}  // namespace
