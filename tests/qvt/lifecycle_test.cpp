// The data set's life cycle: the state table, and the files each step
// leaves on disk.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifdef __unix__
#include <sys/stat.h>
#endif

#include "qvt/encoding.h"
#include "qvt/qvt.h"
#include "qvt/status.h"
#include "qvt/iqvt.h"
#include "tests/support/run.h"
#include "tests/support/slurp.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace st = qvt_status;

const double four[4] = {1, 2, 3, 4};

// The states a data set can be in before an event.
enum class state { closed, open, warned, failed };

// Brings q into s with channel 1 (f4) present when it is not closed.
void prepare(qvt& q, state s, const temp_dir& dir) {
  if (s == state::closed) return;
  ASSERT_TRUE(q.create(dir / "a"));
  ASSERT_NE(q.add(1, 3, 0), nullptr);
  if (s == state::warned) q.add(1, 3, 0);       // -23
  if (s == state::failed) q.rewrite(9, 1, four, 0);  // 2
}

struct event {
  const char* name;
  int (*run)(qvt&);  // the result, bools and pointers as 0 or 1
};

const event add2{"add(2)", [](qvt& q) { return int{q.add(2, 0, 0) != nullptr}; }};
const event add1{"add(1)", [](qvt& q) { return int{q.add(1, 0, 0) != nullptr}; }};
const event write1{"write(1)", [](qvt& q) { return q.write(1, 4, four); }};
const event write9{"write(9)", [](qvt& q) { return q.write(9, 4, four); }};
const std::uint32_t four_stored[4] = {0x3F800000, 0x40000000, 0x40400000,
                                      0x40800000};
const event stored1{"write_stored(1)",
                    [](qvt& q) { return q.write_stored(1, 4, four_stored); }};
const event stored9{"write_stored(9)",
                    [](qvt& q) { return q.write_stored(9, 4, four_stored); }};
const event rewrite1{"rewrite(1)", [](qvt& q) { return q.rewrite(1, 1, four, 2); }};
const event rewrite9{"rewrite(9)", [](qvt& q) { return q.rewrite(9, 1, four, 2); }};
const event remove1{"remove(1)", [](qvt& q) { return int{q.remove(1)}; }};
const event remove9{"remove(9)", [](qvt& q) { return int{q.remove(9)}; }};
const event close0{"close(0)", [](qvt& q) { return int{q.close(0)}; }};
const event close1{"close(1)", [](qvt& q) { return int{q.close(1)}; }};
const event close7{"close(7)", [](qvt& q) { return int{q.close(7)}; }};
const event clear{"clear_chans", [](qvt& q) { q.clear_chans(); return 0; }};
const event iclose{"iqvt::close", [](qvt& q) { q.iqvt::close(); return 0; }};

struct transition {
  state from;
  event ev;
  int result;
  int next;
  std::size_t chans_after;
};

const transition table[] = {
    // closed: nothing is done; closing again succeeds
    {state::closed, add2, 0, st::closed, 0},
    {state::closed, write1, st::closed, st::closed, 0},
    {state::closed, stored1, st::closed, st::closed, 0},
    {state::closed, rewrite1, st::closed, st::closed, 0},
    {state::closed, remove1, 0, st::closed, 0},
    {state::closed, close0, 1, st::closed, 0},
    {state::closed, close1, 1, st::closed, 0},
    // open with status 0
    {state::open, add2, 1, st::ok, 2},
    {state::open, add1, 0, st::duplicate_channel, 1},
    {state::open, write1, st::ok, st::ok, 1},
    {state::open, write9, st::no_channel, st::no_channel, 1},
    {state::open, stored1, st::ok, st::ok, 1},
    {state::open, stored9, st::no_channel, st::no_channel, 1},
    {state::open, rewrite1, st::ok, st::ok, 1},
    {state::open, rewrite9, st::no_channel, st::no_channel, 1},
    {state::open, remove1, 1, st::ok, 0},
    {state::open, remove9, 0, st::remove_missing, 1},
    {state::open, close0, 1, st::closed, 0},
    {state::open, close1, 0, st::compressed, 1},
    {state::open, close7, 0, st::unknown_magic, 1},
    {state::open, clear, 0, st::closed, 0},
    {state::open, iclose, 0, st::closed, 0},
    // a warning: work goes on, remove reports false while it lasts
    {state::warned, add2, 1, st::duplicate_channel, 2},
    {state::warned, write1, st::ok, st::ok, 1},
    {state::warned, remove1, 0, st::duplicate_channel, 0},
    {state::warned, close0, 1, st::closed, 0},
    {state::warned, close1, 0, st::compressed, 1},
    // stopped on an error: nothing is done until cleared
    {state::failed, add2, 0, st::no_channel, 1},
    {state::failed, write1, st::no_channel, st::no_channel, 1},
    {state::failed, stored1, st::no_channel, st::no_channel, 1},
    {state::failed, rewrite1, st::no_channel, st::no_channel, 1},
    {state::failed, remove1, 0, st::no_channel, 1},
    {state::failed, close0, 0, st::no_channel, 1},
    {state::failed, close1, 0, st::no_channel, 1},
    {state::failed, clear, 0, st::closed, 0},
    {state::failed, iclose, 0, st::closed, 0},
};

