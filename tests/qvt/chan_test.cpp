// The channel's data file operations: open, wri, rewrite, errase, read,
// and the file bytes they leave.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "qvt/chan.h"
#include "qvt/status.h"
#include "tests/support/slurp.h"
#include "tests/support/temp_dir.h"

namespace {

using bytes = std::vector<unsigned char>;
// Missing-sample marker as the single nearest to 2e38, widened to double, so an f4 channel can
// store it without a change of value.
constexpr double no_data = static_cast<double>(2e38f);

class ChanFileTest : public ::testing::Test {
 protected:
  // Must stay declared ahead of base, whose initializer already uses it.
  temp_dir dir;
  std::string base = dir / "x";
};

TEST_F(ChanFileTest, FileNameFromBaseAndNumber) {
  EXPECT_EQ(chan("x", -2, 0, 0, 2).file, "x.-2");
  chan t("x", 7, 1, 0, 2);
  // As the number argument, -1 keeps the number of the channel copied from, here 7; 3 replaces it.
  EXPECT_EQ(chan("y", t, 2, -1).file, "y.7");
  EXPECT_EQ(chan("y", t, 2, 3).file, "y.3");
}

TEST_F(ChanFileTest, GapIsFilledAndLengthGrows) {
  chan c(base, 0, 0, 0, 2);
  // A u2 code is the value plus 32767, with halves rounded up: 0.5 gives 32768, -0.5 gives 32767,
  // 32767.4 gives 65534 and -32767.5 gives 0.
  const double v[5] = {0.0, 0.5, -0.5, 32767.4, -32767.5};
  EXPECT_EQ(c.rewrite(5, v, 10), 0);
  EXPECT_EQ(c.length, 15);
  EXPECT_EQ(c.pos, 15);
  c.stream.close();
  // The ten gap samples, two bytes each, hold the missing code 0xFFFF; the codes follow low byte
  // first.
  bytes want(20, 0xFF);
  for (unsigned char b : {0xFF, 0x7F, 0x00, 0x80, 0xFF, 0x7F, 0xFE, 0xFF, 0x00, 0x00})
    want.push_back(b);
  EXPECT_EQ(file_bytes(c.file), want);
}

TEST_F(ChanFileTest, BlockInsideOverwritesInPlace) {
  chan c(base, 1, 3, 0, 2);
  const double v[4] = {1, 2, 3, 4};
  ASSERT_EQ(c.rewrite(4, v, 0), 0);
  const double w[2] = {9, no_data};
  EXPECT_EQ(c.rewrite(2, w, 1), 0);
  EXPECT_EQ(c.length, 4);
  // pos is the index behind the block just written, 1 + 2, not the end of the data; length stays 4
  // because nothing was appended.
  EXPECT_EQ(c.pos, 3);
  std::vector<double> r(4);
  ASSERT_EQ(c.read(4, r.data(), 0), 0);
  EXPECT_EQ(r[0], 1);
  EXPECT_EQ(r[1], 9);
  EXPECT_TRUE(std::isnan(r[2]));
  EXPECT_EQ(r[3], 4);
}

TEST_F(ChanFileTest, ValuesBeforeOffsetAreDropped) {
  chan c(base, 1, 1, 10, 2);
  const double v[5] = {1, 2, 3, 4, 5};
  // Indices 8 and 9 lie before the offset 10, so 1 and 2 are lost and 3, 4, 5 land on 10 to 12.
  EXPECT_EQ(c.rewrite(5, v, 8), qvt_status::dropped);
  EXPECT_EQ(c.length, 3);
  EXPECT_EQ(c.pos, 13);
  // -13 is a warning: the next block is written and clears it.
  EXPECT_EQ(c.rewrite(1, v, 13), 0);
  std::vector<double> r(4);
  ASSERT_EQ(c.read(4, r.data(), 10), 0);
  EXPECT_EQ(r, (std::vector<double>{3, 4, 5, 1}));
  c.stream.close();
  EXPECT_EQ(file_bytes(c.file).size(), 12u);
}

// The result for a block with nothing to store depends on whether the channel is open: a closed
// one is not opened for it and no file appears, an open one reports the dropped values.
TEST_F(ChanFileTest, AllDroppedBeforeAndAfterOpen) {
  chan c(base, 1, 0, 10, 2);
  const double v[2] = {1, 2};
  EXPECT_EQ(c.rewrite(2, v, 0), qvt_status::not_opened);  // nothing opened
  EXPECT_FALSE(std::filesystem::exists(c.file));
  EXPECT_EQ(c.rewrite(0, v, 20), qvt_status::not_opened);  // n = 0 neither
  EXPECT_FALSE(std::filesystem::exists(c.file));
  EXPECT_EQ(c.open(), 0);
  EXPECT_EQ(c.rewrite(2, v, 0), qvt_status::dropped);
  EXPECT_EQ(c.length, 0);
  EXPECT_EQ(c.open(), qvt_status::reopen);
  c.stream.close();
  EXPECT_EQ(file_bytes(c.file).size(), 0u);
}

// The file is opened before the encoding is checked, so it exists even though no sample can be
// stored. The status then persists and refuses later writes.
TEST_F(ChanFileTest, TextChannelCreatesTheFileThenFails) {
  chan c(base, 1, 4, 0, 2);
  const double v[1] = {1};
  EXPECT_EQ(c.rewrite(1, v, 0), qvt_status::no_binary_code);
  EXPECT_TRUE(std::filesystem::exists(c.file));
  EXPECT_EQ(c.rewrite(1, v, 0), qvt_status::no_binary_code);  // stays
  chan unset(base, 2, -1, 0, 2);
  unset.open();
  unset.wri(3);
  EXPECT_EQ(unset.status, qvt_status::no_binary_code);
}

TEST_F(ChanFileTest, OpenModes) {
  {  // read-write without a file falls back to creating it
    chan c(base, 1, 0, 0, 1);
    EXPECT_EQ(c.open(), 0);
    EXPECT_EQ(c.mode, 2);
    EXPECT_TRUE(std::filesystem::exists(c.file));
  }
  write_file(base + ".2", std::string("\x01\x00\x02\x00", 4));
  {  // read-write keeps what is there and writes in place
    chan c(base, 2, 0, 0, 1);
    // Counts the two samples already in the file, so that index 1 is an overwrite and not a write
    // past the end.
    c.length = 2;
    const double v[1] = {-32766.0};  // stored 1
    EXPECT_EQ(c.rewrite(1, v, 1), 0);
    EXPECT_EQ(c.mode, 1);
  }
  EXPECT_EQ(file_bytes(base + ".2"), (bytes{1, 0, 1, 0}));
  {  // read-only without a file cannot open
    chan c(base, 3, 0, 0, 0);
    EXPECT_EQ(c.open(), qvt_status::file_open);
    EXPECT_FALSE(std::filesystem::exists(c.file));
    // The earlier failure makes rewrite return before it touches the values, which is why a null
    // pointer will do here.
    EXPECT_EQ(c.rewrite(1, nullptr, 0), qvt_status::file_open);  // refuses
  }
  {  // read-only accepts rewrite, but its writes fail
    chan c(base, 2, 0, 0, 0);
    const double v[1] = {0};
    EXPECT_EQ(c.rewrite(1, v, 0), qvt_status::stream_failed);
  }
  EXPECT_EQ(file_bytes(base + ".2"), (bytes{1, 0, 1, 0}));
}

TEST_F(ChanFileTest, ErraseInEachMode) {
  struct row {
    int mode;
    int status;
    std::size_t size_after;
  };
  // Read-only refuses and leaves mode, offset, length and bytes alone; the other two modes empty
  // the file and end in mode 2 with the new offset.
  const row rows[] = {{0, qvt_status::read_only, 4}, {1, 0, 0}, {2, 0, 0}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.mode);
    write_file(base + ".5", "abcd");
    chan c(base, 5, 0, 0, r.mode);
    c.length = 2;
    c.status = qvt_status::stream_failed;  // errase does not look at it
    EXPECT_EQ(c.errase(7), r.status);
    EXPECT_EQ(c.mode, r.mode == 0 ? 0 : 2);
    EXPECT_EQ(c.offset, r.mode == 0 ? 0 : 7);
    EXPECT_EQ(c.length, r.mode == 0 ? 2 : 0);
    c.stream.close();
    EXPECT_EQ(file_bytes(c.file).size(), r.size_after);
  }
  chan gone(dir / "no/such/dir/x", 1, 0, 0, 2);
  EXPECT_EQ(gone.errase(0), qvt_status::file_open);
}

