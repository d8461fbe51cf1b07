// Gaps: runs of absolute sample indices missing on every channel.
//
// The summary lists them and the plot shades them; both read the data set
// in blocks, so a run is found across block ends as the flags stream by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qvtinfo/missing_runs.h"

namespace qvtinfo {

// A run of absolute sample indices missing on every channel.
struct gap {
  std::int64_t first = 0;
  std::int64_t count = 0;
};

// out[i] = 1 where every one of the k columns holds NaN at i, for i in
// 0 .. n-1; 0 everywhere when there are no columns, since with no channel
// nothing can be missing. A null column is all NaN.
void mark_all_missing(const double* const* cols, std::size_t k, int n,
                      unsigned char* out);

// Finds the gaps in a stream of per-index flags; runs may span blocks.
class gap_finder : public missing_runs<gap_finder> {
 public:
  // add, add_same and finish (missing_runs) take the flags of the
  // indices from `first` on: nonzero where every channel misses.
  gap_finder(std::int64_t first, std::size_t keep)
      : missing_runs(first), keep_(keep) {}

  std::vector<gap> kept;     // the first `keep` runs
  std::int64_t runs = 0;     // all runs
  std::int64_t samples = 0;  // indices in all runs

 private:
  friend class missing_runs<gap_finder>;
  void close_run(std::int64_t first, std::int64_t count);
  std::size_t keep_;
};

}  // namespace qvtinfo
