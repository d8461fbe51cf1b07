/*
 * Derives a file's sampling grid from its first and last record times; the first check that fails
 * sets the status, which decides how much progress reporting tells.
 */
#include "driver/grid.h"

file_grid grid_of(const file_samples& samples) {
  file_grid g;
  const std::size_t records = samples.size();
  if (records == 0) return g;
  g.start = DT::date(samples.time(0));
  g.end = DT::date(samples.time(records - 1));
  if (!g.start.valid() || !g.end.valid()) {
    g.status = set_status::invalid_time;
    return g;
  }
  if (g.end.usec <= g.start.usec) {
    g.status = set_status::end_not_after_start;
    return g;
  }
  // Both ends count: a span of 10 sampling steps gives 11 samples, and a partial step is dropped.
  const std::int64_t n = (g.end.usec - g.start.usec) / sampling_usec + 1;
  if (!grid_fits(n)) {
    g.status = set_status::range_too_long;
    return g;
  }
  // Gaps leave fewer records than grid points and pass; more records could not each have their own
  // point.
  if (static_cast<std::size_t>(n) < records) {
    g.status = set_status::beyond_grid;
    return g;
  }
  g.samples = static_cast<int>(n);
  g.status = set_status::done;
  return g;
}

void tell_checks(const file_grid& grid, set_progress& progress) {
  if (grid.status == set_status::no_records) return;
  progress.range(grid.start, grid.end);
  if (grid.status == set_status::invalid_time ||
      grid.status == set_status::end_not_after_start)
    return;
  progress.sampling(DT::time(sampling_usec));
  if (grid.status == set_status::range_too_long ||
      grid.status == set_status::beyond_grid)
    return;
  progress.samples(grid.samples);
}
