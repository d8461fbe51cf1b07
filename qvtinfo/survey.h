// A survey's stations side by side (qvtinfo --survey ROOT): each
// station's span and coverage, then the windows in which two or more of
// them recorded at the same time, for remote-reference processing.
//
//   station  data sets  from                  to                    span  coverage
//   S01              2  2019-05-05T00:00:00Z  2019-05-08T00:00:00Z  3d    100.0%
//   S02              1  2019-05-06T00:00:00Z  2019-05-07T00:00:00Z  1d    100.0%
//
//   windows of 2 stations or more, 1h or longer: 1
//   window 2019-05-06T00:00:00Z 2019-05-07T00:00:00Z 1d S01 S02
//
// A station is a header's site. A data set covers the time from its first
// sample to where its next sample would be due (as in a season), missing
// samples inside it included; a station covers what its data sets cover.
// A window is a maximal stretch of time over which the set of stations
// covering it stays the same and holds at least min_stations of them;
// windows shorter than min_length are left out. Its end is exclusive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "qvtinfo/season.h"

namespace qvtinfo {

// A stretch of time [from, to), DT::date counts.
struct time_span {
  std::int64_t from = 0, to = 0;
};

struct station_cover {
  std::string name;
  std::size_t datasets = 0;
  std::vector<time_span> spans;  // sorted, apart and not touching
  std::int64_t covered() const;
};

struct survey_member {
  std::string station;  // the header's site
  season_entry entry;
};

// The stations of the members, sorted by name, each with its spans.
std::vector<station_cover> stations_of(const std::vector<survey_member>& members);

struct common_window {
  time_span span;
  std::vector<std::string> stations;  // sorted
};

std::vector<common_window> common_windows(const std::vector<station_cover>& st,
                                          std::size_t min_stations,
                                          std::int64_t min_length);

// The report above; `digits` fraction digits in every time.
void print_survey(std::ostream& os, const std::vector<station_cover>& st,
                  const std::vector<common_window>& windows,
                  std::size_t min_stations, std::int64_t min_length, int digits);

// The headers of a survey folder: ROOT/*.qvt and ROOT/*/*.qvt (one folder
// a station, as mtsurvey writes them), by path; false with the reason
// when ROOT cannot be listed.
bool survey_headers(const std::string& root, std::vector<std::string>& headers,
                    std::string& error);

// "note: 2 sites: S01, S02" for a season of data sets of more than one
// site (sorted, an empty site as "-"); empty for one site.
std::string sites_note(std::vector<std::string> sites);

}  // namespace qvtinfo
