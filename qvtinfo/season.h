// Several data sets at once, a season of a station: one line each in time
// order, how much of the season's span they cover, and the gaps and
// overlaps.
//
//   data set   start                 end                   samples  channels
//   out/S01_a  2019-05-05T12:00:00Z  2019-05-05T12:59:59Z     3600         5
//   out/S01_b  2019-05-05T13:10:00Z  2019-05-05T13:59:59Z     3000         5
//
//   coverage  83.3% of 2h, longest gap 10m (2019-05-05T13:00:00Z to 2019-05-05T13:10:00Z)
//
//   gap  out/S01_a  out/S01_b  2019-05-05T13:00:00Z  2019-05-05T13:10:00Z  10m
//
// Each data set is held against everything before it in time order, not
// only against the one before: a data set that lies inside an earlier,
// longer one is an overlap, and a gap is time that no data set covers.
// A data set covers the time from its first sample to where its next
// sample would be due.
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
  std::int64_t sampling = 0; // for the digits its times need
  // Of the indices it supplies to the season (supplied_from), those
  // missing on some channel (missing.h).
  std::int64_t missing = 0;
};

// The entry of a data set that reach() accepted.
season_entry entry_of(const dataset& d, const std::string& name);

// A gap: from `from` to `to` no data set covers the time; `before` is the
// earlier data set, the one that reached furthest up to the gap, `after`
// the later one, which ends it. An overlap: `after` starts at `from`
// inside what `before` (of the earlier ones, the one that reaches
// furthest) covers, up to `to`.
struct junction {
  bool overlap = false;
  std::size_t before = 0, after = 0;  // indices into the sorted entries
  std::int64_t from = 0, to = 0;
};

// Where data sets overlap, the one that starts first (of equal starts,
// the one given first) supplies the time it covers, as the season's plot
// and the Python reader's seasons take it. For each entry, in the order
// given: the time from which it supplies up to its end, past its end
// where earlier ones cover all of it.
std::vector<std::int64_t> supplied_from(const std::vector<season_entry>& given);

// Sorts the entries by time (first sample, then end, then name) and finds
// the junctions of each one that holds samples with all before it.
std::vector<junction> junctions(std::vector<season_entry>& sets);

// How much of the span from the first sample of all to where the last
// one ends is covered by some data set, and the longest gap. A second a
// data set supplies but misses on some channel is not covered.
struct coverage {
  std::int64_t span = 0;
  std::int64_t covered = 0;
  std::int64_t missing = 0;  // time the data sets supply but miss
  const junction* longest = nullptr;  // into the junctions given; none: no gap
};
coverage coverage_of(const std::vector<season_entry>& sorted,
                     const std::vector<junction>& js);

// A part of a whole in percent with one decimal, rounded to 0.0% or
// 100.0% only when it is exactly that ("<0.1%", ">99.9%").
std::string coverage_text(std::int64_t part, std::int64_t whole);

void print_season(std::ostream& os, std::vector<season_entry> sets);

}  // namespace qvtinfo
