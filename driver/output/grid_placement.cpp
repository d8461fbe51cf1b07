#include "driver/output/grid_placement.h"

#include <algorithm>

#include "qvt/qvt.h"

bool channel_sink::fill(int k, std::int64_t n) {
  // Most calls fill nothing (no gap before a file, none after it): the
  // block, 16 pages to fault in and write, is made only once one is due.
  if (n <= 0) return true;
  static const std::vector<std::uint32_t> block(1 << 14, fill_stored);
  for (std::int64_t left = n; left > 0;) {
    const std::int64_t m = std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size()));
    if (!put(k, m, block.data())) return false;
    left -= m;
  }
  return true;
}

bool file_sink::put(int k, std::int64_t n, const std::uint32_t* values) {
  data_file& f = files_[static_cast<std::size_t>(k - 1)];
  for (std::int64_t at = 0; at < n;) {
    const int m = static_cast<int>(std::min<std::int64_t>(n - at, 1 << 20));
    if (!qvt::put_stored(f, m, values + at)) return false;
    at += m;
  }
  return true;
}

bool grid_placement::write_channel(const file_samples& slice, int k, channel_sink& sink,
                                   std::int64_t* missing, std::int64_t to) const {
  std::int64_t invalid = 0;
  // The stored values are f4 with base 0 and factor 1: the channel's own
  // encoding, as the data set's header makes it.
  const std::uint32_t* v = slice.stored(k);
  std::int64_t next = this->next();
  for (const run& r : runs_) {
    if (r.second != next) {
      if (fills(next, r.second)) {
        if (!sink.fill(k, r.second - next)) return false;
        invalid += r.second - next;
      } else if (!sink.seek(k, r.second)) {
        return false;
      }
    }
    const std::uint32_t* values = v + r.from;
    const auto n = static_cast<std::int64_t>(r.records);
    if (!sink.put(k, n, values)) return false;
    if (missing != nullptr && slice.may_hold_invalid())
      invalid += std::count(values, values + n, fill_stored);
    next = r.second + n;
  }
  if (to != unset && to > next) {
    if (!sink.fill(k, to - next)) return false;
    invalid += to - next;
  }
  if (missing != nullptr) *missing += invalid;
  return true;
}

void grid_placement::written(std::int64_t to) {
  if (!runs_.empty()) {
    const run& r = runs_.back();
    last_ = r.second + static_cast<std::int64_t>(r.records) - 1;
  }
  if (to != unset) last_ = std::max(last_, to - 1);
  runs_.clear();
}
