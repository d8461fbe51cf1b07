// The two generic section readers: a section header line (iqvt::rds) and
// the entries of a section against a slot table (iqvt::rdkey).

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "qvt/header_values.h"
#include "qvt/iqvt.h"

namespace {

constexpr int eof = std::char_traits<char>::eof();

TEST(Rds, GivesTheFirstNameCharacterInLowerCase) {
  const std::pair<std::string, int> cases[] = {
      {"  [ info ]", 'i'},
      {"[Info]", 'i'},
      {"[ixyz]", 'i'},
      {"[channel]", 'c'},
      {"[C]", 'c'},
      {"\r\n\t[\r\nnotes\r\n]", 'n'},
      {"[[x]", '['},
      {"[\xC9]", 0xC9},  // only A to Z are lowered, and never negative
      {"[]", ' '},
      {"[  ]", ' '},
      {"[\n]", ' '},
      {"x[info]", 0},
      {"[info", 0},
      {"[", 0},
      {"", 0},
      {"   ", 0},
      {std::string("[\0]", 3), 0},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    std::istringstream is(text);
    EXPECT_EQ(iqvt::rds(is), want);
  }
}

TEST(Rds, LeavesTheStreamRightBehindTheClosingBracket) {
  std::istringstream is("[ i n f o ] version{1}");
  EXPECT_EQ(iqvt::rds(is), 'i');
  EXPECT_EQ(is.get(), ' ');
}

// Two int slots and a verbatim string slot, reset for every case.
struct slots {
  int version = -1;
  int length = -1;
  std::string comment = "unset";
  val<int> v{"version", &version};
  val<int> l{"length", &length};
  val<std::string> c{"comment*", &comment};
  basic_val* table[3] = {&v, &l, &c};
};

struct rdkey_case {
  std::string text;
  int result;
  int next;  // the next character afterwards; not checked for -1 and -4
};

TEST(Rdkey, ReadsEntriesUntilTheNextSectionOrReportsWhy) {
  const rdkey_case cases[] = {
      {" version {100}\n length{5}\n[channel]", 0, '['},
      {"version{1} length{2}[x]", 0, '['},
      {"version\n\n  {7}\n[", 0, '['},  // key and "{" on separate lines
      {"[", 0, '['},
      {"  \r\n [", 0, '['},
      {" comment* {x}[", 0, '['},
      {" comment *{x}", -2, '{'},  // the "*" must follow the key
      {" ver-sion{1}", -2, 's'},
      {" version{5 x}", -2, eof},  // 5, stray "x", then "}" is no key
      {" {x}[", -3, 'x'},          // the empty key matches nothing
      {" Version{1}[", -3, '1'},
      {" comment{x}[", -3, 'x'},  // "*" is part of the key
      {" nokey{1}[", -3, '1'},
      {" version{100}", -1, 0},  // end of input after a good value
      {"", -1, 0},
      {" \n ", -1, 0},
      {" version", -1, 0},
      {" version ", -1, 0},
      {" version{x}", -4, 0},
      {" comment*{open", -4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    slots s;
    std::istringstream is(c.text);
    EXPECT_EQ(iqvt::rdkey(3, s.table, is), c.result);
    if (c.result != -1 && c.result != -4) {
      EXPECT_EQ(is.peek(), c.next);
    }
  }
}

TEST(Rdkey, FillsTheMatchingSlots) {
  slots s;
  std::istringstream is(
      " version {100}\n length{5} length{6}\n"
      " comment*{ two\n lines }[]");
  EXPECT_EQ(iqvt::rdkey(3, s.table, is), 0);
  EXPECT_EQ(s.version, 100);
  EXPECT_EQ(s.length, 6);  // the last one wins
  EXPECT_EQ(s.comment, " two\n lines ");
}

TEST(Rdkey, StillReadsTheValueBeforeTheInputEnds) {
  slots s;
  std::istringstream is(" version{100}");
  EXPECT_EQ(iqvt::rdkey(3, s.table, is), -1);
  EXPECT_EQ(s.version, 100);
  EXPECT_EQ(s.v.state, 1);
}

TEST(Rdkey, NegativeCountReadsEveryEntryIntoTheFirstSlot) {
  slots s;
  std::istringstream is(" a{1} b{2}\n zz*{3}\n{4}[");
  EXPECT_EQ(iqvt::rdkey(-1, s.table, is), 0);
  EXPECT_EQ(s.version, 4);
  EXPECT_EQ(s.length, -1);
}

TEST(Rdkey, ZeroCountMatchesNothing) {
  slots s;
  std::istringstream entry(" version{1}[");
  EXPECT_EQ(iqvt::rdkey(0, s.table, entry), -3);
  std::istringstream section("  [info]");
  EXPECT_EQ(iqvt::rdkey(0, s.table, section), 0);
  EXPECT_EQ(section.peek(), '[');
}

TEST(Rdkey, EndsAtOnceOnAStreamThatFailedBefore) {
  slots s;
  std::istringstream is(" version{1}[");
  is.setstate(std::ios_base::failbit);
  EXPECT_EQ(iqvt::rdkey(3, s.table, is), 0);
  EXPECT_EQ(s.version, -1);
}

}  // namespace
