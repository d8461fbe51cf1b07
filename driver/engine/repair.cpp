/*
 * Drops a file's stray records and counts those sharing a grid second. The times are copied and
 * sorted, then cut into pieces at wide gaps; small pieces beside a large one are strays. Samples
 * and sorted copy are both filtered by the same test, so repeats are counted among kept records
 * alone.
 */
#include "driver/engine/repair.h"

#include <algorithm>
#include <vector>

#include "driver/engine/grid.h"

namespace {

std::vector<time_strays::piece> pieces_of(std::span<const std::int64_t> sorted) {
  std::vector<time_strays::piece> pieces;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (i == 0 || sorted[i] - sorted[i - 1] > stray_gap_usec)
      pieces.push_back({sorted[i], sorted[i], 0});
    pieces.back().last = sorted[i];
    ++pieces.back().records;
  }
  return pieces;
}

}  // namespace

time_strays::time_strays(std::span<const std::int64_t> sorted)
    : time_strays(std::span<const piece>(pieces_of(sorted))) {}

time_strays::time_strays(std::span<const piece> pieces) {
  std::size_t largest = 0;
  for (const piece& p : pieces) largest = std::max(largest, p.records);
  // With no piece above the limit there is nothing to stray from: a short file keeps all its
  // records.
  if (largest <= stray_records_at_most) return;
  for (const piece& p : pieces)
    if (p.records <= stray_records_at_most) strays_.push_back(p);
}

// Needs the strays in ascending order. With strays 10..20 and 50..60, t = 30 finds the second,
// steps back to the first and fails 30 <= 20.
bool time_strays::strayed(std::int64_t t) const {
  const auto it = std::upper_bound(
      strays_.begin(), strays_.end(), t,
      [](std::int64_t v, const piece& p) { return v < p.first; });
  return it != strays_.begin() && t <= std::prev(it)->last;
}

// Seconds count from the earliest time: offsets of 0, 0.4, 1.0 and 1.2 s fall on seconds 0, 0, 1,
// 1, giving 2.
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
        // Numbered as read, before keep_if: read_input looks the site up by it.
        r.first_kept = i;
      }
    }
    const std::size_t before = samples.size();
    samples.keep_if([&](std::size_t i) { return keep[i] != 0; });
    samples.counts.stray_records = before - samples.size();
    // Left in, an early stray would also shift the start that seconds are counted from.
    sorted.erase(std::remove_if(sorted.begin(), sorted.end(),
                                [&](std::int64_t t) { return strays.strayed(t); }),
                 sorted.end());
  }
  // Each record on a grid second that an earlier one holds, counted once.
  samples.counts.repeated_seconds += repeated_seconds(sorted);
  return r;
}
