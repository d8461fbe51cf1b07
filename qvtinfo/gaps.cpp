/*
 * Flags the indices where every channel is NaN and tallies the runs that missing_runs closes.
 */
#include "qvtinfo/gaps.h"

#include <algorithm>
#include <cmath>

namespace qvtinfo {

void mark_all_missing(const double* const* cols, std::size_t k, int n,
                      unsigned char* out) {
  // Columns can only clear flags: {NaN, 5} and {NaN, NaN} leave 1, 0.
  std::fill_n(out, n, k > 0 ? 1 : 0);
  for (std::size_t c = 0; c < k; ++c) {
    const double* v = cols[c];
    if (v == nullptr) continue;
    for (int i = 0; i < n; ++i) out[i] &= std::isnan(v[i]);
  }
}

void gap_finder::close_run(std::int64_t first, std::int64_t count) {
  ++runs;
  samples += count;
  // Later runs still count in the totals.
  if (kept.size() < keep_) kept.push_back({first, count});
}

}  // namespace qvtinfo