TEST(LifecycleTest, StateTable) {
  const char* names[] = {"closed", "open", "warned", "failed"};
  for (const transition& t : table) {
    SCOPED_TRACE(std::string(names[static_cast<int>(t.from)]) + " " + t.ev.name);
    temp_dir dir;
    qvt q;
    prepare(q, t.from, dir);
    EXPECT_EQ(t.ev.run(q), t.result);
    EXPECT_EQ(q.status, t.next);
    EXPECT_EQ(q.chans.size(), t.chans_after);
  }
}

TEST(LifecycleTest, EveryStatusHasWords) {
  const int codes[] = {-24, -23, -13, -8, 0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11,
                       14, 15, 16, 17, 18, 19, 20, 21, 22, 25};
  std::set<std::string> texts;
  for (int c : codes) {
    EXPECT_STRNE(status_text(c), "unknown status") << c;
    texts.insert(status_text(c));
  }
  EXPECT_EQ(texts.size(), std::size(codes));
  EXPECT_STREQ(status_text(8), "unknown status");
}

TEST(LifecycleTest, NewObjectAndDefaults) {
  qvt q;
  EXPECT_EQ(q.status, st::closed);
  EXPECT_TRUE(q.chans.empty());
  EXPECT_EQ(q.date.usec, -1);
  EXPECT_EQ(q.sampling.usec, 0);
  q.file = "keep";
  q.mode = 1;
  q.chans.push_back(std::make_unique<chan>("keep", 1, 0, 0, 1));
  q.init();
  EXPECT_EQ(q.status, st::defaults);
  EXPECT_EQ(q.version, 100);
  EXPECT_EQ(q.length, 0);
  EXPECT_EQ(q.date.usec, 63108720000000000);  // 01.01.2000 00:00:00
  EXPECT_EQ(q.sampling.usec, 1000000);
  EXPECT_EQ(q.file, "keep");
  EXPECT_EQ(q.mode, 1);
  EXPECT_EQ(q.chans.size(), 1u);
}

TEST(LifecycleTest, HeaderPathFromAnyCase) {
  struct row {
    const char* path;
    const char* base;
  };
  const row rows[] = {{"out/a.QVT", "out/a"}, {"out/a", "out/a"}, {".qvt", ".qvt"},
                      {"a.qvt", "a"},         {"a.QvT", "a"},     {"a.qvtx", "a.qvtx"}};
  iqvt h;
  for (const row& r : rows) {
    h.qvtfile(r.path);
    EXPECT_EQ(h.file, r.base) << r.path;
  }
}

