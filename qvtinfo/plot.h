// A quick-look plot of a data set as one self-contained SVG document.
//
// One panel per channel, stacked on a shared time axis; each panel has its
// channel's number, name and unit and a value scale. The samples are
// reduced to their minimum and maximum per pixel column, so the document's
// size depends on the plot's width, not on the data set's length. The line
// breaks wherever samples are missing; runs missing on every channel (the
// gaps) are shaded across all panels, runs one channel alone misses in its
// own panel, each band a few pixels wide at least and with its times in a
// tooltip (bands.h). A season's overview is the plot of its season view
// (season_view.h). Infinite samples cannot be placed
// on a scale: the line skips them and marks their columns at the panel's
// top edge (+inf) or bottom edge (-inf); the scale is that of the finite
// samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qvtinfo/dataset.h"

namespace qvtinfo {

// Text with &, <, >, " and ' escaped, for XML text and attributes.
std::string xml_escape(const std::string& s);

// Tick step for a time axis of `span` microseconds: a round clock step
// giving at most `max_ticks` ticks.
std::int64_t time_step(std::int64_t span, int max_ticks);

// A round value step (1, 2 or 5 times a power of ten) of at least range /
// max_ticks.
double value_step(double range, int max_ticks);

// The value range of a panel whose samples span lo .. hi (finite, lo <=
// hi), widened where it is one value or too narrow to divide by, so that
// every sample's place in the panel is a number.
void widen_flat(double& lo, double& hi);

// Panels a plot holds at most; a data set of more channels is refused by
// the program (the document would grow with every panel).
inline constexpr std::size_t max_panels = 100;

// Renders the plot into out.
read_failure render_svg(std::string& out, const dataset& d,
                        int block = default_block);

}  // namespace qvtinfo