TEST_F(ChanFileTest, ErraseRestartsAtTheNewOffset) {
  chan c(base, 1, 0, 0, 2);
  const double v[3] = {0, 0, 0};
  ASSERT_EQ(c.rewrite(3, v, 0), 0);
  ASSERT_EQ(c.errase(100), 0);
  // With the offset now 100, sample 100 takes bytes 0 and 1 as a gap, and the value 0 follows as
  // code 32767.
  EXPECT_EQ(c.rewrite(1, v, 101), 0);  // one gap sample, then the value
  c.stream.close();
  EXPECT_EQ(file_bytes(c.file), (bytes{0xFF, 0xFF, 0xFF, 0x7F}));
}

TEST_F(ChanFileTest, WriOnHealthyAndFailedStream) {
  chan c(base, 1, 3, 0, 2);
  ASSERT_EQ(c.open(), 0);
  c.wri(0);
  EXPECT_EQ(c.status, 0);
  c.pos = 0;
  c.wri(2);
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.length, 0);  // wri leaves length and pos to its caller
  c.stream.seek(-1);      // puts the stream into a failed state
  // Even with no samples to write, wri reports the state of the stream.
  c.wri(0);
  EXPECT_EQ(c.status, qvt_status::stream_failed);
  c.stream.clear();
  c.stream.close();
  // Two missing f4 samples: the single 2e38 is 0x7F167699, stored low byte first.
  EXPECT_EQ(file_bytes(c.file), (bytes{0x99, 0x76, 0x16, 0x7F, 0x99, 0x76, 0x16, 0x7F}));
}

