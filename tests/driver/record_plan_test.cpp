// The plan of a file from its record times against converting it whole:
// the grid and its checks, the repair's counts and first kept record,
// and the record each grid second keeps, on random files cut into
// random parts and slices.
#include "driver/engine/record_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "driver/engine/grid.h"
#include "driver/engine/repair.h"
#include "driver/engine/samples.h"

namespace {

constexpr std::int64_t second = 1'000'000;
constexpr std::int64_t t0 = std::int64_t{63'000'000'000} * second;

// A file's record times as a logger's damaged files have them: mostly
// one a second, with gaps, repeated seconds, steps back, undated records
// (plain reading keeps them as -1), strays far off and sub-second times.
std::vector<std::int64_t> random_times(std::mt19937_64& rng, bool repair) {
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<std::int64_t> t;
  std::int64_t now = t0 + pick(3) * 7 * second;
  const int n = 1 + pick(400);
  for (int i = 0; i < n; ++i) {
    switch (pick(40)) {
      case 0: now += pick(50) * second; break;               // a gap
      case 1: now -= pick(8) * second; break;                // a step back
      case 2: t.push_back(now - second); break;              // a repeated second
      case 3: if (!repair) t.push_back(-1); break;           // undated
      case 4: t.push_back(now + (pick(2) ? 1 : -1) * (2 + pick(3)) * 3600 * second); break;
      case 5: t.push_back(now + 250'000); break;              // within a second
      default: break;
    }
    t.push_back(now);
    now += second;
  }
  return t;
}

// The records cut into parts and each part into slices, as a first pass
// hands them on.
std::vector<record_times> cut(std::mt19937_64& rng, const std::vector<std::int64_t>& t,
                              std::vector<std::size_t>& bad) {
  const unsigned parts = 1 + static_cast<unsigned>(rng() % 5);
  std::vector<record_times> out(parts);
  std::size_t i = 0;
  for (unsigned q = 0; q < parts; ++q) {
    const std::size_t end = q + 1 == parts ? t.size() : std::min(t.size(), i + rng() % (t.size() + 1));
    while (i < end) {
      file_samples slice(1);
      const std::size_t m = std::min(end - i, 1 + static_cast<std::size_t>(rng() % 64));
      for (std::size_t j = 0; j < m; ++j, ++i) {
        const double v = static_cast<double>(i);
        if (rng() % 17 == 0) {
          slice.book_bad_value();
          bad.push_back(i);
        }
        slice.push_back(t[i], &v);
      }
      out[q].add(slice);
    }
  }
  return out;
}

TEST(RecordPlan, IsTheWholeConversionOfRandomFiles) {
  std::mt19937_64 rng(29);
  int done = 0, failed = 0, strayed = 0, late_first = 0;
  for (int round = 0; round < 3000; ++round) {
    const bool repair = round % 2 == 1;
    const std::vector<std::int64_t> t = random_times(rng, repair);
    std::vector<std::size_t> bad;
    const std::vector<record_times> parts = cut(rng, t, bad);
    std::vector<const record_times*> view;
    for (const record_times& p : parts) view.push_back(&p);
    const record_plan plan = plan_records(view, repair);

    // Whole: every record, its number as its value.
    file_samples s(1);
    for (std::size_t i = 0; i < t.size(); ++i) {
      const double v = static_cast<double>(i);
      if (std::binary_search(bad.begin(), bad.end(), i)) s.book_bad_value();
      s.push_back(t[i], &v);
    }
    repair_result r;
    if (repair) r = repair_samples(s);
    const file_grid g = repair ? repaired_grid_of(s) : grid_of(s);
    SCOPED_TRACE(::testing::Message() << "round " << round << ", " << t.size() << " records");
    ASSERT_EQ(plan.grid.status, g.status);
    EXPECT_EQ(plan.records, s.size());
    EXPECT_EQ(plan.bad_values, s.bad_values());
    EXPECT_EQ(plan.repeated_seconds, s.counts.repeated_seconds);
    EXPECT_EQ(plan.stray_records, s.counts.stray_records);
    if (repair) {
      EXPECT_EQ(plan.first_kept, r.first_kept);
    }
    ++(g.status == set_status::done ? done : failed);
    if (plan.stray_records > 0) ++strayed;
    if (plan.first_kept > 0) ++late_first;
    if (g.status != set_status::done) continue;
    ASSERT_EQ(plan.grid.start.usec, g.start.usec);
    ASSERT_EQ(plan.grid.samples, g.samples);

    // The record each second keeps: the last on it in file order.
    std::map<std::int64_t, std::size_t> want;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const std::int64_t u = s.time(i);
      if (u < g.start.usec || u > g.end.usec) continue;
      want[(u - g.start.usec) / second] = i;
    }
    std::map<std::int64_t, std::size_t> got;
    for (std::size_t i = 0; i < t.size(); ++i)
      if (plan.keeps(i)) {
        ASSERT_FALSE(got.contains(plan.slot(t[i]))) << "second " << plan.slot(t[i]) << " twice";
        got[plan.slot(t[i])] = i;
      }
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(plan.occupied, want.size());
    for (const auto& [second_at, kept] : want) {
      ASSERT_TRUE(got.contains(second_at)) << second_at;
      // The kept record of the whole conversion, by the value it carries.
      float v;
      const std::uint32_t bits = s.stored(1)[kept];
      std::memcpy(&v, &bits, 4);
      EXPECT_EQ(got[second_at], static_cast<std::size_t>(v)) << "second " << second_at;
      EXPECT_TRUE(plan.reached(second_at));
    }
    for (std::int64_t a = 0; a < g.samples; a += 7) {
      const std::int64_t b = std::min<std::int64_t>(g.samples, a + 1 + static_cast<std::int64_t>(rng() % 90));
      bool none = true;
      for (std::int64_t x = a; x < b; ++x) none = none && !want.contains(x);
      EXPECT_EQ(plan.none_reached(a, b), none) << a << " " << b;
    }
  }
  // The files reach every case: grids made and refused, strays, a first
  // record that strays.
  EXPECT_GT(done, 1000);
  EXPECT_GT(failed, 100);
  EXPECT_GT(strayed, 100);
  EXPECT_GT(late_first, 10);
}

}  // namespace