TEST(LifecycleTest, FilesOfCreateWriteAndDestruction) {
  temp_dir dir;
  {
    qvt q;
    ASSERT_TRUE(q.create(dir / "a"));
    EXPECT_TRUE(fs::exists(dir / "a.qvt"));
    EXPECT_EQ(fs::file_size(dir / "a.qvt"), 0u);
    ASSERT_NE(q.add(3, 3, 0), nullptr);
    ASSERT_EQ(q.write(3, 4, four), 0);
    ASSERT_EQ(q.rewrite(3, 1, four, 6), 0);  // a gap of two, then 1.0
    ASSERT_EQ(q.write(3, 1, four + 3), 0);   // appends after index 6
    EXPECT_EQ(q.chans[0]->length, 8);
  }
  EXPECT_EQ(fs::file_size(dir / "a.3"), 32u);
  const std::string h = slurp(dir / "a.qvt");
  EXPECT_EQ(h.substr(0, 16), "#qvtTXT0\n[info]\n");
  EXPECT_NE(h.find(" channels{1}\n"), std::string::npos);
  EXPECT_NE(h.find(" length{8}\n channel{3}\n"), std::string::npos);

  qvt q;  // the path is the base path, even with the extension
  ASSERT_TRUE(q.create(dir / "b.qvt"));
  EXPECT_TRUE(fs::exists(dir / "b.qvt.qvt"));
  EXPECT_FALSE(q.create(dir / "no/such/dir/c"));
  EXPECT_EQ(q.status, st::create_failed);
}

// Values encoded by the caller and handed to write_stored give the bytes
// that write gives for the values themselves, in every encoding.
TEST(LifecycleTest, StoredValuesWriteTheBytesOfTheValues) {
  const double values[] = {-1.5, 0.0, 2.25, 1e6, 2e38, -7.0};
  constexpr int n = 6;
  for (int code = 0; code <= 3; ++code) {
    SCOPED_TRACE("code " + std::to_string(code));
    temp_dir dir;
    {
      qvt q;
      ASSERT_TRUE(q.create(dir / "a"));
      chan* by_value = q.add(1, code, 0);
      chan* by_stored = q.add(2, code, 0);
      ASSERT_NE(by_value, nullptr);
      ASSERT_NE(by_stored, nullptr);
      for (chan* c : {by_value, by_stored}) {
        c->base = 0.5;
        c->scale = 0.25;
      }
      std::uint32_t stored[n];
      for (int i = 0; i < n; ++i)
        stored[i] = qvt_enc::encode(code, values[i], 0.5, 0.25);
      ASSERT_EQ(q.write(1, n, values), 0);
      ASSERT_EQ(q.write_stored(2, 2, stored), 0);  // appends, like write
      ASSERT_EQ(q.write_stored(2, n - 2, stored + 2), 0);
      EXPECT_EQ(by_stored->length, n);
      ASSERT_TRUE(q.close(0));
    }
    EXPECT_EQ(fs::file_size(dir / "a.2"),
              static_cast<std::uintmax_t>(n * chan::lSize[code]));
    EXPECT_EQ(slurp(dir / "a.2"), slurp(dir / "a.1"));
  }
}

// The header is written over what the header file holds at the close:
// a longer text put there since create, or a file removed since, leaves
// exactly the header. So does a file put in its place since create, and
// a second name given to it since (which keeps what it held), whatever
// file create opened.
TEST(LifecycleTest, HeaderReplacesWhatTheFileHoldsAtTheClose) {
  temp_dir dir;
  std::string want;
  {
    qvt q;
    ASSERT_TRUE(q.create(dir / "a"));
    std::ostringstream os;
    q.wrs(os, 0);
    want = os.str();
    write_file(dir / "a.qvt", std::string(want.size() + 100, 'x'));
    ASSERT_TRUE(q.close(0));
  }
  EXPECT_EQ(slurp(dir / "a.qvt"), want);
  {
    qvt q;
    ASSERT_TRUE(q.create(dir / "b"));
    fs::remove(dir / "b.qvt");
    ASSERT_TRUE(q.close(0));
  }
  EXPECT_EQ(slurp(dir / "b.qvt").substr(0, 9), "#qvtTXT0\n");
  {
    qvt q;
    ASSERT_TRUE(q.create(dir / "c"));
    fs::rename(dir / "c.qvt", dir / "moved");
    write_file(dir / "c.qvt", "another file");
    fs::create_hard_link(dir / "moved", dir / "alias");
    ASSERT_TRUE(q.close(0));
  }
  EXPECT_EQ(slurp(dir / "c.qvt").substr(0, 9), "#qvtTXT0\n");
  EXPECT_EQ(fs::file_size(dir / "moved"), 0u);
  {
    qvt q;
    ASSERT_TRUE(q.create(dir / "d"));
    fs::create_hard_link(dir / "d.qvt", dir / "second");
    ASSERT_TRUE(q.close(0));
  }
  EXPECT_EQ(slurp(dir / "d.qvt").substr(0, 9), "#qvtTXT0\n");
  EXPECT_EQ(fs::hard_link_count(dir / "d.qvt"), 1u);
  EXPECT_EQ(fs::file_size(dir / "second"), 0u);
}

