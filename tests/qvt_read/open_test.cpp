// Opening data sets on disk: iqvt::open (read-only), qvt::open (update)
// and qvt::create from a template header.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "qvt/iqvt.h"
#include "qvt/qvt.h"
#include "qvt/status.h"
#include "tests/support/slurp.h"
#include "tests/support/temp_dir.h"
#include "tests/support/worked_example.h"

namespace {

namespace fs = std::filesystem;

// Checks how a data set's header is opened for reading and for update, and how a new data set is
// created from a template. Before each test the fixture writes the worked example header, and no
// data files, into a fresh directory. The tests open that header by its base path or overwrite it
// with altered bytes, then look at the status, the mode and the channels that were read. Several
// also close the data set and read the header back from disk, since close is what writes it.
class OpenTest : public ::testing::Test {
 protected:
  temp_dir dir;
  std::string base = dir / "stn_a_run1";

  void SetUp() override { write_file(base + ".qvt", worked_example); }
};

TEST_F(OpenTest, ReadOnlyOpenReadsTheHeaderWithTheExtensionInAnyCase) {
  // The file on disk ends in lower-case .qvt, so the third spelling works on a case-sensitive
  // system only if the extension is stripped and the header's own one put back.
  for (const std::string& path : {base, base + ".qvt", base + ".QVT"}) {
    SCOPED_TRACE(path);
    iqvt h;
    ASSERT_TRUE(h.open(path));
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.file, base);
    EXPECT_EQ(h.mode, 0);
    ASSERT_EQ(h.chans.size(), 2u);
    EXPECT_EQ(h.chans[1]->file, base + ".2");
    EXPECT_EQ(h.chans[1]->mode, 0);
    // No data file exists at this point, so opening the header must succeed without touching them;
    // a channel's own status tells that its file is still unopened.
    EXPECT_EQ(h.chans[1]->status, qvt_status::not_opened);
    EXPECT_EQ(h.comment, "test run {a} with two\nlines");
  }
}

TEST_F(OpenTest, UpdateOpenGivesTheChannelsReadWriteMode) {
  qvt q;
  ASSERT_TRUE(q.open(base + ".qvt"));
  // The modes these tests see are 0 after a read-only open, 1 after an update open and 2 after
  // create, and the channels carry the same value as their data set.
  EXPECT_EQ(q.mode, 1);
  for (const auto& c : q.chans) EXPECT_EQ(c->mode, 1);
  q.close(6);  // leave the header as it is
}

TEST_F(OpenTest, RefusesHeadersByTheirMagic) {
  struct {
    std::string bytes;
    int read_only;
    int update;
  } const cases[] = {
      {"#qvtBZ20" + worked_example_body, qvt_status::compressed,
       qvt_status::compressed_update},
      {"#qvtTXT1" + worked_example_body, qvt_status::unknown_magic,
       qvt_status::unknown_magic},
      {"#QVTTXT0" + worked_example_body, qvt_status::unknown_magic,
       qvt_status::unknown_magic},
      {"#qvtTXT", qvt_status::header_magic, qvt_status::header_magic},
      {"", qvt_status::header_magic, qvt_status::header_magic},
      // The magic is exactly 8 bytes: the rest of its line is header text.
      {"#qvtTXT0 x" + worked_example_body, qvt_status::header_syntax,
       qvt_status::header_syntax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 10));
    write_file(base + ".qvt", c.bytes);
    iqvt h;
    EXPECT_FALSE(h.open(base));
    EXPECT_EQ(h.status, c.read_only);
    qvt q;
    EXPECT_FALSE(q.open(base));
    EXPECT_EQ(q.status, c.update);
  }
}