TEST_F(ChanFileTest, U3BytesAreLowMiddleHigh) {
  chan c(base, 1, 1, 0, 2);
  // 8388607 is the u3 code of zero, so this value is stored as exactly 0x123456, whose three bytes
  // all differ and show their order.
  const double v[1] = {static_cast<double>(0x123456) - 8388607.0};
  ASSERT_EQ(c.rewrite(1, v, 0), 0);
  c.stream.close();
  EXPECT_EQ(file_bytes(c.file), (bytes{0x56, 0x34, 0x12}));
}

TEST_F(ChanFileTest, NothingPassesTheByteRange) {
  const double v[1] = {0};
  {  // the gap alone would reach past 2^31 - 1 bytes
    chan c(base, 1, 3, 0, 2);
    // 536870911 samples of four bytes and the one behind them make 2^31 bytes, one more than a
    // signed 32-bit count holds. The block is refused before any filling, so the file stays empty.
    EXPECT_EQ(c.rewrite(1, v, 536870911), qvt_status::stream_failed);
    EXPECT_EQ(c.length, 0);
    c.stream.close();
    EXPECT_EQ(file_bytes(c.file).size(), 0u);
  }
  {  // indices near the 32-bit limit do not wrap
    // The block starts at the offset and needs only 8 bytes, but its end index, 2^31 + 2, does not
    // fit an int.
    const int big = std::numeric_limits<int>::max() - 1;
    chan c(base, 2, 0, big, 2);
    const double w[4] = {0, 0, 0, 0};
    EXPECT_EQ(c.rewrite(4, w, big), qvt_status::stream_failed);
    EXPECT_EQ(c.length, 0);
  }
}

