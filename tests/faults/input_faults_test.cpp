// The input side failing under the program: a file that changes between
// the listing and the read, a last record cut by a power loss, a file
// that is one enormous line, and names that are devices or pipes. None
// may hang the run, crash it, or let it report success for a failure.
#include "fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>

namespace faults {
namespace {

// Three files, converted in this order; the middle one changes at the
// moment the program opens it, after the listing has taken it.
const char* const first = "201905051200.TXT";
const char* const middle = "201905051300.TXT";
const char* const last = "201905051400.TXT";

struct swap_case {
  const char* what;
  // Puts something else at the middle file's path.
  void (*swap)(const fs::path& file, std::optional<int>& held_fd);
};

void PrintTo(const swap_case& c, std::ostream* os) { *os << c.what; }

class ChangesBetweenListingAndRead
    : public Faults,
      public ::testing::WithParamInterface<swap_case> {};

TEST_P(ChangesBetweenListingAndRead, StopsTheRunAtThatFile) {
  const swap_case& c = GetParam();
  if (!can_trace())
    GTEST_SKIP() << "cannot trace child processes here, so there is no "
                    "moment between the listing and the read to act in";
  for (const char* name : {first, middle, last})
    write_file(root_ / "in" / name, records(2));

  const fs::path target = root_ / "in" / middle;
  std::optional<int> held;
  int swaps = 0;
  child_options o;
  o.timeout_seconds = 10;
  o.rss_limit_kb = 1u << 20;
  o.on_open = [&](const std::string& path) {
    if (path == target.string() && swaps++ == 0) c.swap(target, held);
  };
  const child_result r = run(o);
  if (held) ::close(*held);
  ASSERT_TRUE(r.set_up) << r.why;
  EXPECT_EQ(swaps, 1) << "the middle file was not opened once";
  EXPECT_FALSE(r.timed_out) << "still reading after 10 s";
  EXPECT_FALSE(r.too_big) << "grew past 1 GiB";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, reading(first) + output(2, out() + "S01_201905051200") +
                       "Done!\n0% ..........\nReading: " + in() + middle +
                       "\n");
  EXPECT_EQ(r.err, range(0, 1) + "\n  Error opening LEMI-424 txt file \n");
  // The file before it is complete, nothing was made for it or after it.
  EXPECT_TRUE(open_set(root_ / "out" / "S01_201905051200.qvt").opened);
  EXPECT_FALSE(fs::exists(root_ / "out" / "S01_201905051300.qvt"));
  EXPECT_FALSE(fs::exists(root_ / "out" / "S01_201905051400.qvt"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ChangesBetweenListingAndRead,
    ::testing::Values(
        swap_case{"Removed",
                  [](const fs::path& f, std::optional<int>&) { fs::remove(f); }},
        swap_case{"ReplacedByADirectory",
                  [](const fs::path& f, std::optional<int>&) {
                    fs::remove(f);
                    fs::create_directory(f);
                  }},
        // The test holds both ends, so the open succeeds and a read
        // waits for data that never comes.
        swap_case{"ReplacedByAFifo",
                  [](const fs::path& f, std::optional<int>& held) {
                    fs::remove(f);
                    ::mkfifo(f.c_str(), 0600);
                    held = ::open(f.c_str(), O_RDWR | O_NONBLOCK);
                  }},
        swap_case{"ReplacedByALinkToDevZero",
                  [](const fs::path& f, std::optional<int>&) {
                    fs::remove(f);
                    fs::create_symlink("/dev/zero", f);
                  }}),
    [](const auto& p) { return std::string(p.param.what); });

using Input = Faults;

// A logger that loses power leaves its last line cut anywhere, often
// followed by the zeros of a file system that had the space allocated.
// A cut record is not a record: the data set ends at the one before.
TEST_F(Input, LastLineCutByAPowerLoss) {
  const std::string whole = record(3);
  struct row {
    const char* what;
    std::string tail;  // after records 0 .. 2, each ended by a line feed
    int records;       // taken from the file
  };
  const std::string zeros(4096, '\0');
  const row rows[] = {
      {"in the time fields", whole.substr(0, 15), 3},
      {"in a value field", whole.substr(0, 40), 3},
      {"before the last field", whole.substr(0, whole.rfind(' ')), 3},
      {"whole, without its line feed", whole, 4},
      {"cut, then zeros", whole.substr(0, 40) + zeros, 3},
      {"whole, then zeros", whole + "\n" + zeros, 4},
      {"cut, in a file with CR-LF line ends", whole.substr(0, 40) + "\r", 3},
  };
  const std::string base = out() + "S01_201905051200";
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ / "out");
    fs::create_directories(root_ / "out");
    write_file(root_ / "in" / first, records(3) + c.tail);
    const child_result r = run();
    ASSERT_TRUE(r.set_up) << r.why;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, reading(first) + output(c.records, base) + "Done!\n");
    EXPECT_EQ(r.err, range(0, c.records - 1));
    const read_back set = open_set(base + ".qvt");
    EXPECT_TRUE(set.opened);
    EXPECT_EQ(set.length, c.records);
    EXPECT_EQ(fs::file_size(base + ".1"),
              static_cast<std::uintmax_t>(c.records) * 4);
  }
}

// 256 MiB without a line feed, as from a logger writing CR-less blanks or
// a file that is not a LEMI-424 file at all: one line of millions of
// fields, so no record. It must be read in bounded memory and end.
TEST_F(Input, OneLineOf256MiB) {
  constexpr std::size_t size = std::size_t{256} << 20;
  {
    std::string chunk;
    while (chunk.size() < (std::size_t{1} << 20)) chunk += record(0) + " ";
    chunk.resize(std::size_t{1} << 20);
    chunk.back() = ' ';
    std::ofstream os(root_ / "in" / first, std::ios::binary);
    for (std::size_t done = 0; done < size; done += chunk.size())
      os.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    ASSERT_TRUE(os.good());
  }
  child_options o;
  o.timeout_seconds = 60;
  o.rss_limit_kb = 8 * (size >> 10);
  const child_result r = run(o);
  ASSERT_TRUE(r.set_up) << r.why;
  EXPECT_FALSE(r.timed_out);
  EXPECT_FALSE(r.too_big);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, reading(first));
  EXPECT_EQ(r.err, "No valid records!\n");
  EXPECT_TRUE(fs::is_empty(root_ / "out"));
  RecordProperty("peak_resident_kib", std::to_string(r.max_rss_kb));
  EXPECT_LE(r.max_rss_kb, 4 * (size >> 10)) << "peak resident KiB";
}

// Names that are not regular files are left out when the directory is
// listed, whatever their name, so a device or a pipe is never read.
TEST_F(Input, DevicesAndPipesAreNotListed) {
  const fs::path in = root_ / "in";
  fs::create_symlink("/dev/zero", in / "201905051100.TXT");
  ASSERT_EQ(::mkfifo((in / "201905051130.TXT").c_str(), 0600), 0);
  fs::create_symlink(in / "201905051130.TXT", in / "201905051145.TXT");

  child_options o;
  o.timeout_seconds = 20;
  o.rss_limit_kb = 1u << 20;
  child_result r = run(o);
  ASSERT_TRUE(r.set_up) << r.why;
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "No LEMI-424 txt files in " + in.string() + "/\n");

  // Beside a regular file, only that file is converted.
  write_file(in / first, records(2));
  r = run(o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, reading(first) + output(2, out() + "S01_201905051200") +
                       "Done!\n");
  EXPECT_EQ(r.err, range(0, 1));
}

}  // namespace
}  // namespace faults
