// The one placement of records on a grid against the rule stated
// plainly: each grid second keeps the last record on it in file order,
// the seconds no record reaches are the fill, records off the grid are
// left out. Random damaged files are placed in random slices (as a
// streamed part) and whole (a file written from memory, alone and in a
// run behind another file).
#include "driver/output/grid_placement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "driver/formats/lemi424/lemi424.h"
#include "driver/output/set_writer.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr std::int64_t second = 1'000'000;
constexpr std::int64_t t0 = std::int64_t{63'000'000'000} * second;

struct quiet : set_progress {
  void range(const DT::date&, const DT::date&) override {}
  void sampling(const DT::time&) override {}
  void samples(int) override {}
  void output(const std::string&) override {}
};

// Record times as damaged files have them: gaps, steps back, repeated
// seconds, records far off and within a second.
std::vector<std::int64_t> random_times(std::mt19937_64& rng) {
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<std::int64_t> t;
  std::int64_t now = t0;
  const int n = 1 + pick(300);
  for (int i = 0; i < n; ++i) {
    switch (pick(12)) {
      case 0: now += pick(40) * second; break;
      case 1: now -= pick(8) * second; break;
      case 2: t.push_back(now - pick(3) * second); break;
      case 3: t.push_back(now + 5 * 3600 * second); break;
      case 4: t.push_back(now + 250'000); break;
      default: break;
    }
    t.push_back(now);
    now += second;
  }
  return t;
}

// Channel 2 of record i holds i + 1, channel 1 is invalid at every 9th.
file_samples samples_of(const std::vector<std::int64_t>& t) {
  file_samples s(2);
  for (std::size_t i = 0; i < t.size(); ++i) {
    const double v[2] = {i % 9 == 0 ? 2e38 : 0.5, static_cast<double>(i + 1)};
    s.push_back(t[i], v);
  }
  return s;
}

// The grid by the rule itself.
std::vector<std::uint32_t> by_rule(const file_samples& s, const file_grid& g, int k) {
  std::vector<std::uint32_t> want(static_cast<std::size_t>(g.samples), fill_stored);
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s.time(i) >= g.start.usec && s.time(i) <= g.end.usec)
      want[static_cast<std::size_t>((s.time(i) - g.start.usec) / second)] = s.stored(k)[i];
  return want;
}

struct memory final : channel_sink {
  std::vector<std::uint32_t> values;
  bool put(int, std::int64_t n, const std::uint32_t* v) override {
    values.insert(values.end(), v, v + n);
    return true;
  }
};

std::vector<std::uint32_t> channel_file(const std::string& path) {
  const std::string bytes = slurp(path);
  std::vector<std::uint32_t> v(bytes.size() / 4);
  std::memcpy(v.data(), bytes.data(), v.size() * 4);
  return v;
}

TEST(GridPlacement, KeepsTheLastRecordOfEachSecondInSlicesAndWhole) {
  std::mt19937_64 rng(17);
  int placed = 0, deferring = 0;
  for (int round = 0; round < 400; ++round) {
    const std::vector<std::int64_t> t = random_times(rng);
    const file_samples whole = samples_of(t);
    const file_grid g = round % 2 == 0 ? grid_of(whole) : repaired_grid_of(whole);
    if (g.status != set_status::done) continue;
    ++placed;
    SCOPED_TRACE(::testing::Message() << "round " << round);

    // In slices: the runs written in order, then the deferred records
    // over them in file order.
    grid_placement place(g);
    place.begin_at(0);
    std::array<memory, 2> out;
    std::array<std::int64_t, 2> missing{};
    std::vector<std::size_t> later;
    for (std::size_t i = 0; i < t.size();) {
      const std::size_t m = std::min(t.size() - i, 1 + static_cast<std::size_t>(rng() % 40));
      file_samples slice(2);
      for (std::size_t j = i; j < i + m; ++j) {
        std::uint32_t v[max_channels] = {whole.stored(1)[j], whole.stored(2)[j]};
        slice.push_back_stored(t[j], v);
      }
      ASSERT_TRUE(place.place(slice, [&](std::size_t r, std::int64_t) {
        later.push_back(i + r);
        return true;
      }));
      const bool end = i + m == t.size();
      for (int k = 1; k <= 2; ++k)
        ASSERT_TRUE(place.write_channel(slice, k, out[static_cast<std::size_t>(k - 1)],
                                        &missing[static_cast<std::size_t>(k - 1)],
                                        end ? g.samples : std::numeric_limits<std::int64_t>::min()));
      place.written(end ? g.samples : std::numeric_limits<std::int64_t>::min());
      i += m;
    }
    if (!later.empty()) ++deferring;
    for (int k = 1; k <= 2; ++k) {
      std::vector<std::uint32_t>& got = out[static_cast<std::size_t>(k - 1)].values;
      ASSERT_EQ(got.size(), static_cast<std::size_t>(g.samples));
      for (const std::size_t r : later)
        got[static_cast<std::size_t>((t[r] - g.start.usec) / second)] = whole.stored(k)[r];
      EXPECT_EQ(got, by_rule(whole, g, k)) << "channel " << k;
    }

    // Whole, as a file alone and as the second of a run, 30 s behind a
    // two-record file; each channel's invalid samples counted.
    temp_dir dir;
    const channel_list two = lemi424::first_channels(2);
    const set_target alone{dir / "alone", "S01", &lemi424::descriptor, two};
    quiet q;
    set_missing counted{};
    ASSERT_EQ(write_file_set(whole, g, alone, q, &counted), set_status::done);
    const set_target run{dir / "run", "S01", &lemi424::descriptor, two};
    file_samples before(2);
    const double v[2] = {1, 2};
    before.push_back(g.start.usec - 31 * second, v);
    before.push_back(g.start.usec - 30 * second, v);
    set_writer w;
    ASSERT_EQ(w.create(run, before, grid_of(before)), set_status::done);
    ASSERT_EQ(w.append(before, grid_of(before)), set_status::done);
    ASSERT_TRUE(w.can_take(g, 60 * second));
    ASSERT_EQ(w.append(whole, g), set_status::done);
    ASSERT_EQ(w.close(), set_status::done);
    for (int k = 1; k <= 2; ++k) {
      const std::vector<std::uint32_t> want = by_rule(whole, g, k);
      EXPECT_EQ(channel_file(channel_path(alone, k)), want) << "channel " << k;
      EXPECT_EQ(counted[static_cast<std::size_t>(k - 1)],
                std::count(want.begin(), want.end(), fill_stored));
      std::vector<std::uint32_t> in_run = channel_file(channel_path(run, k));
      ASSERT_EQ(in_run.size(), want.size() + 31);
      EXPECT_EQ(std::vector<std::uint32_t>(in_run.begin() + 2, in_run.begin() + 31),
                std::vector<std::uint32_t>(29, fill_stored));
      EXPECT_EQ(std::vector<std::uint32_t>(in_run.begin() + 31, in_run.end()), want);
    }
  }
  // The random files reached both kinds.
  EXPECT_GT(placed, 100);
  EXPECT_GT(deferring, 50);
}

}  // namespace
