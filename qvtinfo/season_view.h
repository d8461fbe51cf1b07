// Several data sets of a season seen as one, for the season overview
// plot: one grid from the first sample of all to the last, the time no
// data set covers missing on every channel.
//
// Where data sets overlap, the one that starts first (of equal starts,
// the one given first) supplies every index it covers, missing or not,
// as the Python reader's seasons do; a later one fills only what no
// earlier one covers. The data sets must share the sampling interval,
// the channel names in their order and the grid.
#pragma once

#include <string>
#include <vector>

#include "qvtinfo/dataset.h"

namespace qvtinfo {

// Builds the season's view of `sets` (each accepted by reach(), none cut
// to a window) into `out`; its reads go through the members' own, so the
// members must outlive it. Empty when it could be built, else why not.
std::string season_view(const std::vector<const dataset*>& sets, dataset& out);

}  // namespace qvtinfo
