#include "driver/repair.h"

#include <algorithm>
#include <vector>

#include "driver/grid.h"

namespace {

// A run of the sorted times that lie within an hour of each other.
struct piece {
  std::int64_t first, last;
  std::size_t records;
};

std::vector<piece> pieces_of(const std::vector<std::int64_t>& sorted) {
  std::vector<piece> p;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (i == 0 || sorted[i] - sorted[i - 1] > stray_gap_usec)
      p.push_back({sorted[i], sorted[i], 0});
    p.back().last = sorted[i];
    ++p.back().records;
  }
  return p;
}

}  // namespace

repair_result repair_samples(file_samples& samples) {
  repair_result r;
  // One record a second in order: nothing strays, nothing repeats.
  if (samples.one_per_second()) return r;
  std::vector<std::int64_t> sorted(samples.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i] = samples.time(i);
  std::sort(sorted.begin(), sorted.end());

  std::vector<piece> pieces = pieces_of(sorted);
  std::size_t largest = 0;
  for (const piece& p : pieces) largest = std::max(largest, p.records);
  if (largest > stray_records_at_most) {
    std::vector<piece> strays;
    for (const piece& p : pieces)
      if (p.records <= stray_records_at_most) strays.push_back(p);
    if (!strays.empty()) {
      // The strays' times, in order: a record strays when its time lies in
      // one of them.
      const auto strayed = [&](std::int64_t t) {
        const auto it = std::upper_bound(
            strays.begin(), strays.end(), t,
            [](std::int64_t v, const piece& p) { return v < p.first; });
        return it != strays.begin() && t <= std::prev(it)->last;
      };
      std::vector<char> keep(samples.size());
      bool first_found = false;
      for (std::size_t i = 0; i < keep.size(); ++i) {
        keep[i] = !strayed(samples.time(i));
        if (keep[i] && !first_found) {
          first_found = true;
          r.first_kept = i;
        }
      }
      const std::size_t before = samples.size();
      samples.keep_if([&](std::size_t i) { return keep[i] != 0; });
      samples.counts.stray_records = before - samples.size();
      sorted.erase(std::remove_if(sorted.begin(), sorted.end(), strayed),
                   sorted.end());
    }
  }
  // Each record on a grid second that an earlier one holds, counted once.
  if (!sorted.empty()) {
    const std::int64_t start = sorted.front();
    for (std::size_t i = 1; i < sorted.size(); ++i)
      if ((sorted[i] - start) / sampling_usec ==
          (sorted[i - 1] - start) / sampling_usec)
        ++samples.counts.repeated_seconds;
  }
  return r;
}
