#include "driver/engine/record_plan.h"

#include <algorithm>
#include <bit>

namespace {

// Sets bits [from, to) of `bits`.
void set_bits(std::vector<std::uint64_t>& bits, std::size_t from, std::size_t to) {
  while (from < to) {
    const std::size_t bit = from % 64, n = std::min<std::size_t>(64 - bit, to - from);
    bits[from / 64] |= (n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1) << bit;
    from += n;
  }
}

// Whether bits [from, to) are all `value`.
bool all_bits(const std::vector<std::uint64_t>& bits, std::size_t from, std::size_t to,
              bool value) {
  while (from < to) {
    const std::size_t bit = from % 64, n = std::min<std::size_t>(64 - bit, to - from);
    const std::uint64_t mask = (n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1) << bit;
    if ((bits[from / 64] & mask) != (value ? mask : 0)) return false;
    from += n;
  }
  return true;
}

// A run of records over all parts: its first record's number among them.
struct file_run {
  record_times::run r;
  std::size_t from;
};

}  // namespace

void record_times::add_one(std::int64_t t) {
  if (!runs_.empty()) {
    run& r = runs_.back();
    if (t == r.first + static_cast<std::int64_t>(r.records) * sampling_usec) {
      ++r.records;
      ++size_;
      return;
    }
  }
  runs_.push_back({t, size_, 1});
  ++size_;
}

void record_times::add(const file_samples& slice) {
  const std::size_t m = slice.size();
  if (m == 0) return;
  for (const std::size_t r : slice.bad_records()) bad_.push_back(size_ + r);
  if (slice.one_per_second()) {
    add_one(slice.time(0));
    runs_.back().records += m - 1;
    size_ += m - 1;
    return;
  }
  for (std::size_t i = 0; i < m; ++i) add_one(slice.time(i));
}

std::int64_t record_times::at(std::size_t i) const {
  const auto r = std::upper_bound(runs_.begin(), runs_.end(), i,
                                  [](std::size_t v, const run& g) { return v < g.from; }) -
                 1;
  return r->first + static_cast<std::int64_t>(i - r->from) * sampling_usec;
}

std::int64_t record_times::first() const { return runs_.front().first; }
std::int64_t record_times::last() const { return runs_.back().last(); }

bool record_plan::none_reached(std::int64_t from, std::int64_t to) const {
  return all_bits(reached_, static_cast<std::size_t>(from), static_cast<std::size_t>(to), false);
}

bool record_plan::keeps_all(std::size_t from, std::size_t to) const {
  return to <= records_read_ && all_bits(winners_, from, to, true);
}

record_plan plan_records(std::span<const record_times* const> parts, bool repair) {
  record_plan p;
  std::vector<file_run> runs;
  std::size_t total = 0, bad = 0;
  for (const record_times* t : parts) {
    for (const record_times::run& r : t->runs()) runs.push_back({r, total + r.from});
    total += t->size();
    bad += t->bad().size();
  }
  p.records_read_ = total;
  if (total == 0) return p;  // no records: the grid says so

  time_strays strays;
  // Whether a run strays: its records lie a second apart, so in one
  // piece of the sorted times.
  const auto strayed = [&](const file_run& f) { return repair && strays.strayed(f.r.first); };
  if (!repair) {
    p.records = total;
    p.bad_values = bad;
    p.grid = grid_of_records(total, runs.front().r.first, runs.back().r.last(), false);
  } else {
    // The pieces of the sorted times, from the runs in time order: one
    // piece goes on while the next run begins within an hour of its end.
    std::vector<file_run> by_time = runs;
    std::sort(by_time.begin(), by_time.end(),
              [](const file_run& a, const file_run& b) { return a.r.first < b.r.first; });
    std::vector<time_strays::piece> pieces;
    for (const file_run& f : by_time) {
      if (pieces.empty() || f.r.first - pieces.back().last > stray_gap_usec)
        pieces.push_back({f.r.first, f.r.last(), 0});
      pieces.back().last = std::max(pieces.back().last, f.r.last());
      pieces.back().records += f.r.records;
    }
    strays = time_strays(pieces);
    std::size_t kept = 0;
    std::int64_t earliest = 0, latest = 0;
    bool found = false;
    for (const file_run& f : runs) {
      if (strayed(f)) continue;
      if (!found) p.first_kept = f.from;
      earliest = found ? std::min(earliest, f.r.first) : f.r.first;
      latest = found ? std::max(latest, f.r.last()) : f.r.last();
      found = true;
      kept += f.r.records;
    }
    if (!strays.empty())
      for (const record_times* t : parts)
        for (const std::size_t r : t->bad())
          if (strays.strayed(t->at(r))) --bad;
    p.records = kept;
    p.bad_values = bad;
    p.stray_records = total - kept;
    p.grid = found ? grid_of_records(kept, earliest, latest, true) : file_grid{};
  }
  if (p.grid.status != set_status::done) return p;

  // From the last record back: the first met on a grid second is the
  // last one on it in file order, whose values the second keeps. A run
  // that meets no second taken is kept whole, a word at a time.
  const auto n = static_cast<std::size_t>(p.grid.samples);
  p.reached_.assign((n + 63) / 64, 0);
  p.winners_.assign((total + 63) / 64, 0);
  const std::int64_t start = p.grid.start.usec, end = p.grid.end.usec;
  std::size_t on_grid = 0;
  for (auto f = runs.rbegin(); f != runs.rend(); ++f) {
    const record_times::run& r = f->r;
    if (strayed(*f) || r.last() < start || r.first > end) continue;
    // The run's records in the grid: lo .. hi, on seconds from `a` on.
    const std::size_t lo =
        r.first >= start ? 0
                         : static_cast<std::size_t>((start - r.first + sampling_usec - 1) / sampling_usec);
    const std::size_t hi = r.last() <= end ? r.records - 1
                                           : static_cast<std::size_t>((end - r.first) / sampling_usec);
    const std::int64_t t = r.first + static_cast<std::int64_t>(lo) * sampling_usec;
    const auto a = static_cast<std::size_t>(p.slot(t));
    const std::size_t len = hi - lo + 1;
    on_grid += len;
    if (all_bits(p.reached_, a, a + len, false)) {
      set_bits(p.reached_, a, a + len);
      set_bits(p.winners_, f->from + lo, f->from + hi + 1);
      p.occupied += len;
      continue;
    }
    for (std::size_t j = len; j-- > 0;) {
      const std::size_t s = a + j;
      std::uint64_t& w = p.reached_[s / 64];
      const std::uint64_t bit = std::uint64_t{1} << (s % 64);
      if ((w & bit) != 0) continue;
      w |= bit;
      ++p.occupied;
      const std::size_t g = f->from + lo + j;
      p.winners_[g / 64] |= std::uint64_t{1} << (g % 64);
    }
  }
  // Repairing, every kept record is on the grid: those beyond one a
  // second repeat a second taken.
  if (repair) p.repeated_seconds = p.records - p.occupied;
  else p.skipped_records = total - on_grid;
  return p;
}
