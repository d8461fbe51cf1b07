// The at-a-glance summary of a data set: header values, one row of
// figures per channel, and the gaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "qvtinfo/dataset.h"
#include "qvtinfo/gaps.h"

namespace qvtinfo {

// Figures of one channel over the samples it holds (offset .. offset +
// length - 1): a sample of the data set the channel does not hold is not
// counted as missing here, it shows in the gaps and in `samples`.
struct channel_stats {
  std::int64_t samples = 0;
  std::int64_t missing = 0;
  double min = 0;
  double max = 0;
  double sum = 0;
  std::int64_t valid() const { return samples - missing; }
  double mean() const;
};

struct summary {
  index_range range;
  std::vector<channel_stats> chans;
  std::vector<gap> gaps;  // the first ones, as many as were asked for
  std::int64_t gap_runs = 0;
  std::int64_t gap_samples = 0;
};

inline constexpr std::size_t listed_gaps = 20;

// Reads every channel once, in blocks, and fills s.
read_failure summarize(const dataset& d, summary& s,
                       std::size_t keep_gaps = listed_gaps,
                       int block = default_block);

void print_summary(std::ostream& os, const dataset& d, const summary& s);

}  // namespace qvtinfo
