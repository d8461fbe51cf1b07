// The buffered data file: what reaches the file, the window's edges, the
// open modes and sticky failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <ios>
#include <string>
#include <vector>

#include "qvt/data_file.h"
#include "tests/support/slurp.h"
#include "tests/support/temp_dir.h"

namespace {

const auto rw_trunc = std::ios_base::in | std::ios_base::out | std::ios_base::trunc;
const auto rw = std::ios_base::in | std::ios_base::out;

std::vector<unsigned char> pattern(std::size_t n) {
  std::vector<unsigned char> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 7 + 3);
  return v;
}

TEST(DataFileTest, InterleavedSmallWritesAcrossWindows) {
  // Writes of 3 bytes at successive positions, overwriting some earlier
  // ones from afar, reach the file exactly, over many window moves.
  temp_dir dir;
  data_file f;
  ASSERT_TRUE(f.open(dir / "a", rw_trunc));
  const std::size_t n = 200000;
  const auto want = pattern(n);
  for (std::size_t i = 0; i + 3 <= n; i += 3) {
    ASSERT_TRUE(f.seek(static_cast<std::int64_t>(i)));
    ASSERT_TRUE(f.write(want.data() + i, 3));
  }
  ASSERT_TRUE(f.seek(static_cast<std::int64_t>(n - n % 3)));
  ASSERT_TRUE(f.write(want.data() + n - n % 3, n % 3));
  unsigned char one = 0xAB;
  ASSERT_TRUE(f.seek(5));  // back into an early, written-out region
  ASSERT_TRUE(f.write(&one, 1));
  ASSERT_TRUE(f.close());
  auto expect = want;
  expect[5] = 0xAB;
  EXPECT_EQ(file_bytes(dir / "a"), expect);
}

TEST(DataFileTest, ReadSeesUnflushedWritesAndTheFile) {
  temp_dir dir;
  write_file(dir / "a", std::string(100000, 'x'));
  data_file f;
  ASSERT_TRUE(f.open(dir / "a", rw));
  const unsigned char y[2] = {'y', 'y'};
  ASSERT_TRUE(f.seek(70000));
  ASSERT_TRUE(f.write(y, 2));
  std::vector<unsigned char> got(10);
  ASSERT_TRUE(f.seek(69996));
  ASSERT_EQ(f.read(got.data(), 10), 10u);
  EXPECT_EQ(std::string(got.begin(), got.end()), "xxxxyyxxxx");
  // A read that runs into the end of the file is short, not a failure.
  ASSERT_TRUE(f.seek(99995));
  EXPECT_EQ(f.read(got.data(), 10), 5u);
  EXPECT_FALSE(f.fail());
  ASSERT_TRUE(f.close());
  EXPECT_EQ(slurp(dir / "a").substr(69998, 6), "xxyyxx");
}

TEST(DataFileTest, ModesAndStickyFailure) {
  temp_dir dir;
  data_file f;
  EXPECT_FALSE(f.open(dir / "missing", rw));  // read-write needs the file
  EXPECT_TRUE(f.fail());
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  f.clear();

  write_file(dir / "r", "abc");
  ASSERT_TRUE(f.open(dir / "r", std::ios_base::in));
  const unsigned char z = 'z';
  EXPECT_FALSE(f.write(&z, 1));  // read-only refuses at once
  EXPECT_TRUE(f.fail());
  EXPECT_FALSE(f.seek(0));  // sticky until clear
  f.clear();
  EXPECT_TRUE(f.seek(0));
  EXPECT_TRUE(f.close());
  EXPECT_EQ(slurp(dir / "r"), "abc");

  ASSERT_TRUE(f.open(dir / "r", rw_trunc));  // truncates
  EXPECT_TRUE(f.close());
  EXPECT_EQ(slurp(dir / "r"), "");
  EXPECT_FALSE(f.seek(0));  // not open
}

// A block of a window or more bypasses the window: what the window held
// is written first, the block overwrites it where they meet, and reads
// see the block.
TEST(DataFileTest, LargeBlocksGoStraightToTheFile) {
  temp_dir dir;
  data_file f;
  ASSERT_TRUE(f.open(dir / "a", rw_trunc));
  const std::vector<unsigned char> small = pattern(10), big = pattern(70000);
  ASSERT_TRUE(f.write(small.data(), small.size()));  // buffered
  ASSERT_TRUE(f.seek(5));
  ASSERT_TRUE(f.write(big.data(), big.size()));  // over bytes 5..9 and on
  ASSERT_TRUE(f.write(small.data(), 3));         // buffered again behind it
  EXPECT_EQ(f.tell(), 70008);
  std::vector<unsigned char> got(8);
  ASSERT_TRUE(f.seek(69998));
  ASSERT_EQ(f.read(got.data(), got.size()), 8u);
  EXPECT_EQ(got[0], big[69993]);
  EXPECT_EQ(got[6], big[69999]);
  EXPECT_EQ(got[7], small[0]);
  ASSERT_TRUE(f.close());
  std::vector<unsigned char> want(small.begin(), small.begin() + 5);
  want.insert(want.end(), big.begin(), big.end());
  want.insert(want.end(), small.begin(), small.begin() + 3);
  EXPECT_EQ(file_bytes(dir / "a"), want);
}

// A file opened to be truncated that exists is written over in place and
// cut at the close, but reads and gaps show only what a truncated file
// would hold: the old bytes never come back.
TEST(DataFileTest, TruncatingAnExistingFileShowsNoneOfItsOldBytes) {
  temp_dir dir;
  write_file(dir / "a", std::string(200000, 'x'));
  data_file f;
  ASSERT_TRUE(f.open(dir / "a", rw_trunc));
  std::vector<unsigned char> got(16, 0xEE);
  EXPECT_EQ(f.read(got.data(), got.size()), 0u);  // empty, as truncated
  f.clear();
  const unsigned char a[3] = {'a', 'a', 'a'}, b = 'b';
  ASSERT_TRUE(f.seek(0));
  ASSERT_TRUE(f.write(a, 3));
  ASSERT_TRUE(f.seek(100000));  // a gap of zeros, across windows
  ASSERT_TRUE(f.write(&b, 1));
  ASSERT_TRUE(f.seek(99998));
  EXPECT_EQ(f.read(got.data(), got.size()), 3u);  // up to the last byte written
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(got[2], 'b');
  ASSERT_TRUE(f.close());
  std::string want(100001, '\0');
  want.replace(0, 3, "aaa");
  want[100000] = 'b';
  EXPECT_EQ(slurp(dir / "a"), want);

  // Nothing written: the file is emptied.
  ASSERT_TRUE(f.open(dir / "a", rw_trunc));
  ASSERT_TRUE(f.close());
  EXPECT_EQ(slurp(dir / "a"), "");
}

TEST(DataFileTest, CloseOnFullDeviceFails) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  data_file f;
  ASSERT_TRUE(f.open("/dev/full", rw));
  const unsigned char b[4] = {1, 2, 3, 4};
  EXPECT_TRUE(f.write(b, 4));  // buffered: the device is not reached yet
  EXPECT_FALSE(f.close());
  EXPECT_TRUE(f.fail());
}

}  // namespace
