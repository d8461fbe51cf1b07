// Samples: the records as the output pass places them, and the data set
// written from them against the one written from the columns.
#include "driver/engine/samples.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/line_route.h"
#include "driver/engine/kept_memory.h"
#include "driver/formats/lemi424/lemi424.h"
#include "dts/calendar.h"
#include "qvt/encoding.h"
#include "tests/support/lemi_record.h"
#include "tests/support/slurp.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t s1 = 1000000;  // one second
constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();

struct times_case {
  const char* name;
  std::vector<std::int64_t> times;
  bool one_per_second;
};

TEST(LemiSamples, TimesAreKeptOnlyOnceTheOrderBreaks) {
  const times_case cases[] = {
      {"one record", {5 * s1}, true},
      {"second after second", {0, s1, 2 * s1, 3 * s1}, true},
      {"from an invalid time", {-1, s1 - 1, 2 * s1 - 1}, true},
      {"up to the largest count", {top - 2 * s1, top - s1, top}, true},
      {"a gap", {0, s1, 3 * s1}, false},
      {"a repeated second", {0, s1, s1, 2 * s1}, false},
      {"a step back", {0, s1, 0}, false},
      {"half a second", {0, s1 / 2}, false},
      // Differences that overflow a signed count must not wrap into a match.
      {"largest, then negative", {top, -s1}, false},
      {"negative, then largest", {-5, top}, false},
      {"breaks late", {0, s1, 2 * s1, 3 * s1, 5 * s1, 4 * s1}, false},
      {"one second on, wrapped past the largest",
       {top, std::numeric_limits<std::int64_t>::min() + s1 - 1}, false},
      {"seconds in a room made for them", {7 * s1, 8 * s1, 9 * s1, 10 * s1, 11 * s1}, true},
  };
  const double values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const std::uint32_t stored[max_channels] = {1, 2, 3};
  // As values and in their stored form: the latter has a shorter test
  // for a record one second on.
  for (const bool as_stored : {false, true})
    for (const times_case& c : cases) {
      SCOPED_TRACE(c.name);
      file_samples s(3);
      s.reserve(c.times.size() == 5 ? 5 : 2);  // else grown on the way
      for (const std::int64_t t : c.times)
        as_stored ? s.push_back_stored(t, stored) : s.push_back(t, values);
      EXPECT_EQ(s.one_per_second(), c.one_per_second);
      ASSERT_EQ(s.size(), c.times.size());
      for (std::size_t i = 0; i < c.times.size(); ++i) {
        EXPECT_EQ(s.time(i), c.times[i]) << "record " << i;
        EXPECT_EQ(s.stored(3)[i], as_stored ? 3u : stored_value(3.0));
      }
    }
}

// The short test of push_back_stored after whatever changes the records:
// a record at the time the records before the change would have had next
// is booked as push_back books it.
TEST(LemiSamples, StoredRecordsAfterTheRecordsChange) {
  const std::uint32_t stored[max_channels] = {1, 2, 3};
  const auto seconds = [&](file_samples& s, std::int64_t from, int n) {
    for (int k = 0; k < n; ++k) s.push_back_stored((from + k) * s1, stored);
  };
  file_samples s(3);
  s.reserve(16);
  seconds(s, 10, 3);
  s.clear_records();
  seconds(s, 13, 2);  // a first record again, at the old records' next second
  EXPECT_TRUE(s.one_per_second());
  EXPECT_EQ(s.time(0), 13 * s1);
  file_samples later(3);
  seconds(later, 15, 2);
  ASSERT_TRUE(s.append(later));
  seconds(s, 15, 1);  // one second on from the records before the append
  EXPECT_FALSE(s.one_per_second());
  s.keep_if([](std::size_t i) { return i != 0; });
  seconds(s, 16, 1);
  const std::int64_t want[] = {14, 15, 16, 15, 16};
  ASSERT_EQ(s.size(), std::size(want));
  for (std::size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s.time(i), want[i] * s1) << i;
}

