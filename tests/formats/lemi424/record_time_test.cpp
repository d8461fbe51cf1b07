// Record times: the digit paths of record_time against the text path that
// defines them.
#include "driver/formats/lemi424/record_time.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>

namespace {

namespace record_time = lemi424::record_time;

// A field as loggers and damaged files write it: mostly 1 to 4 digits
// near the valid range, sometimes more digits, signs or junk.
std::string generated_field(std::mt19937_64& rng, int typical) {
  std::string f;
  switch (rng() % 10) {
    case 0: break;
    case 1: f = std::to_string(rng() % 100000); break;  // up to five digits
    case 2: f = std::to_string(rng() % 60); f.insert(f.begin(), '+'); break;
    case 3: f = std::to_string(rng() % 60); f.push_back('x'); break;
    case 4: f = std::to_string(rng() % 100); f.insert(f.begin(), '0'); break;
    default:
      f = std::to_string(rng() % static_cast<unsigned>(typical + 2));
      if (f.size() == 1 && rng() % 2) f.insert(f.begin(), '0');
  }
  return f;
}

TEST(RecordTime, DigitPathsMatchTheTextPath) {
  std::mt19937_64 rng(20190505);
  const int typical[6] = {2030, 12, 31, 23, 59, 59};
  int plain = 0;
  for (int i = 0; i < 200000; ++i) {
    std::array<std::string, 6> f;
    for (int k = 0; k < 6; ++k) f[k] = generated_field(rng, typical[k]);
    if (rng() % 2) f[0] = std::to_string(1990 + rng() % 40);
    const std::int64_t want =
        record_time::by_text(f[0], f[1], f[2], f[3], f[4], f[5]);
    ASSERT_EQ(record_time::of(f[0], f[1], f[2], f[3], f[4], f[5]), want)
        << f[2] << "." << f[1] << "." << f[0] << " " << f[3] << ":" << f[4]
        << ":" << f[5];
    // The day kept across records gives the same count as `of`.
    const std::int64_t day = record_time::plain_day(f[0], f[1], f[2]);
    if (day < 0) continue;
    ++plain;
    ASSERT_EQ(record_time::of_day(day, f[0], f[1], f[2], f[3], f[4], f[5]),
              want)
        << f[2] << "." << f[1] << "." << f[0] << " " << f[3] << ":" << f[4]
        << ":" << f[5];
  }
  EXPECT_GT(plain, 10000);  // the day path was taken often
}

// The clock keeps the day while the date fields repeat: over records that
// share their date for a while, then change it (to another valid date, or
// to fields the day path does not take), it gives `of` for each record.
TEST(RecordTime, ClockMatchesOfRecordForRecord) {
  std::mt19937_64 rng(424);
  const int typical[6] = {2030, 12, 31, 23, 59, 59};
  record_time::clock clock;
  std::array<std::string, 6> f = {"2019", "05", "05", "00", "00", "00"};
  for (int i = 0; i < 200000; ++i) {
    if (rng() % 50 == 0)  // a new date, now and then one of odd fields
      for (int k = 0; k < 3; ++k)
        f[k] = rng() % 4 == 0 ? generated_field(rng, typical[k])
                              : std::to_string(1 + rng() % 12);
    for (int k = 3; k < 6; ++k) f[k] = generated_field(rng, typical[k]);
    ASSERT_EQ(clock(f[0], f[1], f[2], f[3], f[4], f[5]),
              record_time::of(f[0], f[1], f[2], f[3], f[4], f[5]))
        << f[2] << "." << f[1] << "." << f[0] << " " << f[3] << ":" << f[4]
        << ":" << f[5];
  }
}

}  // namespace
