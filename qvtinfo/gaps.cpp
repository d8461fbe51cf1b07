#include "qvtinfo/gaps.h"

#include <algorithm>
#include <cmath>

namespace qvtinfo {

void mark_all_missing(const double* const* cols, std::size_t k, int n,
                      unsigned char* out) {
  std::fill_n(out, n, k > 0 ? 1 : 0);
  for (std::size_t c = 0; c < k; ++c) {
    const double* v = cols[c];
    if (v == nullptr) continue;
    for (int i = 0; i < n; ++i) out[i] &= std::isnan(v[i]);
  }
}

void gap_finder::add(const unsigned char* all_missing, int n) {
  for (int i = 0; i < n; ++i, ++next_) {
    if (all_missing[i]) {
      if (run_count_ == 0) run_first_ = next_;
      ++run_count_;
    } else if (run_count_ > 0) {
      close_run();
    }
  }
}

void gap_finder::add_same(bool missing, std::int64_t n) {
  if (n <= 0) return;
  if (missing) {
    if (run_count_ == 0) run_first_ = next_;
    run_count_ += n;
  } else if (run_count_ > 0) {
    close_run();
  }
  next_ += n;
}

void gap_finder::finish() {
  if (run_count_ > 0) close_run();
}

void gap_finder::close_run() {
  ++runs;
  samples += run_count_;
  if (kept.size() < keep_) kept.push_back({run_first_, run_count_});
  run_count_ = 0;
}

}  // namespace qvtinfo
