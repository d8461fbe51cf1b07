#include "driver/engine/record_plan.h"

#include <algorithm>
#include <bit>

void record_times::add(const file_samples& slice) {
  const std::size_t m = slice.size();
  if (m == 0) return;
  for (const std::size_t r : slice.bad_records()) bad_.push_back(size_ + r);
  if (slice.one_per_second()) {
    const std::int64_t t = slice.time(0);
    // A logger's slices follow each other one second on: one entry for
    // the whole run.
    if (!segments_.empty()) {
      segment& s = segments_.back();
      if (s.at == npos &&
          t == s.first + static_cast<std::int64_t>(s.records) * sampling_usec) {
        s.records += m;
        size_ += m;
        return;
      }
    }
    segments_.push_back({t, size_, m, npos});
  } else {
    segments_.push_back({slice.time(0), size_, m, times_.size()});
    for (std::size_t i = 0; i < m; ++i) times_.push_back(slice.time(i));
  }
  size_ += m;
}

std::int64_t record_times::at(std::size_t i) const {
  const auto s = std::upper_bound(
                     segments_.begin(), segments_.end(), i,
                     [](std::size_t v, const segment& g) { return v < g.from; }) -
                 1;
  const std::size_t j = i - s->from;
  return s->at == npos ? s->first + static_cast<std::int64_t>(j) * sampling_usec
                       : times_[s->at + j];
}

std::int64_t record_times::first() const { return at(0); }
std::int64_t record_times::last() const { return at(size_ - 1); }

bool record_plan::none_reached(std::int64_t from, std::int64_t to) const {
  auto a = static_cast<std::size_t>(from);
  const auto b = static_cast<std::size_t>(to);
  for (; a < b && a % 64 != 0; ++a)
    if (reached_[a / 64] >> (a % 64) & 1) return false;
  for (; a + 64 <= b; a += 64)
    if (reached_[a / 64] != 0) return false;
  for (; a < b; ++a)
    if (reached_[a / 64] >> (a % 64) & 1) return false;
  return true;
}

record_plan plan_records(std::span<const record_times* const> parts, bool repair) {
  record_plan p;
  std::size_t total = 0;
  for (const record_times* t : parts) total += t->size();
  p.records_read_ = total;
  if (total == 0) return p;  // no records: the grid says so
  // Each part's first record's number over all parts.
  std::vector<std::size_t> base(parts.size(), 0);
  for (std::size_t q = 1; q < parts.size(); ++q) base[q] = base[q - 1] + parts[q - 1]->size();
  const auto each = [&](auto f) {
    for (std::size_t q = 0; q < parts.size(); ++q)
      parts[q]->for_each([&](std::size_t i, std::int64_t t) { f(base[q] + i, t); });
  };

  time_strays strays;
  std::size_t bad = 0;
  for (const record_times* t : parts) bad += t->bad().size();
  if (!repair) {
    std::int64_t first = 0, last = 0;
    bool any = false;
    for (const record_times* t : parts) {
      if (t->empty()) continue;
      if (!any) first = t->first();
      any = true;
      last = t->last();
    }
    p.records = total;
    p.bad_values = bad;
    p.grid = grid_of_records(total, first, last, false);
  } else {
    std::vector<std::int64_t> sorted;
    sorted.reserve(total);
    each([&](std::size_t, std::int64_t t) { sorted.push_back(t); });
    std::sort(sorted.begin(), sorted.end());
    strays = time_strays(sorted);
    if (!strays.empty()) {
      sorted.erase(std::remove_if(sorted.begin(), sorted.end(),
                                  [&](std::int64_t t) { return strays.strayed(t); }),
                   sorted.end());
      bool found = false;
      each([&](std::size_t i, std::int64_t t) {
        if (!found && !strays.strayed(t)) {
          found = true;
          p.first_kept = i;
        }
      });
      for (const record_times* t : parts)
        for (const std::size_t r : t->bad())
          if (strays.strayed(t->at(r))) --bad;
    }
    p.records = sorted.size();
    p.bad_values = bad;
    p.stray_records = total - sorted.size();
    p.repeated_seconds = repeated_seconds(sorted);
    p.grid = sorted.empty() ? file_grid{}
                            : grid_of_records(sorted.size(), sorted.front(),
                                              sorted.back(), true);
  }
  if (p.grid.status != set_status::done) return p;

  // From the last record back: the first met on a grid second is the
  // last one on it in file order, whose values the second keeps.
  const auto n = static_cast<std::size_t>(p.grid.samples);
  p.reached_.assign((n + 63) / 64, 0);
  p.winners_.assign((total + 63) / 64, 0);
  const std::int64_t start = p.grid.start.usec, end = p.grid.end.usec;
  for (std::size_t q = parts.size(); q-- > 0;)
    parts[q]->for_each_reverse([&](std::size_t i, std::int64_t t) {
      if (t < start || t > end || (repair && strays.strayed(t))) return;
      const auto s = static_cast<std::size_t>(p.slot(t));
      std::uint64_t& w = p.reached_[s / 64];
      const std::uint64_t bit = std::uint64_t{1} << (s % 64);
      if ((w & bit) != 0) return;
      w |= bit;
      ++p.occupied;
      const std::size_t g = base[q] + i;
      p.winners_[g / 64] |= std::uint64_t{1} << (g % 64);
    });
  return p;
}