// The end line must come within the first iqvt::header_limit bytes, as
// the Python reader has it; nothing behind it is read, however long the
// file runs on.
TEST_F(OpenTest, TheEndLineMustComeWithinTheHeaderLimit) {
  constexpr std::int64_t limit = iqvt::header_limit;
  // The cut below takes off exactly three bytes, so the example has to end in the bare end line.
  ASSERT_EQ(worked_example.substr(worked_example.size() - 3), "[]\n");
  const std::string body = worked_example.substr(0, worked_example.size() - 3);
  struct {
    std::int64_t end_at;  // bytes up to and with the end line's ]
    std::int64_t behind;  // bytes after it
    int status;
  } const cases[] = {
      {limit - 1, 0, qvt_status::ok},
      {limit, 0, qvt_status::ok},
      {limit + 1, 0, qvt_status::header_too_large},
      {limit + 1, 1, qvt_status::header_too_large},
      {std::int64_t(worked_example.size()) - 1, limit, qvt_status::ok},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.end_at) + " + " + std::to_string(c.behind));
    std::string text = body;
    // Spaces pad the text to end_at - 2 bytes and the two brackets bring it to end_at. In the last
    // case end_at - 2 equals the body's size, so nothing is padded; a smaller end_at would wrap
    // around in the unsigned subtraction.
    text.append(static_cast<std::size_t>(c.end_at - 2) - body.size(), ' ');
    text += "[]";
    text.append(static_cast<std::size_t>(c.behind), 'x');
    write_file(base + ".qvt", text);
    iqvt h;
    EXPECT_EQ(h.open(base), c.status == qvt_status::ok);
    EXPECT_EQ(h.status, c.status);
    if (c.status == qvt_status::ok) {
      EXPECT_EQ(h.chans.size(), 2u);
    }
    qvt q;
    EXPECT_EQ(q.open(base), c.status == qvt_status::ok);
    EXPECT_EQ(q.status, c.status);
    if (c.status == qvt_status::ok) q.close(6);  // leave the header as it is
  }
}

TEST_F(OpenTest, MissingHeaderGivesThree) {
  iqvt h;
  EXPECT_FALSE(h.open(dir / "none"));
  EXPECT_EQ(h.status, qvt_status::header_open);
  qvt q;
  EXPECT_FALSE(q.open(dir / "none.qvt"));
  EXPECT_EQ(q.status, qvt_status::header_open);
}

TEST_F(OpenTest, ReadsCrLfHeadersFromDisk) {
  std::string crlf;
  for (char c : worked_example) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  write_file(base + ".qvt", crlf);
  iqvt h;
  ASSERT_TRUE(h.open(base));
  // The comment is kept verbatim, so its inner line break comes back as the two bytes on disk.
  EXPECT_EQ(h.comment, "test run {a} with two\r\nlines");
  EXPECT_EQ(h.chans.size(), 2u);
}

TEST_F(OpenTest, OpeningAgainReplacesWhatTheObjectHeld) {
  const std::string other = dir / "b";
  write_file(other + ".qvt", "#qvtTXT0[i]file{b}[c]code{u2}channel{9}[]");
  iqvt h;
  ASSERT_TRUE(h.open(base));
  ASSERT_TRUE(h.open(other));
  ASSERT_EQ(h.chans.size(), 1u);
  EXPECT_EQ(h.chans[0]->channel, 9);

  // After a header that failed half way, with channels already read.
  write_file(other + ".qvt", "#qvtTXT0[i]file{b}[c]code{u2}[c]code{x}[]");
  // The first channel parses and the second fails on its code, so the object is left part way
  // through a header. The next open must still give two channels, with nothing carried over.
  EXPECT_FALSE(h.open(other));
  EXPECT_EQ(h.status, qvt_status::header_syntax);
  ASSERT_TRUE(h.open(base));
  EXPECT_EQ(h.chans.size(), 2u);
}

TEST_F(OpenTest, AnUpdatedDataSetWritesTheSameHeaderBack) {
  {
    // The inner scope ends the object before the file is compared byte for byte.
    qvt q;
    ASSERT_TRUE(q.open(base));
    ASSERT_TRUE(q.close(0));
  }
  EXPECT_EQ(slurp(base + ".qvt"), worked_example);
}