TEST(LemiSamples, ValuesAreStoredAsTheChannelsF4) {
  struct {
    double value;
    std::uint32_t stored;
  } const cases[] = {
      {1.5, 0x3FC00000},
      {-0.0, 0x80000000},
      {23466.574, std::bit_cast<std::uint32_t>(23466.574f)},
      {static_cast<double>(2e38f), qvt_enc::f4_invalid},  // the fill value
      {static_cast<double>(1.5e38f), qvt_enc::f4_invalid},
      {std::nan(""), qvt_enc::f4_invalid},
      {1e39, qvt_enc::f4_invalid},
      {-1e39, std::bit_cast<std::uint32_t>(-INFINITY)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(stored_value(c.value), c.stored);
    double values[9];
    for (double& v : values) v = c.value;
    file_samples s(9);
    s.push_back(0, values);
    for (int k = 1; k <= 9; ++k) EXPECT_EQ(s.stored(k)[0], c.stored);
    EXPECT_EQ(s.may_hold_invalid(), c.stored == qvt_enc::f4_invalid);
  }
}

// Writers skip counting the missing samples of records that hold no
// invalid code: whatever stores one, or brings records that hold one,
// says so, until the records are forgotten.
TEST(LemiSamples, RecordsHoldingTheInvalidCodeSaySo) {
  std::uint32_t stored[max_channels] = {1, 2, 3};
  file_samples s(3), later(3);
  s.push_back_stored(0, stored);
  EXPECT_FALSE(s.may_hold_invalid());
  stored[2] = qvt_enc::f4_invalid;
  later.push_back_stored(s1, stored);
  EXPECT_TRUE(later.may_hold_invalid());
  ASSERT_TRUE(s.append(later));
  EXPECT_TRUE(s.may_hold_invalid());
  s.clear_records();
  EXPECT_FALSE(s.may_hold_invalid());
  // Only the channels kept count: the invalid code in a slot behind them
  // is not stored.
  file_samples two(2);
  two.push_back_stored(0, stored);
  EXPECT_FALSE(two.may_hold_invalid());
}

TEST(LemiSamples, FromColumnsInChannelOrder) {
  lemi_columns cols;
  for (const char* second : {"00", "01", "03"}) {
    for (text_column* t : {&cols.year, &cols.month, &cols.day, &cols.hour,
                           &cols.minute})
      t->push_back(t == &cols.year ? "2019" : "05");
    cols.second.push_back(second);
  }
  // Record field 6 + j holds 10 j + record index.
  std::vector<double>* fields[9] = {&cols.bx, &cols.by, &cols.bz,
                                    &cols.te, &cols.tf, &cols.ex,
                                    &cols.ey, &cols.ex2, &cols.ey2};
  for (int j = 0; j < 9; ++j)
    for (int i = 0; i < 3; ++i) fields[j]->push_back(10 * j + i);
  cols.position = {"1", "2", "3", "4", "5"};

  const file_samples s = to_samples(cols, 9);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s.site, (site_position{"2 3", "4 5", "1"}));
  EXPECT_FALSE(s.one_per_second());
  const std::int64_t day = DT::absDay(5, 5, 2019);
  const std::int64_t t0 = (day * 24 + 5) * 3600 * s1 + 5 * 60 * s1;
  EXPECT_EQ(s.time(0), t0);
  EXPECT_EQ(s.time(2), t0 + 3 * s1);
  // Channels Bx By Bz Ex Ey Ex2 Ey2 Te Tf are record fields 6 7 8 11 12 13 14 9 10.
  const int field[9] = {6, 7, 8, 11, 12, 13, 14, 9, 10};
  for (int k = 1; k <= 9; ++k)
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(s.stored(k)[i], stored_value(10 * (field[k - 1] - 6) + i));
  EXPECT_EQ(to_samples(cols, 3).channels(), 3);
}

// A record line at the given time with values v + k/8 (exact in a float).
std::string record(const std::string& time, int v) {
  lemi_values values;
  for (int k = 1; k <= 9; ++k) values[k - 1] = v + k / 8.0;
  return lemi_record(time, values) + "\n";
}

struct written {
  int status = 0;
  std::string out, err;
  std::map<std::string, std::string> files;
};