// Round trips through the file: each value comes back within half a
// quantisation step, missing ones and indices outside the file as NaN.
TEST(ChanReadTest, RoundTripEveryEncoding) {
  temp_dir dir;
  struct enc {
    int code;
    double scale, sensitivity, base;
  };
  // In the first row the step is 0.5 * 0.2 = 0.1: 250.125 lies 2531.25 steps above the base -3, is
  // stored as 2531 steps and reads back as 250.1.
  const enc encs[] = {{0, 0.5, 0.2, -3.0}, {1, 1e-3, 2.0, 100.0},
                      {2, 1e-6, 1.0, 0.0}, {3, 2.0, 0.5, 1.0}};
  const double vals[] = {0.0, 1.23456, -7.77, 3.0, 250.125, -0.0004};
  for (const enc& e : encs) {
    SCOPED_TRACE(e.code);
    chan c(dir / "x", e.code, e.code, 5, 2);
    c.scale = e.scale;
    c.sensitivity = e.sensitivity;
    c.base = e.base;
    std::vector<double> v(std::begin(vals), std::end(vals));
    v.push_back(no_data);
    v.push_back(std::numeric_limits<double>::quiet_NaN());
    ASSERT_EQ(c.rewrite(static_cast<int>(v.size()), v.data(), 5), 0);
    ASSERT_EQ(c.rewrite(1, vals, 15), 0);  // samples 13, 14 are a gap

    // Filled with 123 so that a slot read leaves untouched cannot pass for NaN or a value.
    std::vector<double> r(14, 123.0);
    ASSERT_EQ(c.read(14, r.data(), 3), 0);  // indices 3 .. 16
    const double f = e.scale * e.sensitivity;
    for (std::size_t i = 0; i < std::size(vals); ++i) {
      // f4 has no fixed step; its error grows with the distance from the base, as the rounding of
      // a single does.
      const double tol =
          e.code == 3 ? std::abs(vals[i] - e.base) * 1e-7 + 1e-12 : f / 2 + 1e-9;
      EXPECT_NEAR(r[2 + i], vals[i], tol) << i;
    }
    // r[i] is sample 3 + i: 0 and 1 precede the offset, 8 and 9 were written as missing, 10 and 11
    // are the gap, 13 is past the end.
    for (std::size_t i : {0u, 1u, 8u, 9u, 10u, 11u, 13u}) EXPECT_TRUE(std::isnan(r[i])) << i;
    // 0.0 falls on a whole number of steps from the base in every row, so it needs no half-step
    // tolerance.
    EXPECT_NEAR(r[12], vals[0], 1e-9);
  }
}

TEST(ChanReadTest, StatusResults) {
  temp_dir dir;
  double r[2];
  chan txt(dir / "x", 1, 4, 0, 2);
  EXPECT_EQ(txt.read(2, r, 0), qvt_status::no_binary_code);

  write_file(dir / "x.2", std::string("\xff\x7f", 2));
  chan c(dir / "x", 2, 0, 0, 0);  // read-only, opened on first use
  // The second sample passes the length check but is not in the file, so reading it fails, and
  // that failure sticks even for sample 0, which was readable before.
  c.length = 2;                   // says more than the file holds
  EXPECT_EQ(c.read(1, r, 0), 0);
  EXPECT_EQ(r[0], 0.0);
  EXPECT_EQ(c.read(2, r, 0), qvt_status::stream_failed);
  EXPECT_EQ(c.read(1, r, 0), qvt_status::stream_failed);  // refuses now

  chan missing(dir / "none", 3, 0, 0, 0);
  EXPECT_EQ(missing.read(1, r, 0), qvt_status::file_open);
}

}  // namespace