TEST(LifecycleTest, WarningsStillWriteTheHeader) {
  temp_dir dir;
  {
    qvt q;
    ASSERT_TRUE(q.create(dir / "a"));
    ASSERT_NE(q.add(1, 3, 0), nullptr);
    EXPECT_EQ(q.add(1, 3, 0), nullptr);
    EXPECT_EQ(q.status, st::duplicate_channel);
    EXPECT_EQ(q.write(1, 0, four), st::not_opened);  // n = 0, never opened
    EXPECT_EQ(q.status, st::not_opened);
  }
  EXPECT_NE(slurp(dir / "a.qvt").find(" channels{1}\n"), std::string::npos);
}

TEST(LifecycleTest, ErrorsAndAbandonLeaveTheHeaderEmpty) {
  temp_dir dir;
  {
    qvt q;
    ASSERT_TRUE(q.create(dir / "a"));
    q.add(1, 3, 0);
    EXPECT_EQ(q.write(1, 4, four), 0);
    EXPECT_EQ(q.rewrite(2, 1, four, 0), st::no_channel);
    EXPECT_EQ(q.write(1, 4, four), st::no_channel);  // refuses
  }
  EXPECT_EQ(fs::file_size(dir / "a.qvt"), 0u);
  EXPECT_EQ(fs::file_size(dir / "a.1"), 16u);  // data kept as written
  {
    qvt q;
    ASSERT_TRUE(q.create(dir / "b"));
    q.add(1, 3, 0);
    EXPECT_FALSE(q.close(1));
    EXPECT_EQ(q.status, st::compressed);
    EXPECT_FALSE(q.close(0));
    EXPECT_EQ(q.chans.size(), 1u);
  }
  EXPECT_EQ(fs::file_size(dir / "b.qvt"), 0u);
}

TEST(LifecycleTest, RemoveKeepsTheFileAndDropsTheSection) {
  temp_dir dir;
  qvt q;
  ASSERT_TRUE(q.create(dir / "a"));
  for (int k = 1; k <= 3; ++k) {
    q.add(k, 0, 0);
    ASSERT_EQ(q.write(k, 1, four), 0);
  }
  EXPECT_TRUE(q.remove(2));
  ASSERT_EQ(q.chans.size(), 2u);
  EXPECT_EQ(q.chans[0]->channel, 1);  // order kept
  EXPECT_EQ(q.chans[1]->channel, 3);
  EXPECT_EQ(fs::file_size(dir / "a.2"), 2u);  // closed, written out, kept
  ASSERT_TRUE(q.close(0));
  const std::string h = slurp(dir / "a.qvt");
  EXPECT_NE(h.find(" channels{2}\n"), std::string::npos);
  EXPECT_EQ(h.find(" channel{2}\n"), std::string::npos);
}

