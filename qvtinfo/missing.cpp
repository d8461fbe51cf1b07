/*
 * Counts the indices that at least one channel lacks, by or-ing NaN flags over the columns of each
 * block that scan delivers.
 */
#include "qvtinfo/missing.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qvtinfo {

read_failure missing_on_any(const dataset& d, const index_range& r,
                            std::int64_t& count, int block) {
  count = 0;
  const std::size_t k = d.chans.size();
  const index_range all = range_of(d);
  const index_range in{std::max(r.first, all.first), std::min(r.end, all.end)};
  if (k == 0 || in.size() <= 0) return {};
  // Sized by the same block_for call scan's blocks follow, so a block's n flags fit.
  std::vector<unsigned char> any(static_cast<std::size_t>(block_for(d, in, block)));
  const auto f = [&](std::int64_t, int n, const double* const* cols) {
    std::fill_n(any.begin(), n, 0);
    for (std::size_t c = 0; c < k; ++c) {
      const double* v = cols[c];
      if (v == nullptr) {  // the channel holds none of the block
        // Every index of the block is missing here, so flags already set are dropped and nothing
        // counts twice.
        count += n;
        return;
      }
      for (int i = 0; i < n; ++i) any[std::size_t(i)] |= std::isnan(v[i]);
    }
    // Columns {1, NaN, 3} and {NaN, NaN, 3} give flags 1, 1, 0 and add 2.
    count += std::count(any.begin(), any.begin() + n, 1);
  };
  // Where no channel holds a sample, every channel misses it.
  const auto none = [&](std::int64_t, std::int64_t n) { count += n; };
  return scan(d, in, block, f, none);
}

}  // namespace qvtinfo
