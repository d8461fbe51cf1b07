// The output side failing under the program: an output directory that
// cannot take a data set, and a disk that fills while the channels or the
// header are written. Each run must say so, end with status 1, print no
// "Done!", and leave at most a data set whose header is empty; running
// again once the cause is gone converts the file afresh.
#include "fixture.h"

#include <sys/stat.h>
#include <unistd.h>

namespace faults {
namespace {

using OutputDirectory = Faults;

TEST_F(OutputDirectory, ThatCannotTakeADataSetStopsTheRunAtCreate) {
  write_file(root_ / "in" / "201905051200.TXT", records(2));
  struct row {
    const char* what;
    fs::path dir;         // given as the output directory
    bool read_only_bind;  // made read-only in the child's own mount table
  };
  fs::create_directories(root_ / "ro");
  const row rows[] = {
      {"missing, two levels deep", root_ / "gone" / "deeper", false},
      {"a regular file", root_ / "file", false},
      {"a link to nothing", root_ / "dangling", false},
      {"a read-only mount", root_ / "ro", true},
  };
  write_file(root_ / "file", "not a directory\n");
  fs::create_symlink(root_ / "nowhere", root_ / "dangling");

  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    child_options o;
    if (c.read_only_bind) {
      if (!can_bind_read_only()) {
        // Permissions do not bind root, so nothing else makes a directory
        // unwritable for it.
        if (::geteuid() == 0) {
          std::printf("skipped row \"%s\": no mount namespace here\n", c.what);
          continue;
        }
        fs::permissions(c.dir, fs::perms::owner_read | fs::perms::owner_exec);
      } else {
        o.read_only_bind = c.dir.string();
      }
    }
    const std::string dir = c.dir.string() + "/";
    const child_result r = run(o, dir);
    ASSERT_TRUE(r.set_up) << r.why;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, reading("201905051200.TXT") +
                         "Sampling: 1s\nNumber of samples: 2\n");
    EXPECT_EQ(r.err, range(0, 1) + "QVT create error : " + dir +
                         "S01_201905051200\n");
    // Nothing was made in its place.
    EXPECT_FALSE(fs::exists(root_ / "gone"));
    EXPECT_EQ(slurp(root_ / "file"), "not a directory\n");
    EXPECT_TRUE(fs::is_symlink(root_ / "dangling"));
    EXPECT_FALSE(fs::exists(root_ / "nowhere"));
    EXPECT_TRUE(fs::is_empty(root_ / "ro"));
  }
}

// The disk fills: a file size limit in the child makes every write past
// it fail with EFBIG. The limit holds for each file on its own, so where
// it falls between the sizes of the channel files and of the header picks
// the write that fails. Channel data goes through a 64 KiB write-back
// window: a fill larger than two windows fails inside the fill, a smaller
// one only when the close writes it out.
struct full_disk_case {
  const char* what;
  int last;             // the second records are written for: 0 and last
  std::uint64_t limit;  // bytes any one file may hold
  const char* message;  // after the range lines; the base name follows
                        // a message that ends in ": "
};

void PrintTo(const full_disk_case& c, std::ostream* os) { *os << c.what; }

class FullDisk : public Faults,
                 public ::testing::WithParamInterface<full_disk_case> {};

TEST_P(FullDisk, FailsWithAnEmptyHeaderAndConvertsAfreshOnceThereIsRoom) {
  const full_disk_case& c = GetParam();
  write_file(root_ / "in" / "201905051200.TXT", record(0) + "\n" + record(c.last));
  const int n = c.last + 1;
  const std::string base = out() + "S01_201905051200";
  const fs::path header = base + ".qvt";

  child_options o;
  o.file_size_limit = c.limit;
  const child_result r = run(o, out(), "1");
  ASSERT_TRUE(r.set_up) << r.why;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, reading("201905051200.TXT") + output(n, base));
  const std::string m = c.message;
  EXPECT_EQ(r.err, range(0, c.last) + m + (m.ends_with(": ") ? base + "\n" : ""));
  // The data set is there, unfinished: its header is the empty file that
  // create made, which no reader takes for a data set.
  ASSERT_TRUE(fs::exists(header));
  EXPECT_EQ(fs::file_size(header), 0u) << slurp(header);
  EXPECT_FALSE(open_set(header).opened);

  const child_result again = run({}, out(), "1");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, reading("201905051200.TXT") + output(n, base) + "Done!\n");
  const read_back set = open_set(header);
  EXPECT_TRUE(set.opened);
  EXPECT_EQ(set.status, 0);
  EXPECT_EQ(set.length, n);
  EXPECT_EQ(set.channels, 5u);
  for (int k = 1; k <= 5; ++k)
    EXPECT_EQ(fs::file_size(base + "." + std::to_string(k)),
              static_cast<std::uintmax_t>(n) * 4)
        << "channel " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FullDisk,
    ::testing::Values(
        // 160,004 bytes per channel: the second window fails in the fill.
        full_disk_case{"DuringTheChannelFill", 40000, 100000,
                       "Data writing error\n"},
        // 40,004 bytes: the fill stays buffered and fails at the close,
        // before the header is touched.
        full_disk_case{"WhenTheCloseWritesTheChannels", 10000, 20000,
                       "QVT close error : "},
        // 8 bytes per channel fit; the header of five channels does not.
        // The part of the header that fitted is cut back to empty.
        full_disk_case{"DuringTheHeader", 1, 600, "QVT close error : "}),
    [](const auto& p) { return std::string(p.param.what); });

}  // namespace
}  // namespace faults

namespace faults {
namespace {

// A file large enough to be written as it is read (each line padded with
// blanks to a kilobyte) fails as any other when the disk fills under
// its parts: the same texts, and a data set whose header is empty.
TEST_F(Faults, FullDiskUnderAStreamedFile) {
  constexpr int n = 40000;  // 40 MB of lines, 160,000 bytes a channel
  {
    std::string text;
    for (int s = 0; s < n; ++s) {
      std::string line = record(s);
      line.resize(1023, ' ');
      text += line + "\n";
    }
    write_file(root_ / "in" / "201905051200.TXT", text);
  }
  const std::string base = out() + "S01_201905051200";
  const fs::path header = base + ".qvt";
  child_options o;
  o.file_size_limit = 100000;
  const child_result r = run(o, out(), "1");
  ASSERT_TRUE(r.set_up) << r.why;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, reading("201905051200.TXT") + output(n, base));
  EXPECT_EQ(r.err, range(0, n - 1) + "Data writing error\n");
  ASSERT_TRUE(fs::exists(header));
  EXPECT_EQ(fs::file_size(header), 0u) << slurp(header);

  const child_result again = run({}, out(), "1");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, reading("201905051200.TXT") + output(n, base) + "Done!\n");
  const read_back set = open_set(header);
  EXPECT_TRUE(set.opened);
  EXPECT_EQ(set.length, n);
  for (int k = 1; k <= 5; ++k)
    EXPECT_EQ(fs::file_size(base + "." + std::to_string(k)),
              static_cast<std::uintmax_t>(n) * 4)
        << "channel " << k;
}

}  // namespace
}  // namespace faults
