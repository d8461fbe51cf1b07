// The repair rule on samples (where a piece of records strays, how
// repeated seconds count) and the report's text forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver/engine/repair.h"
#include "driver/records/report.h"
#include "driver/engine/samples.h"

namespace {

constexpr std::int64_t s1 = 1000000;
constexpr std::int64_t hour = 3600 * s1;
constexpr std::int64_t t0 = 737520LL * 86400 * s1;  // 5 June 2019

file_samples at(const std::vector<std::int64_t>& times) {
  file_samples s(1);
  for (const std::int64_t t : times) {
    const double v = static_cast<double>(t % 1000);
    s.push_back(t, &v);
  }
  return s;
}

// n records a second apart from `from`.
std::vector<std::int64_t> run_of(std::int64_t from, int n) {
  std::vector<std::int64_t> t;
  for (int i = 0; i < n; ++i) t.push_back(from + i * s1);
  return t;
}

std::vector<std::int64_t> operator+(std::vector<std::int64_t> a,
                                    const std::vector<std::int64_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(RepairSamples, StraysAndRepeatedSeconds) {
  const struct {
    const char* name;
    std::vector<std::int64_t> times;
    std::size_t kept, strays, repeats, first_kept;
  } cases[] = {
      {"in order", run_of(t0, 20), 20, 0, 0, 0},
      // Pieces apart by more than an hour; exactly an hour keeps them one.
      {"ten far away stray", run_of(t0 + 5 * hour, 10) + run_of(t0, 11), 11, 10, 0, 10},
      {"eleven far away do not", run_of(t0 + 5 * hour, 11) + run_of(t0, 11), 22, 0, 0, 0},
      {"an hour apart is one piece", run_of(t0, 11) + run_of(t0 + 10 * s1 + hour, 3),
       14, 0, 0, 0},
      {"an hour and a second is not", run_of(t0, 11) + run_of(t0 + 11 * s1 + hour, 3),
       11, 3, 0, 0},
      // The largest piece must hold more than ten for anything to stray.
      {"nothing large", run_of(t0, 10) + run_of(t0 + 9 * hour, 2), 12, 0, 0, 0},
      {"repeats count once each", run_of(t0, 12) + run_of(t0 + 5 * s1, 3) + run_of(t0, 1),
       16, 0, 4, 0},
      {"strays on both sides", run_of(t0 - 99 * hour, 1) + run_of(t0, 12) +
                                    run_of(t0 + 99 * hour, 2),
       12, 3, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    file_samples s = at(c.times);
    const repair_result r = repair_samples(s);
    EXPECT_EQ(s.size(), c.kept);
    EXPECT_EQ(s.counts.stray_records, c.strays);
    EXPECT_EQ(s.counts.repeated_seconds, c.repeats);
    EXPECT_EQ(r.first_kept, c.first_kept);
    // The records kept are those that were not strays, in file order.
    std::size_t j = 0;
    for (std::size_t i = 0; i < c.times.size() && j < s.size(); ++i)
      if (c.times[i] == s.time(j)) ++j;
    EXPECT_EQ(j, s.size());
  }
}

TEST(RepairSamples, BadValuesOfStraysGo) {
  file_samples s(1);
  const double v = 1;
  for (const std::int64_t t : run_of(t0 + 9 * hour, 2)) {
    s.book_bad_value();
    s.push_back(t, &v);
  }
  for (const std::int64_t t : run_of(t0, 11)) {
    if (t == t0 + 3 * s1) s.book_bad_value();
    s.push_back(t, &v);
  }
  ASSERT_EQ(s.bad_values(), 3u);
  repair_samples(s);
  EXPECT_EQ(s.bad_values(), 1u);
}

TEST(ReportText, JsonStringsAndTimes) {
  const struct {
    std::string text, json;
  } strings[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("\n\t\x01\x7f", 4), "\"\\u000a\\u0009\\u0001\\u007f\""},
      {"Mėnuo ★", "\"Mėnuo ★\""},
      {"\xff\xc3", "\"\\u00ff\\u00c3\""},        // no UTF-8: byte values
      {"\xc0\xaf", "\"\\u00c0\\u00af\""},        // an overlong form
      {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},  // a surrogate
  };
  for (const auto& c : strings) EXPECT_EQ(json_string(c.text), c.json) << c.text;

  DT::date d;
  ASSERT_TRUE(d.set("08.06.2019 03:20:00"));
  EXPECT_EQ(iso_utc(d), "2019-06-08T03:20:00Z");
  d.usec += 500000;
  EXPECT_EQ(iso_utc(d), "2019-06-08T03:20:00.5Z");
  d.usec += 1;
  EXPECT_EQ(iso_utc(d), "2019-06-08T03:20:00.500001Z");
}

}  // namespace
