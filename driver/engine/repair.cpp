#include "driver/engine/repair.h"

#include <algorithm>
#include <vector>

#include "driver/engine/grid.h"

time_strays::time_strays(std::span<const std::int64_t> sorted) {
  // The runs of the sorted times that lie within an hour of each other.
  struct run {
    std::int64_t first, last;
    std::size_t records;
  };
  std::vector<run> runs;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (i == 0 || sorted[i] - sorted[i - 1] > stray_gap_usec)
      runs.push_back({sorted[i], sorted[i], 0});
    runs.back().last = sorted[i];
    ++runs.back().records;
  }
  std::size_t largest = 0;
  for (const run& r : runs) largest = std::max(largest, r.records);
  if (largest <= stray_records_at_most) return;
  for (const run& r : runs)
    if (r.records <= stray_records_at_most) pieces_.push_back({r.first, r.last});
}

bool time_strays::strayed(std::int64_t t) const {
  const auto it = std::upper_bound(
      pieces_.begin(), pieces_.end(), t,
      [](std::int64_t v, const piece& p) { return v < p.first; });
  return it != pieces_.begin() && t <= std::prev(it)->last;
}

std::size_t repeated_seconds(std::span<const std::int64_t> sorted) {
  std::size_t n = 0;
  if (sorted.empty()) return n;
  const std::int64_t start = sorted.front();
  for (std::size_t i = 1; i < sorted.size(); ++i)
    if ((sorted[i] - start) / sampling_usec == (sorted[i - 1] - start) / sampling_usec) ++n;
  return n;
}

repair_result repair_samples(file_samples& samples) {
  repair_result r;
  // One record a second in order: nothing strays, nothing repeats.
  if (samples.one_per_second()) return r;
  std::vector<std::int64_t> sorted(samples.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i] = samples.time(i);
  std::sort(sorted.begin(), sorted.end());

  const time_strays strays(sorted);
  if (!strays.empty()) {
    std::vector<char> keep(samples.size());
    bool first_found = false;
    for (std::size_t i = 0; i < keep.size(); ++i) {
      keep[i] = !strays.strayed(samples.time(i));
      if (keep[i] && !first_found) {
        first_found = true;
        r.first_kept = i;
      }
    }
    const std::size_t before = samples.size();
    samples.keep_if([&](std::size_t i) { return keep[i] != 0; });
    samples.counts.stray_records = before - samples.size();
    sorted.erase(std::remove_if(sorted.begin(), sorted.end(),
                                [&](std::int64_t t) { return strays.strayed(t); }),
                 sorted.end());
  }
  // Each record on a grid second that an earlier one holds, counted once.
  samples.counts.repeated_seconds += repeated_seconds(sorted);
  return r;
}