// write_set of `what` into `dir`, with its console and the files it left.
template <class Records>
written write(const Records& what, const temp_dir& dir, int cmp) {
  for (const auto& e : fs::directory_iterator(dir.path())) fs::remove(e.path());
  std::ostringstream o, e;
  std::streambuf* const out = std::cout.rdbuf(o.rdbuf());
  std::streambuf* const err = std::cerr.rdbuf(e.rdbuf());
  written w;
  w.status = write_set(what, dir.path().string() + "/", "S01", cmp,
                       "201905051200.TXT");
  std::cout.rdbuf(out);
  std::cerr.rdbuf(err);
  w.out = o.str();
  w.err = e.str();
  for (const auto& f : fs::directory_iterator(dir.path()))
    w.files[f.path().filename().string()] = slurp(f.path().string());
  return w;
}

TEST(WriteSet, ColumnsAndSamplesWriteTheSameDataSet) {
  const std::string d = "2019 05 05 ";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"second after second",
       record(d + "12 00 00", 1) + record(d + "12 00 01", 2) +
           record(d + "12 00 02", 3)},
      {"gaps, repeats and outliers",
       record(d + "12 00 00", 1) + record(d + "12 00 01", 2) +
           record(d + "12 00 01", 3) + record(d + "11 00 00", 4) +
           record(d + "12 00 07", 5) + record(d + "12 00 09", 6) +
           record(d + "12 00 04", 7)},
      {"a record after the last", record(d + "12 00 00", 1) +
                                      record(d + "12 00 09", 2) +
                                      record(d + "12 00 05", 3)},
      {"invalid start", record(d + "12 00 61", 1) + record(d + "12 00 09", 2)},
      {"one record", record(d + "12 00 00", 1)},
      {"no record", "header\n"},
  };
  temp_dir dir;
  for (const auto& c : cases)
    for (const int cmp : {0, 3}) {
      SCOPED_TRACE(std::string(c.name) + ", option " + std::to_string(cmp));
      lemi_columns cols;
      parse_lines(c.text, cols);
      file_samples samples(lemi424::channels_of_option[cmp]);
      parse_lines(c.text, samples, 4096);
      const written a = write(cols, dir, cmp);
      const written b = write(samples, dir, cmp);
      EXPECT_EQ(a.status, b.status);
      EXPECT_EQ(a.out, b.out);
      EXPECT_EQ(a.err, b.err);
      EXPECT_EQ(a.files, b.files);
    }
}


// A column goes back as a kept block told how far its records were
// written, and the next block of at most its size is that one, its pages
// resident still; a larger request gets a block of its own.
TEST(KeptBlocks, AColumnServesTheNextFilesWithItsPagesResident) {
  if (!blocks_are_kept()) GTEST_SKIP() << "nothing is kept under AddressSanitizer";
  free_kept_blocks();
  constexpr std::size_t records = 100000;
  const std::uint32_t* column = nullptr;
  {
    file_samples s(1);
    s.reserve(records);
    const std::array<std::uint32_t, max_channels> v{7};
    for (std::size_t i = 0; i < records; ++i)
      s.push_back_stored(static_cast<std::int64_t>(i) * s1, v.data());
    column = s.stored(1);
  }
  {
    kept_block larger(2 * records * sizeof(std::uint32_t) + 4096);
    EXPECT_NE(larger.as<std::uint32_t>(), column);
    EXPECT_EQ(larger.resident(), 0u);
  }
  kept_block again(records * sizeof(std::uint32_t) / 2);
  EXPECT_EQ(again.as<std::uint32_t>(), column);
  EXPECT_GE(again.bytes(), records * sizeof(std::uint32_t));
  EXPECT_EQ(again.resident(), records * sizeof(std::uint32_t));
  EXPECT_EQ(again.as<std::uint32_t>()[records - 1], 7u);
  // Samples that take it grow in it and read their own records.
  again = kept_block();
  file_samples t(1);
  t.reserve(records);
  EXPECT_EQ(t.stored(1), column);
  const std::array<std::uint32_t, max_channels> w{9};
  for (std::size_t i = 0; i < 3; ++i)
    t.push_back_stored(static_cast<std::int64_t>(i) * s1, w.data());
  EXPECT_EQ(t.size(), 3u);
  EXPECT_EQ(t.stored(1)[2], 9u);
  free_kept_blocks();
}

}  // namespace
