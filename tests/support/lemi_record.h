// LEMI-424 record lines as the logger writes them: 24 fields, separated
// by blanks. Fields 0 to 5 are the time, 6 to 14 the nine values, 15 to
// 23 the supply voltage, the site's height and position, and three fields
// the converter does not use.
#pragma once

#include <array>
#include <string>
#include <string_view>

// Fields 6 to 14 in record order: Bx By Bz Te Tf Ex Ey Ex2 Ey2.
using lemi_values = std::array<double, 9>;

// A plausible reading of a site.
inline constexpr lemi_values typical_values = {
    21453.123, 1732.456, 43612.789, 21.40, 24.90, 35.000, -28.000, 33.950, -28.560};

// Fields 15 to 23 of two sites: height 315.4 at 4930.5012 N 02401.7700 E,
// and height 179.3 at 5027.1234 N 03030.5678 E.
inline constexpr std::string_view site_a = "12.61 315.4 4930.5012 N 02401.7700 E 8 2 0";
inline constexpr std::string_view site_b = "12.13 179.3 5027.1234 N 03030.5678 E 2 09 0";

// Fields 0 to 5 of 12:00:00 + s seconds on 5 May 2019:
// "2019 05 05 hh mm ss", the hour 12 + s / 3600.
std::string lemi_time(int s);

// One record, without a line end: `time` as fields 0 to 5, the values
// with three decimals (exact for the halves and eighths tests compare
// samples by), then `rest` as fields 15 to 23.
std::string lemi_record(std::string_view time,
                        const lemi_values& values = typical_values,
                        std::string_view rest = site_a);
