// Typed header value slots: what each type takes from the text, how it is
// closed, and what the stream looks like afterwards.

#include "qvt/header_values.h"

#include <gtest/gtest.h>

#include <climits>
#include <locale>
#include <sstream>
#include <string>

namespace {

constexpr int eof = std::char_traits<char>::eof();

// What a slot leaves behind after one read.
template <class T>
struct outcome {
  T value{};
  bool result = false;
  int state = 0;
  bool failed = false;
  int next = eof;  // next character, when the stream did not fail
};

template <class T>
outcome<T> read_one(const std::string& key, const std::string& text) {
  outcome<T> o;
  std::istringstream is(text);
  val<T> slot(key, &o.value);
  o.result = slot.set(is, '}');
  o.state = slot.state;
  o.failed = is.fail();
  // Peeking comes last: at the end of the input it sets eofbit, and on a failed stream it would
  // give eof without saying anything about the text.
  if (!o.failed) o.next = is.peek();
  return o;
}

struct int_case {
  const char* text;
  int value;
  bool result;
  bool failed;
  int next;
};

TEST(ValInt, ExtractsLikeClassicFormattedInput) {
  // After the number white space is skipped and one character is taken as the closing brace,
  // whatever it is. "4 2}" gives 4, takes the 2 and leaves '}' next; "0x1A}" gives 0, takes the x
  // and leaves 1. With no number, one out of range or no character left to take, the stream itself
  // fails.
  const int_case cases[] = {
      {" 42 }", 42, true, false, eof},
      {"+7}", 7, true, false, eof},
      {"-2147483648}", INT_MIN, true, false, eof},
      {"2147483647}x", INT_MAX, true, false, 'x'},
      // A stray character is taken; the stream stays good behind it.
      {"42x}", 42, false, false, '}'},
      {"4 2}", 4, false, false, '}'},
      {"0x1A}", 0, false, false, '1'},   // no hexadecimal form
      {"1,000}", 1, false, false, '0'},  // no digit grouping
      {"\t\r\n5\r\n}", 5, true, false, eof},
      {"x}", 0, false, true, 0},
      {"}", 0, false, true, 0},
      {"2147483648}", 0, false, true, 0},  // out of the 32-bit range
      {"-}", 0, false, true, 0},
      {"42", 42, false, true, 0},  // cut off by the end of the input
      {"42 ", 42, false, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto o = read_one<int>("k", c.text);
    EXPECT_EQ(o.result, c.result);
    // state is -2 for both kinds of failure; only the stream's fail state tells a stray character
    // from a number that is missing, too large or cut off.
    EXPECT_EQ(o.state, c.result ? 1 : -2);
    EXPECT_EQ(o.failed, c.failed);
    if (!c.failed) {
      EXPECT_EQ(o.value, c.value);
      EXPECT_EQ(o.next, c.next);
    }
  }
}

struct double_case {
  const char* text;
  double value;
  bool result;
  bool failed;
};

TEST(ValDouble, ExtractsLikeClassicFormattedInput) {
  // An 'x' or ',' ends the number and is then taken as the stray character, so 0x10 gives 0 and
  // 1,5 gives 1. inf, nan and e5 have no digit where a number has to start and fail the stream.
  const double_case cases[] = {
      {"2.5e-05}", 0.000025, true, false},
      {"-12.5 }", -12.5, true, false},
      {"1E+2}", 100.0, true, false},
      {".5}", 0.5, true, false},
      {"5.}", 5.0, true, false},
      {"1.23457e+06}", 1234570.0, true, false},
      {"0x10}", 0.0, false, false},
      {"1,5}", 1.0, false, false},
      {"inf}", 0, false, true},
      {"nan}", 0, false, true},
      {"-inf}", 0, false, true},
      {"e5}", 0, false, true},
      {"}", 0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto o = read_one<double>("k", c.text);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.failed, c.failed);
    if (!c.failed) {
      EXPECT_DOUBLE_EQ(o.value, c.value);
    }
  }
}

// A locale whose numbers look like "1.234,5": a header must read the same
// under it, and the caller's stream must get its own settings back.
struct comma_numbers : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // A char of value 3, not the digit: groups of three.
  std::string do_grouping() const override { return "\3"; }
};

TEST(ValNumbers, IgnoreTheStreamsLocaleAndBaseAndRestoreThem) {
  // The locale owns the facet and deletes it, so there is no delete here.
  const std::locale comma(std::locale::classic(), new comma_numbers);
  std::istringstream is("1.5} 1.000} 10}");
  is.imbue(comma);
  // With hex left in force the last text, 10, would be read as 16.
  is.setf(std::ios_base::hex, std::ios_base::basefield);
  double d = 0;
  int i = 0;
  val<double> sd("d", &d);
  val<int> si("i", &i);

  EXPECT_TRUE(sd.set(is, '}'));
  EXPECT_DOUBLE_EQ(d, 1.5);
  EXPECT_FALSE(si.set(is, '}'));  // "1" and a stray ".": no grouping
  EXPECT_EQ(i, 1);
  is.ignore(5);  // "000} "
  EXPECT_TRUE(si.set(is, '}'));
  EXPECT_EQ(i, 10);  // decimal, not hexadecimal

  EXPECT_TRUE(std::has_facet<comma_numbers>(is.getloc()));
  EXPECT_EQ(is.flags() & std::ios_base::basefield, std::ios_base::hex);
}

struct string_case {
  const char* key;
  std::string text;
  std::string value;
  bool result;
};

TEST(ValString, FoldsOrKeepsVerbatimByTheKeysAsterisk) {
  // A doubled brace stands for one '}' and a single one closes: in "}}}" the first two give '}'
  // and the third ends the value. '{' needs no doubling. Without the asterisk white space at both
  // ends is dropped and each run inside becomes one blank. "a }}" fails because its pair is text
  // and no closing brace follows.
  const string_case cases[] = {
      {"name", " a \n\t b  c }", "a b c", true},
      {"name", "a}}b}", "a}b", true},
      {"name", "}", "", true},
      {"name", "  }", "", true},
      {"name", "}}}", "}", true},
      {"name", " a }} b }", "a } b", true},
      {"name", "\r\na\r\n}", "a", true},
      {"name", "{x}}}", "{x}", true},
      {"comment*", " a \n b }", " a \n b ", true},
      {"comment*", "x}}}", "x}", true},
      {"comment*", "\r\n}", "\r\n", true},
      {"comment*", "}", "", true},
      // Cut off by the end of the input: what was collected stays.
      {"name", " a b", "a b", false},
      {"name", "a }}", "a }", false},
      {"comment*", " a ", " a ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.text);
    const auto o = read_one<std::string>(c.key, c.text);
    EXPECT_EQ(o.value, c.value);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.state, c.result ? 1 : -2);
    // Text has no stray characters: anything but a single '}' is content, so a string slot fails
    // just when the input ends first.
    EXPECT_EQ(o.failed, !c.result);
  }
}

TEST(ValString, StopsRightBehindTheClosingBrace) {
  std::istringstream is("a} b{");
  std::string s;
  val<std::string> slot("k", &s);
  EXPECT_TRUE(slot.set(is, '}'));
  // The reader has to look one character past '}' to tell it from a pair; that character, here the
  // blank, must still be in the stream.
  EXPECT_EQ(is.get(), ' ');
}

TEST(ValString, EmptiesTheTargetFirst) {
  // A repeated entry must replace the earlier value, not be added to it.
  std::string s = "old";
  std::istringstream is("}");
  val<std::string> slot("k", &s);
  EXPECT_TRUE(slot.set(is, '}'));
  EXPECT_EQ(s, "");
}

TEST(ValDateAndTime, ReadUpToTheBraceAndFailTheStreamOnBadText) {
  {
    const auto o = read_one<DT::date>("date", "15.03.2021 08:30:00.000000}");
    EXPECT_TRUE(o.result);
    DT::date want;
    ASSERT_TRUE(want.set("15.03.2021 08:30:00"));
    EXPECT_EQ(o.value, want);
  }
  {
    const auto o = read_one<DT::time>("sampling", " 1m 30s }rest");
    EXPECT_TRUE(o.result);
    EXPECT_EQ(o.value.usec, 90000000);
    EXPECT_EQ(o.next, 'r');
  }
  // Zero is a valid time for the slot; the header reader itself refuses a zero sampling with
  // status 20.
  EXPECT_TRUE(read_one<DT::time>("t", "0s}").result);
  // Empty, unparsable and unterminated values fail the stream.
  for (const char* bad : {"}", "x}", "15.03.2021}", "15.03.2021 08:30:00"}) {
    SCOPED_TRACE(bad);
    const auto o = read_one<DT::date>("date", bad);
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.state, -2);
    EXPECT_TRUE(o.failed);
  }
  for (const char* bad : {"}", "1x}", "-1s}", "1s"}) {
    SCOPED_TRACE(bad);
    const auto o = read_one<DT::time>("t", bad);
    EXPECT_FALSE(o.result);
    EXPECT_TRUE(o.failed);
  }
}

