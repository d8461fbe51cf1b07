// Several data sets at once, a season of a station: one line each in time
// order, and the gaps and overlaps between consecutive ones.
//
//   data set   start                    end                      samples  channels
//   out/S01_a  05.05.2019 12:00:00.000  05.05.2019 12:59:59.000     3600         5
//   out/S01_b  05.05.2019 13:10:00.000  05.05.2019 13:59:59.000     3000         5
//
//   gap      out/S01_a  out/S01_b  05.05.2019 13:00:00.000  05.05.2019 13:10:00.000  10m
//
// A gap runs from where the next sample of the earlier data set was due to
// the first sample of the later one; an overlap from the first sample of
// the later one to where the earlier one (or the later one, if it ends
// first) ends.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "qvtinfo/dataset.h"

namespace qvtinfo {

struct season_entry {
  std::string name;          // as the data set was named
  std::int64_t samples = 0;  // indices the data set covers
  std::size_t channels = 0;
  std::int64_t first = 0;    // time of its first sample (or its date)
  std::int64_t last = 0;     // time of its last sample, when samples > 0
  std::int64_t end = 0;      // where its next sample would be due
};

// The entry of a data set that reach() accepted.
season_entry entry_of(const dataset& d, const std::string& name);

struct junction {
  bool overlap = false;
  std::size_t before = 0, after = 0;  // indices into the sorted entries
  std::int64_t from = 0, to = 0;
};

// Sorts the entries by time (first sample, then end, then name) and finds
// the junctions between consecutive ones that hold samples.
std::vector<junction> junctions(std::vector<season_entry>& sets);

void print_season(std::ostream& os, std::vector<season_entry> sets);

}  // namespace qvtinfo
