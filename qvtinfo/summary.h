// The at-a-glance summary of a data set: header values, one row of
// figures per channel, and the gaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "qvtinfo/dataset.h"
#include "qvtinfo/gaps.h"

namespace qvtinfo {

// Figures of one channel over the samples it holds (offset .. offset +
// length - 1): a sample of the data set the channel does not hold is not
// counted as missing here, it shows in the gaps and in `samples`. An
// infinite sample (f4 stores an overflow as one, and a scale can make
// one) is valid but takes no part in minimum, maximum and mean, which
// are over the finite samples.
struct channel_stats {
  std::int64_t samples = 0;
  std::int64_t missing = 0;
  std::int64_t infinite = 0;
  double min = 0;
  double max = 0;
  double sum = 0;
  // The same sum in units of 2^64: the plain sum of values near the
  // largest double overflows, while their mean, which lies between
  // minimum and maximum, is still a double.
  double sum_scaled = 0;
  std::int64_t valid() const { return samples - missing; }
  std::int64_t finite() const { return valid() - infinite; }
  double mean() const;
};

struct summary {
  index_range range;
  std::vector<channel_stats> chans;
  std::vector<gap> gaps;  // the first ones, as many as were asked for
  std::int64_t gap_runs = 0;
  std::int64_t gap_samples = 0;
  // A channel's response line (response.h), empty where it names none.
  std::vector<std::string> responses;
};

inline constexpr std::size_t listed_gaps = 20;

// Reads every channel once, in blocks, and fills s.
read_failure summarize(const dataset& d, summary& s,
                       std::size_t keep_gaps = listed_gaps,
                       int block = default_block);

void print_summary(std::ostream& os, const dataset& d, const summary& s);

// A part of a whole as a percentage with two decimals, "0%" for none;
// never rounded to 0.00% or 100.00% unless it is exactly that: "<0.01%"
// and ">99.99%" stand for a part that is nearly nothing or nearly all.
std::string share_text(std::int64_t part, std::int64_t whole);

}  // namespace qvtinfo