TEST(ValGet, GivesTheValueFormOrNothingWhenNotReadGood) {
  double d = 0.1234567;
  val<double> sd("d", &d);
  EXPECT_EQ(sd.get(), "");  // never read
  std::istringstream one("0.1234567}");
  sd.set(one, '}');
  EXPECT_EQ(sd.get(), "0.123457");

  std::string s;
  val<std::string> ss("s", &s);
  std::istringstream two("a}}b}");
  ss.set(two, '}');
  EXPECT_EQ(ss.get(), "a}b");  // not escaped

  int i = 0;
  val<int> si("i", &i);
  std::istringstream three("-5x}");
  si.set(three, '}');
  // The target keeps the -5 although the slot counts as failed because of the stray x.
  EXPECT_EQ(i, -5);
  EXPECT_EQ(si.get(), "");  // the last read failed

  DT::date dt;
  val<DT::date> sdt("date", &dt);
  std::istringstream four("5 Jun 2019 12:34:56.789012}");
  sdt.set(four, '}');
  EXPECT_EQ(sdt.get(), "05.06.2019 12:34:56.789012");

  DT::time t;
  val<DT::time> st("t", &t);
  // A number without a unit counts as seconds: 90 is written as 1m 30s.
  std::istringstream five("90}");
  st.set(five, '}');
  EXPECT_EQ(st.get(), "1m 30s");
}

