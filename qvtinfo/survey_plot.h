// The survey's stations as one SVG document (qvtinfo --survey ROOT --plot
// FILE.svg): one row a station with its recorded stretches as bars, the
// common windows shaded across the rows, each bar and window with its
// times in a tooltip, on one time axis in UTC.
#pragma once

#include <string>
#include <vector>

#include "qvtinfo/survey.h"

namespace qvtinfo {

void render_survey_svg(std::string& out, const std::vector<station_cover>& st,
                       const std::vector<common_window>& windows, int digits);

}  // namespace qvtinfo