TEST_F(OpenTest, UpdateOpenCreatesAMissingDataFileOnFirstWrite) {
  const std::string b = dir / "s";
  write_file(b + ".qvt", "#qvtTXT0[i]file{s}[c]channel{1}code{u2}file{s.1}[]");
  qvt q;
  ASSERT_TRUE(q.open(b));
  ASSERT_FALSE(fs::exists(b + ".1"));
  const double v[2] = {0.0, 1.0};
  EXPECT_EQ(q.write(1, 2, v), 0);
  ASSERT_TRUE(q.close(0));
  // Two values in the u2 encoding take two bytes each, hence four.
  EXPECT_EQ(fs::file_size(b + ".1"), 4u);
}

TEST_F(OpenTest, CreateFromATemplateHeaderCopiesValuesAndEmptyChannels) {
  const std::string fresh = dir / "fresh";
  qvt q;
  ASSERT_TRUE(q.create(fresh, base + ".qvt", true));
  EXPECT_EQ(q.status, 0);
  EXPECT_EQ(q.mode, 2);
  EXPECT_EQ(q.file, fresh);
  // The template's length is copied as it stands and holds only until close: the header read back
  // below gives 0, because the new channels have no samples.
  EXPECT_EQ(q.length, 86400);
  EXPECT_EQ(q.site, "stn_a");
  ASSERT_EQ(q.chans.size(), 2u);
  const chan& ex = *q.chans[1];
  EXPECT_EQ(ex.channel, 2);
  EXPECT_EQ(ex.code, 1);
  EXPECT_EQ(ex.unit, "mV/km");
  EXPECT_EQ(ex.offset, 0);
  EXPECT_EQ(ex.length, 0);
  // The channel's file is named from the new base and the channel number, not taken over from the
  // template.
  EXPECT_EQ(ex.file, fresh + ".2");
  EXPECT_EQ(ex.mode, 2);
  ASSERT_TRUE(q.close(0));

  iqvt back;
  ASSERT_TRUE(back.open(fresh));
  EXPECT_EQ(back.chans.size(), 2u);
  EXPECT_EQ(back.length, 0);  // recomputed from the empty channels

  qvt bare;
  // The last argument decides whether the channels are copied: true gave two above, false gives
  // none. The template may be named with or without its extension.
  ASSERT_TRUE(bare.create(dir / "bare", base, false));
  EXPECT_TRUE(bare.chans.empty());
  bare.close(6);
}

TEST_F(OpenTest, CreateFromATemplateThatCannotBeReadFailsWithSixteen) {
  // The header is well formed, but its file entry names another data set than the path it lies
  // under.
  write_file(dir / "wrong.qvt", "#qvtTXT0[i]file{other}[]");  // 19
  for (const std::string& tmpl : {dir / "missing", dir / "wrong"}) {
    SCOPED_TRACE(tmpl);
    qvt q;
    EXPECT_FALSE(q.create(dir / "new", tmpl, true));
    // Whatever kept the template from being read, the caller sees this one status.
    EXPECT_EQ(q.status, qvt_status::create_failed);
    EXPECT_TRUE(q.chans.empty());
  }
  EXPECT_FALSE(fs::exists(dir / "new.qvt"));
}

TEST_F(OpenTest, CreateFromAMissingTemplateStillFinishesTheDataSetHeld) {
  const std::string old = dir / "old";
  qvt q;
  ASSERT_TRUE(q.create(old));
  ASSERT_NE(q.add(1, 3, 0), nullptr);
  // The object still holds the unclosed data set old, so create has to finish that one even though
  // the template then fails.
  EXPECT_FALSE(q.create(dir / "new", dir / "missing", true));
  EXPECT_EQ(q.status, qvt_status::create_failed);
  EXPECT_TRUE(q.chans.empty());

  iqvt back;
  ASSERT_TRUE(back.open(old));  // its header was written, not lost
  EXPECT_EQ(back.chans.size(), 1u);
}

}  // namespace