TEST(ValGet, WritesNumbersInTheClassicLocaleWhateverTheGlobalOne) {
  const std::locale comma(std::locale::classic(), new comma_numbers);
  // Streams made from here on start with the comma locale, under which the numbers would come out
  // as 1.234.567 and 1,5. The old one goes back before the checks, so that later tests in the
  // process do not inherit this one.
  const std::locale old = std::locale::global(comma);
  int i = 0;
  double d = 0;
  val<int> si("i", &i);
  val<double> sd("d", &d);
  std::istringstream is("1234567} 1.5}");
  si.set(is, '}');
  sd.set(is, '}');
  const std::string gi = si.get();
  const std::string gd = sd.get();
  std::locale::global(old);
  EXPECT_EQ(gi, "1234567");
  EXPECT_EQ(gd, "1.5");
}

TEST(ValStreamOperator, ReadsOneSlotClosedByBrace) {
  int a = 0;
  int b = 0;
  val<int> sa("a", &a);
  val<int> sb("b", &b);
  std::istringstream is("1} 2 ]");
  is >> sa >> sb;
  EXPECT_EQ(sa.state, 1);
  EXPECT_EQ(sb.state, -2);  // "]" is not the delimiter the operator passes
  EXPECT_EQ(b, 2);
  // Still good, since the "]" was the last character and nothing has tried to read beyond it.
  EXPECT_TRUE(is.good());
}

TEST(WrStr, DoublesEveryClosingBraceAndNothingElse) {
  const std::pair<std::string, std::string> cases[] = {
      {"a}b", "a}}b"},
      {"", ""},
      {"}}", "}}}}"},
      {"{x}", "{x}}"},
      {"\n \t\xC3\xA9", "\n \t\xC3\xA9"},
      {std::string("a\0}", 3), std::string("a\0}}", 4)},
  };
  for (const auto& [in, out] : cases) {
    std::ostringstream os;
    // wrstr is the reverse of the string slot: a}b is written as a}}b, which with its closing
    // brace reads back as a}b.
    os << wrstr(in);
    EXPECT_EQ(os.str(), out);
  }
}

}  // namespace