TEST(LifecycleTest, CreateFromTemplate) {
  temp_dir dir;
  qvt tmpl;
  ASSERT_TRUE(tmpl.create(dir / "t"));
  tmpl.length = 500;
  tmpl.site = "S";
  chan* c = tmpl.add(4, 1, 30);
  c->name = "Ex";
  c->scale = 0.5;
  ASSERT_EQ(tmpl.write(4, 2, four), 0);
  tmpl.add(2, 3, 0);

  qvt q;
  ASSERT_TRUE(q.create(dir / "n", tmpl, true));
  EXPECT_EQ(q.status, st::ok);
  EXPECT_EQ(q.mode, 2);
  EXPECT_EQ(q.length, 500);
  EXPECT_EQ(q.site, "S");
  EXPECT_FALSE(fs::exists(dir / "n.qvt"));  // nothing before the close
  ASSERT_EQ(q.chans.size(), 2u);
  const chan& k = *q.chans[0];
  EXPECT_EQ(k.channel, 4);
  EXPECT_EQ(k.code, 1);
  EXPECT_EQ(k.name, "Ex");
  EXPECT_EQ(k.scale, 0.5);
  EXPECT_EQ(k.offset, 0);
  EXPECT_EQ(k.length, 0);
  EXPECT_EQ(k.status, st::not_opened);
  EXPECT_EQ(k.file, dir / "n.4");
  EXPECT_EQ(q.chans[1]->channel, 2);

  // A second create writes the open data set's header first.
  ASSERT_TRUE(q.create(dir / "m", tmpl, false));
  EXPECT_TRUE(q.chans.empty());
  EXPECT_NE(slurp(dir / "n.qvt").find(" channels{2}\n"), std::string::npos);

  // A template in error, or an object whose close fails, gives 16.
  qvt bad;
  bad.status = st::stream_failed;
  EXPECT_FALSE(q.create(dir / "x", bad, true));
  EXPECT_EQ(q.status, st::create_failed);
  qvt abandoned;
  ASSERT_TRUE(abandoned.create(dir / "y"));
  abandoned.close(1);
  EXPECT_FALSE(abandoned.create(dir / "z", tmpl, true));
  EXPECT_EQ(abandoned.status, st::create_failed);
}

TEST(LifecycleTest, CreateAfterAnErrorDiscardsWithoutHeader) {
  temp_dir dir;
  qvt q;
  ASSERT_TRUE(q.create(dir / "a"));
  q.add(1, 3, 0);
  q.write(5, 1, four);  // 2
  ASSERT_TRUE(q.create(dir / "b"));
  EXPECT_TRUE(q.chans.empty());
  EXPECT_EQ(fs::file_size(dir / "a.qvt"), 0u);
}

TEST(LifecycleTest, WriteStopsAtTheByteRange) {
  temp_dir dir;
  qvt q;
  ASSERT_TRUE(q.create(dir / "a"));
  chan* c = q.add(1, 3, 0);
  c->length = 536870911;  // 2^31 - 4 bytes stored
  EXPECT_EQ(q.write(1, 2, four), st::stream_failed);
  EXPECT_EQ(c->length, 536870911);
  c->stream.close();
  EXPECT_EQ(fs::file_size(dir / "a.1"), 0u);
}

TEST(LifecycleTest, CloseReportsAHeaderThatCannotBeOpened) {
  temp_dir dir;
  qvt q;
  ASSERT_TRUE(q.create(dir / "a"));
  q.add(1, 3, 0);
  ASSERT_EQ(q.write(1, 4, four), 0);
  fs::remove(dir / "a.qvt");
  fs::create_directory(dir / "a.qvt");
  EXPECT_FALSE(q.close(0));
  EXPECT_EQ(q.status, st::header_write);
  EXPECT_EQ(q.chans.size(), 1u);  // the channels stay
}

// A disk that takes no more bytes: a file size limit makes every write
// past it fail (EFBIG, the signal ignored). The failure shows only when
// buffers are written out, and close(0) must report it.
class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef MTCONV_TEST_RUN_POSIX
    GTEST_SKIP() << "needs a POSIX file size limit";
#else
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
#endif
  }
  void TearDown() override {
#ifdef MTCONV_TEST_RUN_POSIX
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_signal_);
#endif
  }
  // Files grow to `bytes` at most from now on.
  void limit(rlim_t bytes) {
    rlimit r = old_;
    r.rlim_cur = bytes;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &r), 0);
  }
  temp_dir dir;
#ifdef MTCONV_TEST_RUN_POSIX
  rlimit old_{};
  void (*old_signal_)(int) = SIG_DFL;
#endif
};

TEST_F(FullDiskTest, HeaderOnAFullDisk) {
  qvt q;
  ASSERT_TRUE(q.create(dir / "a"));
  q.add(1, 3, 0);
  ASSERT_EQ(q.write(1, 4, four), 0);
  limit(16);  // the channel's 16 bytes fit, the header does not
  EXPECT_FALSE(q.close(0));
  EXPECT_EQ(q.status, st::header_write);
  EXPECT_FALSE(q.close(0));  // stays in error
  EXPECT_EQ(fs::file_size(dir / "a.qvt"), 0u);  // never looks finished
  EXPECT_EQ(fs::file_size(dir / "a.1"), 16u);
}

