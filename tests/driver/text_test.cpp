// Number reading, joining and directory paths.
#include "driver/engine/text.h"
#include "tests/support/numbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver/engine/shaped_number.h"

namespace {

// Bit patterns, so that -0.0 and 0.0 differ.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// What a stream reads: the behaviour the number readers must match. A
// text of white space alone leaves the variable as it was, hence the 0.
template <class T>
T by_stream(const std::string& s) {
  std::istringstream in(s);
  T v = T(0);
  in >> v;
  return v;
}

constexpr double dmax = std::numeric_limits<double>::max();
constexpr float fmax = std::numeric_limits<float>::max();

struct double_case {
  const char* text;
  double value;
};

TEST(Str2double, ReadsTheLeadingNumber) {
  const double_case cases[] = {
      {"  -12.5e-1xyz", -1.25},
      {"+.5", 0.5},
      {"5.", 5},
      {"0007", 7},
      {"1.2.3", 1.2},
      {"1e5.5", 100000},
      {"1,5", 1},
      {"23466.574", 23466.574},
      {"-1321.208", -1321.208},
      {"\t\n\v\f\r 42", 42},
      {"12.5V", 12.5},
      {"5.e3", 5000},
      {"1E+2", 100},
      {"0.1", 0.1},
      {"9007199254740993", 9007199254740992.0},  // 2^53 + 1: ties to even
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"1e22", 1e22},
      {"1e23", 1e23},
      {"4.9e-324", 4.9e-324},
      {"1e-310", 1e-310},
      {"0x1A", 0},
      {"inf", 0},
      {"nan", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(str2double(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(bits(to_double(c.text)), bits(by_stream<double>(c.text)))
        << '"' << c.text << '"';
  }
}

TEST(Str2double, TextWithoutACompleteNumberIsZero) {
  for (const char* t : {"", "   ", "abc", "-", "+", ".", "-.", "+-5", "- 5",
                        "1e", "1e+", "2.5E+", "1ee5", "e5", ".e5", "-e5"}) {
    EXPECT_EQ(bits(str2double(t)), bits(0.0)) << '"' << t << '"';
  }
}

TEST(Str2double, KeepsTheSignOfZeroAndOfRangeLimits) {
  const double_case cases[] = {
      {"-0", -0.0},          {"-0.000e7", -0.0},   {"1e999", dmax},
      {"-1e999", -dmax},     {"1e400000000000", dmax},
      {"1e-400", 0.0},       {"-1e-400", -0.0},
      {"-0.0000000000000000000000001e-400000000000", -0.0},
      {"1.7976931348623158e308", dmax},  // rounds down to the largest
      {"1.797693134862316e308", dmax},   // rounds up to infinity
  };
  for (const auto& c : cases)
    EXPECT_EQ(bits(str2double(c.text)), bits(c.value)) << '"' << c.text << '"';
}

TEST(Str2flo, RoundsStraightToFloat) {
  EXPECT_EQ(str2flo("0.1"), 0.1f);
  EXPECT_NE(static_cast<double>(str2flo("0.1")), 0.1);
  EXPECT_EQ(str2flo("1e39"), fmax);
  EXPECT_EQ(str2flo("-1e39"), -fmax);
  EXPECT_EQ(static_cast<double>(str2flo("1e39")), 3.4028234663852886e38);
  EXPECT_EQ(bits(str2flo("-1e-50")), bits(-0.0f));
  EXPECT_EQ(str2flo("12.5V"), 12.5f);
  EXPECT_EQ(bits(str2flo("1e")), bits(0.0f));
  // Rounded from the decimal text, not through a double: the two roundings
  // of this text differ.
  EXPECT_EQ(str2flo("1.00000005960464477550"),
            by_stream<float>("1.00000005960464477550"));
}

// Texts built from the pieces a number is made of, and from the
// characters that end one, so that every branch of the syntax is met.
std::string generated_number(std::mt19937_64& rng) {
  auto pick = [&](std::uint64_t n) { return rng() % n; };
  static const char* const spaces[] = {"", "", " ", "\t", "\r\n ", "\v\f"};
  static const char* const junk[] = {"",  "",  "x", ",5", ".7",  "e",
                                     "E+", "-", " 1", "\r", "e-x", "."};
  std::string s = spaces[pick(std::size(spaces))];
  if (pick(4) == 0) s += "+-"[pick(2)];
  const auto digits = [&](std::uint64_t most) {
    const std::uint64_t n = pick(most + 1);
    // Runs of zeros and of nines reach the rounding edges.
    const std::uint64_t kind = pick(4);
    for (std::uint64_t i = 0; i < n; ++i)
      s += kind == 0 ? '0' : kind == 1 ? '9' : static_cast<char>('0' + pick(10));
  };
  digits(pick(5) == 0 ? 40 : 12);
  if (pick(2) == 0) {
    s += '.';
    digits(pick(5) == 0 ? 40 : 12);
  }
  if (pick(3) == 0) {
    s += "eE"[pick(2)];
    if (pick(2) == 0) s += "+-"[pick(2)];
    static const char* const exponents[] = {"",   "0",   "5",   "22", "23",
                                            "37", "38",  "39",  "45", "46",
                                            "307", "308", "309", "323", "324",
                                            "325", "400", "99999999999"};
    s += exponents[pick(std::size(exponents))];
  }
  s += junk[pick(std::size(junk))];
  return s;
}

// Any mix of the characters that matter, with no structure at all.
std::string generated_soup(std::mt19937_64& rng) {
  static const char alphabet[] = "0123456789.+-eE \t,x";
  std::string s(rng() % 12, ' ');
  for (char& c : s) c = alphabet[rng() % (sizeof alphabet - 1)];
  return s;
}

TEST(Str2double, MatchesAStreamOnGeneratedTexts) {
  std::mt19937_64 rng(20190505);
  for (int i = 0; i < 200000; ++i) {
    const std::string s = i % 4 == 3 ? generated_soup(rng) : generated_number(rng);
    ASSERT_EQ(bits(to_double(s)), bits(by_stream<double>(s))) << '"' << s << '"';
    ASSERT_EQ(bits(to_float(s)), bits(by_stream<float>(s))) << '"' << s << '"';
  }
}

TEST(Str2double, MatchesAStreamOnRecordValues) {
  // The fields the logger writes: three decimals, five integer digits at
  // most, a sign. Every one takes the fast path.
  std::mt19937_64 rng(424);
  for (int i = 0; i < 100000; ++i) {
    const std::int64_t milli = static_cast<std::int64_t>(rng() % 200000000) - 100000000;
    const std::string s = std::to_string(milli / 1000) + "." +
                          std::to_string(1000 + std::abs(milli % 1000)).substr(1);
    ASSERT_EQ(bits(to_double(s)), bits(by_stream<double>(s))) << s;
  }
}

// A field of a scanned line: no white space inside and a blank behind it,
// followed by more text that must not be read into the number.
TEST(Str2double, DelimitedFieldsMatchTheReader) {
  std::mt19937_64 rng(1200);
  for (int i = 0; i < 200000; ++i) {
    std::string field = i % 4 == 3 ? generated_soup(rng) : generated_number(rng);
    std::erase_if(field, [](char c) { return is_space(c); });
    if (field.empty()) continue;
    const std::size_t slack = rng() % 12;
    std::vector<char> buffer(field.begin(), field.end());
    buffer.push_back(' ');
    for (std::size_t k = 0; k < slack; ++k) buffer.push_back("9.x"[k % 3]);
    const char* const b = buffer.data();
    ASSERT_EQ(bits(to_double_delimited(b, b + field.size())),
              bits(by_stream<double>(field)))
        << '"' << field << '"';
    // The same field found from its beginning alone, whatever white space
    // ends it.
    buffer[field.size()] = "\n\t\r "[i % 4];
    ASSERT_EQ(bits(to_double_field(b)), bits(by_stream<double>(field)))
        << '"' << field << '"';
  }
}

// The shaped reader is given a field and where its point is expected,
// from the line before: every guess, right or wrong, either gives the
// field's value or hands the field back. The bytes before the field, which
// it may read, hold digits and points that must not get into the number.
TEST(Str2double, ShapedFieldsMatchTheReaderOrDecline) {
  std::mt19937_64 rng(424424);
  std::size_t taken = 0;
  std::vector<char> previous;
  text_detail::number_shape previous_shape;
  for (int i = 0; i < 60000; ++i) {
    std::string field =
        i % 4 == 3 ? generated_soup(rng) : generated_number(rng);
    std::erase_if(field, [](char c) { return is_space(c); });
    if (field.empty()) continue;
    std::vector<char> buffer;
    for (int k = 0; k < 8; ++k) buffer.push_back("7.-9"[rng() % 4]);
    buffer.insert(buffer.end(), field.begin(), field.end());
    buffer.push_back("\n\t "[i % 3]);
    for (int k = 0; k < 8; ++k) buffer.push_back("5.x"[k % 3]);
    const char* const b = buffer.data() + 8;
    const double want = to_double_field(b);
    ASSERT_EQ(bits(want), bits(by_stream<double>(field)))
        << '"' << field << '"';
    for (std::size_t point = 0; point <= field.size() + 1; ++point) {
      double v = -1.0;
      const text_detail::number_shape shape =
          text_detail::shape_of(field.size(), point);
      const bool one = text_detail::read_shaped(b, shape, v);
      // Two at once, with the field before: both or neither, bit for bit.
      if (!previous.empty()) {
        double pv = -1.0, two[2];
        const char* const pb = previous.data() + 8;
        const bool first = text_detail::read_shaped(pb, previous_shape, pv);
        ASSERT_EQ(text_detail::read_shaped2(pb, previous_shape, b, shape, two),
                  first && one)
            << '"' << field << "\" point " << point;
        if (first && one) {
          ASSERT_EQ(bits(two[0]), bits(pv));
          ASSERT_EQ(bits(two[1]), bits(v));
        }
      }
      if (!one) continue;
      ++taken;
      ASSERT_EQ(bits(v), bits(want)) << '"' << field << "\" point " << point;
      previous = buffer;  // a field of a shape that fits, for the next pair
      previous_shape = shape;
    }
  }
  EXPECT_GT(taken, 5000u);  // the guesses that fit are met, not only misses
}

// The logger's own numbers, with the point where it is: all are taken.
TEST(Str2double, ShapedFieldsTakeTheLoggersNumbers) {
  std::mt19937_64 rng(86400);
  const std::string before = "2019 05 05 ";
  for (int i = 0; i < 100000; ++i) {
    const int decimals = 1 + static_cast<int>(rng() % 4);
    const int whole_digits = static_cast<int>(rng() % (9 - decimals));
    std::string field = i % 3 == 0 ? "-" : i % 7 == 0 ? "+" : "";
    for (int k = 0; k < whole_digits; ++k)
      field += static_cast<char>('0' + rng() % 10);
    const std::size_t point = field.size();
    field += '.';
    for (int k = 0; k < decimals; ++k)
      field += static_cast<char>('0' + rng() % 10);
    const std::string line = before + field + " 25.43";
    const char* const b = line.data() + before.size();
    double v;
    ASSERT_TRUE(text_detail::shaped_field(b, field.size(), point, v)) << field;
    ASSERT_EQ(bits(v), bits(by_stream<double>(field))) << field;
  }
}

TEST(Merges, JoinsWithOneBlank) {
  EXPECT_EQ(merges("48.5", "N"), "48.5 N");
  EXPECT_EQ(merges("a ", " b"), "a   b");
  EXPECT_EQ(merges("", ""), " ");
  EXPECT_EQ(merges("5027.1234", ""), "5027.1234 ");
}

TEST(Slash, EndsInOneSeparator) {
  struct slash_case {
    const char* in;
    const char* out;
  };
#ifdef _WIN32
  const slash_case cases[] = {
      {"C:\\data", "C:\\data\\"}, {"C:\\data\\", "C:\\data\\"},
      {"C:", "C:\\"},             {"", "\\"},
      {"/home/x/", "/home/x/\\"}, {"data", "data\\"},
  };
#else
  const slash_case cases[] = {
      {"/home/x", "/home/x/"},         {"/home/x/", "/home/x/"},
      {"/home/x//", "/home/x//"},      {"data", "data/"},
      {"", "/"},                       {"/", "/"},
      {"./a/../b", "./a/../b/"},       {"C:\\data", "C:\\data/"},
      {"C:\\data\\", "C:\\data\\/"},
  };
#endif
  for (const auto& c : cases) EXPECT_EQ(slash(c.in), c.out) << '"' << c.in << '"';
}

}  // namespace
