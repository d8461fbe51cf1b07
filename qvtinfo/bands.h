// Shaded bands of the plot: runs of missing samples, drawn at least a few
// pixels wide whatever the zoom, so that one lost second in a month still
// shows, and merged where they touch at pixel scale, so that a channel
// missing every other sample gives one band per stretch, not one per
// sample: the document's size stays bounded by its width.
#pragma once

#include <cstdint>
#include <vector>

#include "qvtinfo/missing_runs.h"

namespace qvtinfo {

struct band {
  double x0 = 0, x1 = 0;        // pixels
  std::int64_t first = 0;       // first missing index of the first run
  std::int64_t last = 0;        // last missing index of the last run
  std::int64_t runs = 0;        // runs merged into the band
  std::int64_t samples = 0;     // missing indices in them
};

class band_maker : public missing_runs<band_maker> {
 public:
  // Indices first .. first + n - 1 spread over [x_left, x_left + width].
  // add, add_same and finish (missing_runs) take the indices' flags.
  band_maker(std::int64_t first, std::int64_t n, double x_left, double width,
             double min_width)
      : missing_runs(first), first_(first), n_(n), x_left_(x_left),
        width_(width), min_width_(min_width) {}

  std::vector<band> bands;

 private:
  friend class missing_runs<band_maker>;
  double x_of(std::int64_t i) const;
  void close_run(std::int64_t run_first, std::int64_t run_count);
  std::int64_t first_, n_;
  double x_left_, width_, min_width_;
};

}  // namespace qvtinfo
