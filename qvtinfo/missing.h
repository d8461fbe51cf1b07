// Indices missing on some channel: an index counts when any channel of
// the data set lacks a valid sample there, be it a missing sample or an
// index the channel does not hold. A season's coverage leaves these out
// of the time its data sets cover; they are the data set's missing
// seconds where it is sampled once a second.
#pragma once

#include <cstdint>

#include "qvtinfo/dataset.h"

namespace qvtinfo {

// The indices of r (cut to the data set's range) missing on at least one
// channel into `count`; none when there are no channels, as with no
// channel nothing can be missing. Stops at the first failed read.
read_failure missing_on_any(const dataset& d, const index_range& r,
                            std::int64_t& count, int block = default_block);

}  // namespace qvtinfo