TEST_F(FullDiskTest, ChannelOnAFullDisk) {
  qvt q;
  ASSERT_TRUE(q.create(dir / "a"));
  q.add(1, 3, 0);
  q.add(2, 3, 0);
  ASSERT_EQ(q.write(1, 4, four), 0);  // buffered, the disk not reached
  ASSERT_EQ(q.write(2, 1, four), 0);
  limit(8);
  EXPECT_FALSE(q.close(0));
  EXPECT_EQ(q.status, st::stream_failed);
  EXPECT_EQ(q.chans[0]->status, st::stream_failed);
  EXPECT_EQ(q.chans[1]->status, st::ok);
  EXPECT_EQ(fs::file_size(dir / "a.qvt"), 0u);  // never looks finished
}

// A link planted at a path of the data set, to a file outside it, is
// replaced by a file of the data set's own; what it pointed to is never
// touched. So is a second name of a file (a hard link). A regular file of
// one name is written over in place.
TEST(Links, APlantedLinkIsReplacedNotFollowed) {
  temp_dir dir;
  const fs::path victim = dir / "victim", other = dir / "other";
  write_file(victim, "keep me");
  write_file(other, "mine too");
  const std::string base = dir / "a";
  for (const bool before_create : {true, false}) {
    SCOPED_TRACE(before_create ? "planted before create" : "planted after");
    for (const char* p : {"a.qvt", "a.1", "a.2", "a.3"}) fs::remove(dir / p);
    const auto plant = [&] {
      fs::remove(dir / "a.qvt");
      fs::create_symlink(victim, dir / "a.qvt");
      fs::create_symlink(victim, dir / "a.1");
      fs::create_hard_link(other, dir / "a.2");
      write_file(dir / "a.3", "an old channel file, longer than the new");
    };
    if (before_create) plant();
    qvt q;
    ASSERT_TRUE(q.create(base));
    if (!before_create) plant();
    for (int k = 1; k <= 3; ++k) {
      q.add(k, 3, 0);
      ASSERT_EQ(q.write(k, 4, four), 0);
    }
    ASSERT_TRUE(q.close(0));
    EXPECT_EQ(slurp(victim), "keep me");
    EXPECT_EQ(slurp(other), "mine too");
    for (const char* p : {"a.qvt", "a.1", "a.2", "a.3"}) {
      EXPECT_FALSE(fs::is_symlink(dir / p)) << p;
      EXPECT_EQ(fs::hard_link_count(dir / p), 1u) << p;
    }
    iqvt back;
    ASSERT_TRUE(back.open(base)) << back.status;
    ASSERT_EQ(back.chans.size(), 3u);
    for (const auto& c : back.chans) {
      EXPECT_EQ(c->length, 4);
      EXPECT_EQ(fs::file_size(c->file), 16u);
    }
  }
}

// The speed work relies on an existing channel file being written over,
// not made anew: the same file (inode) stays.
TEST(Links, ARegularFileIsWrittenOverInPlace) {
#ifndef MTCONV_TEST_RUN_POSIX
  GTEST_SKIP() << "needs POSIX inode numbers";
#else
  temp_dir dir;
  const std::string base = dir / "a";
  for (int round = 0; round < 2; ++round) {
    qvt q;
    ASSERT_TRUE(q.create(base));
    q.add(1, 3, 0);
    ASSERT_EQ(q.write(1, 4, four), 0);
    ASSERT_TRUE(q.close(0));
  }
  const auto inode = [](const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
  };
  const auto header = inode(dir / "a.qvt"), channel = inode(dir / "a.1");
  qvt q;
  ASSERT_TRUE(q.create(base));
  q.add(1, 3, 0);
  ASSERT_EQ(q.write(1, 2, four), 0);
  ASSERT_TRUE(q.close(0));
  EXPECT_EQ(inode(dir / "a.qvt"), header);
  EXPECT_EQ(inode(dir / "a.1"), channel);
  EXPECT_EQ(fs::file_size(dir / "a.1"), 8u);  // the old tail is cut
#endif
}

}  // namespace
