/*
 * Turns a first and a last record time into a one-second grid, or into the status that refuses it.
 * The functions that make grids differ in how they come by the two times and in whether the number
 * of records counts; grid_from() does the checks for them all. tell_checks() replays their outcome
 * from the status alone, so its order must follow that of grid_from().
 */
#include "driver/engine/grid.h"

#include <algorithm>

namespace {

file_grid grid_from(std::size_t records, std::int64_t first,
                    std::int64_t last, bool repaired) {
  file_grid g;
  g.start = DT::date(first);
  g.end = DT::date(last);
  if (!g.start.valid() || !g.end.valid()) {
    g.status = set_status::invalid_time;
    return g;
  }
  // A single record fails here as well, its start and end being equal.
  if (g.end.usec <= g.start.usec) {
    g.status = set_status::end_not_after_start;
    return g;
  }
  // Both ends count: times 10 s apart give 10 + 1 = 11 samples, and so do times 10.5 s apart.
  const std::int64_t n = (g.end.usec - g.start.usec) / sampling_usec + 1;
  if (!grid_fits(n)) {
    g.status = set_status::range_too_long;
    return g;
  }
  if (!repaired && static_cast<std::size_t>(n) < records) {
    g.status = set_status::beyond_grid;
    return g;
  }
  // Cannot overflow: grid_fits() has bounded n.
  g.samples = static_cast<int>(n);
  g.status = set_status::done;
  return g;
}

}  // namespace

file_grid grid_of(const file_samples& samples) {
  if (samples.empty()) return file_grid{};
  return grid_from(samples.size(), samples.time(0),
                   samples.time(samples.size() - 1), false);
}

file_grid grid_of_records(std::size_t records, std::int64_t first,
                          std::int64_t last, bool repaired) {
  return grid_from(records, first, last, repaired);
}

file_grid grid_between(std::int64_t first, std::int64_t last) {
  return grid_from(0, first, last, true);
}

file_grid repaired_grid_of(const file_samples& samples) {
  if (samples.empty()) return file_grid{};
  std::int64_t first = samples.time(0), last = first;
  // Without one record per second the extremes may lie anywhere, so every time is looked at.
  if (!samples.one_per_second())
    for (std::size_t i = 1; i < samples.size(); ++i) {
      first = std::min(first, samples.time(i));
      last = std::max(last, samples.time(i));
    }
  else
    last = samples.time(samples.size() - 1);
  return grid_from(samples.size(), first, last, true);
}

void tell_checks(const file_grid& grid, set_progress& progress) {
  if (grid.status == set_status::no_records) return;
  progress.range(grid.start, grid.end);
  if (grid.status == set_status::invalid_time ||
      grid.status == set_status::end_not_after_start)
    return;
  progress.sampling(DT::time(sampling_usec));
  // No count to tell: `samples` is set only after both checks.
  if (grid.status == set_status::range_too_long ||
      grid.status == set_status::beyond_grid)
    return;
  progress.samples(grid.samples);
}

std::size_t records_off_grid(const file_samples& samples, const file_grid& grid) {
  if (grid.status != set_status::done || samples.one_per_second()) return 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::int64_t t = samples.time(i);
    n += t < grid.start.usec || t > grid.end.usec;
  }
  return n;
}
