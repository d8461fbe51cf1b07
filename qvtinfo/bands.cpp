/*
 * Maps each closed run to a pixel interval, widens a narrow one, then appends it or merges it into
 * the last band.
 */
#include "qvtinfo/bands.h"

#include <algorithm>

namespace qvtinfo {

double band_maker::x_of(std::int64_t i) const {
  return x_left_ + static_cast<double>(i - first_) / static_cast<double>(n_) * width_;
}

void band_maker::close_run(std::int64_t run_first, std::int64_t run_count) {
  double x0 = x_of(run_first), x1 = x_of(run_first + run_count);
  if (x1 - x0 < min_width_) {
    // Centred on the run, and kept inside the plot.
    const double right = x_left_ + width_;
    // With x_left_ 0, width_ 100 and min_width_ 2, a run from 0 to 0.1 gets centre 1 and becomes 0
    // to 2.
    const double c = std::clamp((x0 + x1) / 2, x_left_ + min_width_ / 2,
                                right - min_width_ / 2);
    x0 = std::max(x_left_, c - min_width_ / 2);
    x1 = std::min(right, c + min_width_ / 2);
  }
  const std::int64_t last = run_first + run_count - 1;
  // Only the last band is compared, so runs must come in ascending order.
  if (!bands.empty() && x0 <= bands.back().x1) {
    band& b = bands.back();
    b.x1 = std::max(b.x1, x1);
    b.last = last;
    ++b.runs;
    b.samples += run_count;
  } else {
    bands.push_back({x0, x1, run_first, last, 1, run_count});
  }
}

}  // namespace qvtinfo
