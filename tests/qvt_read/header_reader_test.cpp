// The header reader (iqvt::init on a stream) and the channel section
// reader (chan::init on a stream): what they take from a header, which
// headers they refuse, and with which status.

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <sstream>
#include <string>

#include "qvt/chan.h"
#include "qvt/iqvt.h"
#include "qvt/path_name.h"
#include "qvt/status.h"
#include "tests/support/worked_example.h"

namespace {

// Reads text (what follows the magic) as the header of base path `base`.
std::unique_ptr<iqvt> read(const std::string& base, const std::string& text,
                           int mode = 0) {
  auto h = std::make_unique<iqvt>();
  // file and mode must be set before init: the reader compares the file entry with the name part
  // of file, puts its directory before each channel file and hands mode on to the channels.
  h->file = base;
  h->mode = mode;
  std::istringstream is(text);
  h->init(is);
  return h;
}

int status_of(const std::string& text) { return read("out/a", text)->status; }

DT::date date_of(const char* text) {
  DT::date d;
  EXPECT_TRUE(d.set(text)) << text;
  return d;
}

std::string with_crlf(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

void expect_worked_example(const iqvt& h, const std::string& comment) {
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.version, 100);
  EXPECT_EQ(h.date, date_of("15.03.2021 08:30:00"));
  EXPECT_EQ(h.sampling.usec, 1000000);
  EXPECT_EQ(h.length, 86400);
  EXPECT_EQ(h.site, "stn_a");
  EXPECT_EQ(h.latitude, "4930.5012 N");
  EXPECT_EQ(h.longitude, "02401.7700 E");
  EXPECT_EQ(h.height, "315.4");
  EXPECT_EQ(h.comment, comment);
  // Stops here on a wrong count, as the lines below index both channels. A failed ASSERT leaves
  // just this function; the calling test goes on.
  ASSERT_EQ(h.chans.size(), 2u);

  const chan& bx = *h.chans[0];
  EXPECT_EQ(bx.status, qvt_status::not_opened);
  EXPECT_EQ(bx.file, "out\\stn_a_run1.1");
  EXPECT_EQ(bx.offset, 0);
  EXPECT_EQ(bx.length, 86400);
  EXPECT_EQ(bx.channel, 1);
  EXPECT_EQ(bx.name, "Bx");
  EXPECT_EQ(bx.unit, "nT");
  EXPECT_EQ(bx.sensitivity, 1.0);
  EXPECT_EQ(bx.scale, 1.0);
  EXPECT_EQ(bx.base, 0.0);
  EXPECT_EQ(bx.rotation, 0.0);
  EXPECT_EQ(bx.delay.usec, 0);
  // code is the index of the encoding's name in chan::cod; the tests below pin u2 to 0, u4 to 2
  // and txt to 4.
  EXPECT_EQ(bx.code, 3);
  EXPECT_EQ(bx.comment, "");

  const chan& ex = *h.chans[1];
  EXPECT_EQ(ex.status, qvt_status::not_opened);
  EXPECT_EQ(ex.file, "out\\stn_a_run1.2");
  EXPECT_EQ(ex.offset, 3600);
  EXPECT_EQ(ex.length, 82800);
  EXPECT_EQ(ex.channel, 2);
  EXPECT_EQ(ex.name, "Ex");
  EXPECT_EQ(ex.unit, "mV/km");
  EXPECT_EQ(ex.sensitivity, 0.123457);
  EXPECT_EQ(ex.scale, 0.000025);
  EXPECT_EQ(ex.base, -12.5);
  EXPECT_EQ(ex.rotation, 90.0);
  EXPECT_EQ(ex.delay.usec, 1500000);
  EXPECT_EQ(ex.code, 1);
}

TEST(HeaderReader, ReadsTheWorkedExampleBack) {
  const auto h = read("out\\stn_a_run1", worked_example_body, 1);
  expect_worked_example(*h, "test run {a} with two\nlines");
  for (const auto& c : h->chans) EXPECT_EQ(c->mode, 1);
}

TEST(HeaderReader, ReadsCarriageReturnsAsWhiteSpaceExceptInAComment) {
  const auto h = read("out\\stn_a_run1", with_crlf(worked_example_body));
  expect_worked_example(*h, "test run {a} with two\r\nlines");
}

TEST(HeaderReader, LengthIsTheEndOfTheLastChannel) {
  const auto h = read("out\\stn_a_run1", worked_example_body);
  EXPECT_EQ(h->length, 86400);  // max(0 + 86400, 3600 + 82800)

  // Each header claims length{999}, which does not survive: the length is the largest offset +
  // length of the channels, and at least 0. Row two gives max(10 + 5, 0 + 12) = 15, row three -10
  // + 5 = -5 and so 0. The sums need more than 32 bits: 2147483647 twice would wrap to -2 and is
  // held at INT_MAX instead.
  struct {
    const char* channels;
    int length;
  } const cases[] = {
      {"", 0},
      {"[c]offset{10}length{5}code{u2}[c]offset{0}length{12}code{u2}", 15},
      {"[c]offset{-10}length{5}code{u2}", 0},
      // Sums beyond an int must not wrap round.
      {"[c]offset{2147483647}length{2147483647}code{u2}", INT_MAX},
      {"[c]offset{-2147483648}length{-2147483648}code{u2}"
       "[c]offset{7}code{u2}",
       7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channels);
    const auto r =
        read("out/a", std::string("[i]length{999}file{a}") + c.channels + "[]");
    EXPECT_EQ(r->status, 0);
    EXPECT_EQ(r->length, c.length);
  }
}

TEST(HeaderReader, LeftOutEntriesKeepTheirDefaults) {
  // The two entries that cannot be left out here: file{a} has to match the base out/a, and a
  // channel section without a code is refused.
  const auto h = read("out/a", "[info]file{a}[channel]code{txt}[]");
  EXPECT_EQ(h->status, 0);
  EXPECT_EQ(h->version, 100);
  EXPECT_EQ(h->date, date_of("1 jan 2000 0:0:0"));
  EXPECT_EQ(h->sampling.usec, 1000000);
  EXPECT_EQ(h->site, "");
  ASSERT_EQ(h->chans.size(), 1u);
  const chan& c = *h->chans[0];
  EXPECT_EQ(c.code, 4);
  EXPECT_EQ(c.channel, -1);
  EXPECT_EQ(c.scale, 1.0);
  EXPECT_EQ(c.sensitivity, 1.0);
  EXPECT_EQ(c.file, "out/");  // no file entry: the bare directory
}

TEST(HeaderReader, SectionsAreKnownByTheirFirstLetterInAnyCase) {
  for (const char* info : {"[info]", "[INFO]", "[Info]", "[i]", "[ ixyz ]"}) {
    SCOPED_TRACE(info);
    // version{7} is not the default 100, so a 7 proves that the section was read as info and not
    // skipped. "[ ixyz ]" passes because blanks before the first letter are ignored.
    const auto h = read("out/a", std::string(info) + " version{7} file{a} []");
    EXPECT_EQ(h->status, 0);
    EXPECT_EQ(h->version, 7);
  }
  for (const char* ch : {"[channel]", "[Channel]", "[c]", "[Cx]"}) {
    SCOPED_TRACE(ch);
    const auto h = read("out/a", std::string("[i]file{a}") + ch + "code{f4}[]");
    EXPECT_EQ(h->status, 0);
    EXPECT_EQ(h->chans.size(), 1u);
  }
  // Any other section is skipped, but may hold no entries.
  EXPECT_EQ(status_of("[notes][info]file{a}[]"), 0);
  EXPECT_EQ(status_of("[notes] x{1} [info]file{a}[]"), 18);
}

TEST(HeaderReader, TakesSectionsAndEntriesInAnyOrderAndNumber) {
  // The second info section adds to the first: version stays 1 while site goes from x to y.
  // file{a} may come this late because the name is compared at the end line. Entries of a channel
  // section, too, may come in any order and twice.
  const auto h = read("out/a",
                      "\n\n[channel] code{u4} channel{3}\n"
                      "[info] version{1} site{x}\n"
                      "[channel] channel{3} code{u2} channel{3}\n"
                      "[info] site{y} channels{7} file{a}\n"
                      "[]");
  EXPECT_EQ(h->status, 0);
  EXPECT_EQ(h->version, 1);
  EXPECT_EQ(h->site, "y");         // the last value wins
  ASSERT_EQ(h->chans.size(), 2u);  // the channels entry is not looked at
  EXPECT_EQ(h->chans[0]->code, 2);
  EXPECT_EQ(h->chans[1]->code, 0);
  EXPECT_EQ(h->chans[0]->channel, 3);  // duplicate numbers are kept
  EXPECT_EQ(h->chans[1]->channel, 3);
}

TEST(HeaderReader, StopsAtTheEndLineAndReadsNothingAfterIt) {
  EXPECT_EQ(status_of("[i]file{a}[ ]garbage [c] code{zz}"), 0);
}

TEST(HeaderReader, RefusesTextItCannotRead) {
  struct {
    // A std::string, not a const char*, because one row holds a null byte that would cut a C
    // string short; that row passes its length 3.
    std::string text;
    // 18 is text that cannot be read, 19 a file entry that differs from the header's own name, 20
    // a sampling interval of zero. The checks for 19 and 20 wait for the end line, so a syntax
    // error before it wins.
    int status;
  } const cases[] = {
      // The end line is required.
      {"[info]file{a}", 18},
      {"[info]file{a}[channel]code{f4}", 18},
      {"", 18},
      // Nothing but white space outside a section.
      {"junk[info]file{a}[]", 18},
      {"[info", 18},
      {std::string("[\0]", 3), 18},
      // Info entries.
      {"[i]file{a} comment{x}[]", 18},
      {"[i]file{a} Version{1}[]", 18},
      {"[i]file{a} version 1[]", 18},
      {"[i]file{a} version{x}[]", 18},
      {"[i]file{a} length{5 x}[]", 18},
      {"[i]file{a} date{}[]", 18},
      {"[i]file{a} date{5.6.2019}[]", 18},
      {"[i]file{a} sampling{x}[]", 18},
      {"[i]file{a} site{open", 18},
      // A channel section that fails is not kept.
      {"[i]file{a}[c][]", 18},
      {"[i]file{a}[c]code{F4}[]", 18},
      {"[i]file{a}[c]code{***}[]", 18},
      {"[i]file{a}[c]code{}[]", 18},
      {"[i]file{a}[c]code{f4} colour{red}[]", 18},
      {"[i]file{a}[c]code{f4} delay{-1s}[]", 18},
      // The end line checks, the name first.
      {"[i]file{b}[]", 19},
      {"[]", 19},
      {"[i]file{a} sampling{0s}[]", 20},
      {"[i]file{b} sampling{0s}[]", 19},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(status_of(c.text), c.status);
  }
}

TEST(HeaderReader, KeepsWhatItReadBeforeAFailure) {
  const auto h = read("out/a",
                      "[i]version{7}file{a}[c]code{f4}channel{1}"
                      "[c]code{zz}channel{2}[i]version{8}[]");
  // Reading stops at code{zz}: version 7 and channel 1 are in by then, channel 2 is dropped with
  // its section, and version{8} is never reached.
  EXPECT_EQ(h->status, 18);
  EXPECT_EQ(h->version, 7);
  ASSERT_EQ(h->chans.size(), 1u);
  EXPECT_EQ(h->chans[0]->channel, 1);
}

TEST(HeaderReader, ChecksTheFileEntryAgainstTheHeadersOwnName) {
  // The entry must equal the name part of base, which depends on the drive rule: C:run1 has the
  // name run1 with drives and C:run1 without. A base that ends in a separator has an empty name,
  // so a missing entry and file{} both match. White space around the name is folded away, but case
  // counts.
  struct {
    const char* base;
    const char* entry;
    int status;
  } const cases[] = {
      {"out/a", " file{a}", 0},
      {"out/a", "", 19},
      {"out/", "", 0},
      {"out/", " file{}", 0},
      {"out/", " file{a}", 19},
      {"C:", qvt_path::drives ? "" : " file{C:}", 0},
      {"C:\\data\\run1", " file{run1}", 0},
      {"C:\\data\\run1", " file{ run1 }", 0},  // folded
      {"C:\\data\\run1", " file{Run1}", 19},
      {"C:run1", qvt_path::drives ? " file{run1}" : " file{C:run1}", 0},
      {"S:01_a", qvt_path::drives ? " file{01_a}" : " file{S:01_a}", 0},
      {"run1", " file{run1}", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + c.entry);
    EXPECT_EQ(read(c.base, std::string("[i]") + c.entry + "[]")->status,
              c.status);
  }
}

TEST(HeaderReader, PutsTheHeadersDirectoryBeforeEachChannelFile) {
  struct {
    const char* base;
    const char* own;
    const char* entry;
    // The directory runs through the last separator of either kind: a/b\c/run1 gives a/b\c/, and
    // the folded entry makes it a/b\c/x y. With no file entry just the directory is left, which is
    // empty for run1.
    const char* file;
  } const cases[] = {
      {"out/a", "a", "file{a.1}", "out/a.1"},
      {"data\\run1", "run1", "file{x.1}", "data\\x.1"},
      {"C:run1", qvt_path::drives ? "run1" : "C:run1", "file{x.1}",
       qvt_path::drives ? "C:x.1" : "x.1"},
      {"run1", "run1", "file{x.1}", "x.1"},
      {"run1", "run1", "", ""},
      {"a/b\\c/run1", "run1", "file{ x  y }", "a/b\\c/x y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    const auto h = read(c.base, std::string("[i]file{") + c.own +
                                    "}[c]code{u2}" + c.entry + "[]");
    ASSERT_EQ(h->status, 0);
    ASSERT_EQ(h->chans.size(), 1u);
    EXPECT_EQ(h->chans[0]->file, c.file);
  }
}

// A header must not send the library to files outside its own directory.
TEST(HeaderReader, TakesOnlyBareFileNamesForChannels) {
  // Both separators are refused on every system, so C:\x.1 fails for its backslash even where
  // there are no drives. "." and ".." hold no separator and need a rule of their own, as they name
  // directories.
  for (const char* bad :
       {"../x.1", "sub/x.1", "sub\\x.1", "/etc/passwd", "\\\\host\\x", ".",
        "..", "C:\\x.1", "a/"}) {
    SCOPED_TRACE(bad);
    const auto h =
        read("out/a", std::string("[i]file{a}[c]code{f4}file{") + bad + "}[]");
    EXPECT_EQ(h->status, 18);
    EXPECT_TRUE(h->chans.empty());
  }
  // A drive would reach out of the directory only where there are drives.
  for (const char* drive : {"C:x.1", "x:", "S:01_a.1"}) {
    SCOPED_TRACE(drive);
    const auto h = read("out/a", std::string("[i]file{a}[c]code{f4}file{") +
                                     drive + "}[]");
    // With drives S:01_a.1 starts with the drive S and is refused; without them ':' is an ordinary
    // name character.
    EXPECT_EQ(h->status, qvt_path::drives ? 18 : 0);
  }
  // Dots are refused only as the whole name, so ..x and x.. pass. ab:c passes with drives too,
  // because a drive is a single letter before the colon.
  for (const char* good : {"x.1", "..x", "x..", "a.b.c", ".hidden", "ab:c"}) {
    SCOPED_TRACE(good);
    const auto h =
        read("out/a", std::string("[i]file{a}[c]code{f4}file{") + good + "}[]");
    EXPECT_EQ(h->status, 0);
    ASSERT_EQ(h->chans.size(), 1u);
    EXPECT_EQ(h->chans[0]->file, std::string("out/") + good);
  }
}

// chan::init on its own: its results and the channel's status.
struct section_case {
  const char* text;
  int result;
  int status;
};

TEST(ChanInit, ReportsTheEntryReadersResultsAndUnknownCodes) {
  // -1 is input that ends before the '[' of a next section, -2 a key without its '{', -3 an
  // unknown key, -4 a value that does not parse, -5 an unknown or missing code and -6 a file that
  // is no bare name. Only -5 sets channel_code; the other failures share channel_syntax.
  const section_case cases[] = {
      {" code{u2}[", 0, qvt_status::not_opened},
      {" code{ txt }\n[", 0, qvt_status::not_opened},
      {" code{f4}", -1, qvt_status::channel_syntax},
      {" code f4}[", -2, qvt_status::channel_syntax},
      {" colour{red}[", -3, qvt_status::channel_syntax},
      {" offset{x}[", -4, qvt_status::channel_syntax},
      {" code{u5}[", -5, qvt_status::channel_code},
      {" code{U2}[", -5, qvt_status::channel_code},
      {" name{x}[", -5, qvt_status::channel_code},
      {" code{u2} file{../x}[", -6, qvt_status::channel_syntax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Mode 2 has to outlast init, whether the section is read or fails.
    chan ch(2);
    std::istringstream is(c.text);
    EXPECT_EQ(ch.init(is, "dir/"), c.result);
    EXPECT_EQ(ch.status, c.status);
    EXPECT_EQ(ch.mode, 2);
  }
}

TEST(ChanInit, KnowsEveryEncodingNameByPosition) {
  for (int i = 0; i < 5; ++i) {
    chan ch(0);
    std::istringstream is(std::string(" code{") + chan::cod[i] + "}[");
    EXPECT_EQ(ch.init(is, ""), 0);
    EXPECT_EQ(ch.code, i);
    EXPECT_EQ(is.peek(), '[');  // left for the next section header
  }
}

TEST(ChanInit, StartsFromTheDefaultsEveryTime) {
  // The same object is read twice. The second section has a code only, so a field left over from
  // the first, such as scale 3 or channel 4, would show; file falls back to the bare directory.
  chan ch(0);
  std::istringstream first(
      " code{u2} name{a} scale{3} channel{4}"
      " file{a.4} comment*{c}[");
  ASSERT_EQ(ch.init(first, "d/"), 0);
  std::istringstream second(" code{f4}[");
  ASSERT_EQ(ch.init(second, "d/"), 0);
  EXPECT_EQ(ch.name, "");
  EXPECT_EQ(ch.scale, 1.0);
  EXPECT_EQ(ch.channel, -1);
  EXPECT_EQ(ch.comment, "");
  EXPECT_EQ(ch.file, "d/");
}

}  // namespace
