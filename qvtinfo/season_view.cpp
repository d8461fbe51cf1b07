/*
 * Joins several data sets into one by index arithmetic, copying no samples. After checking that
 * the members agree, it sorts them by start and cuts them into pieces that don't overlap, ordered
 * by season index. The same list of pieces then yields the held spans and serves the reads, which
 * pass through to the members' own read functions.
 */
#include "qvtinfo/season_view.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

namespace qvtinfo {

namespace {

// The member's indices lo .. hi-1 land at the season's index `at`.
struct piece {
  const dataset* d;
  std::int64_t lo, hi, at;
};

std::string names_of(const dataset& d) {
  std::string t;
  for (const channel_info& c : d.chans) t += (t.empty() ? "" : " ") + c.name;
  return t.empty() ? "(no channels)" : t;
}

}  // namespace

std::string season_view(const std::vector<const dataset*>& sets, dataset& out) {
  struct member {
    const dataset* d;
    index_range r;
    std::int64_t first;  // time of its first sample
  };
  std::vector<member> ms;
  for (const dataset* d : sets) {
    const index_range r = range_of(*d);
    // Empty members drop out here, so the ones left have a first sample to sort by and ms[0]
    // exists past the check below.
    if (r.size() > 0) ms.push_back({d, r, time_of(*d, r.first)});
  }
  if (ms.empty()) return "none of the data sets holds a sample";
  // Refers to the data set itself, not to its entry in ms, so it still means the first one given
  // after the sort reorders ms.
  const dataset& head = *ms[0].d;
  for (const member& m : ms) {
    if (m.d->sampling.usec != head.sampling.usec)
      return m.d->path + " is sampled every " + m.d->sampling.get() +
             ", " + head.path + " every " + head.sampling.get();
    if (names_of(*m.d) != names_of(head))
      return m.d->path + " has the channels " + names_of(*m.d) + ", " +
             head.path + " " + names_of(head);
  }
  // Stable, so that of equal starts the one given first stays ahead and wins the overlap.
  std::stable_sort(ms.begin(), ms.end(), [](const member& a, const member& b) {
    return a.first < b.first;
  });
  const std::int64_t t0 = ms[0].first, s = head.sampling.usec;
  auto pieces = std::make_shared<std::vector<piece>>();
  std::int64_t covered = INT64_MIN;
  for (const member& m : ms) {
    if ((m.first - t0) % s != 0)
      return "the samples of " + m.d->path + " fall between those of " +
             ms[0].d->path;
    // With members of 10 and 8 samples, the second starting 6 intervals later: at = 6, end = 14,
    // covered = 10, so from = 10 and the piece skips the second's first 4 samples.
    const std::int64_t at = (m.first - t0) / s;
    const std::int64_t end = at + m.r.size();
    // Every member before started no later, so together they cover all
    // up to the furthest end reached.
    const std::int64_t from = std::max(at, covered);
    if (from < end)
      pieces->push_back({m.d, m.r.first + (from - at), m.r.end, from});
    covered = std::max(covered, end);
  }
  if (covered > INT_MAX)
    return "the season holds " + std::to_string(covered) +
           " samples, more than the " + std::to_string(INT_MAX) +
           " a report reaches";

  // Written from here on, past the last check, so a refusal leaves the caller's `out` as it was.
  out = dataset{};
  out.path = "the season " + ms.front().d->path + " .. " + ms.back().d->path;
  out.site = head.site;
  out.latitude = head.latitude;
  out.longitude = head.longitude;
  out.height = head.height;
  out.date = DT::date{t0};
  out.sampling = head.sampling;
  out.length = static_cast<int>(covered);
  out.chans = head.chans;
  for (channel_info& c : out.chans) {
    c.offset = 0;
    c.length = out.length;
  }
  // Where the members hold samples: the reports walk those, not the
  // season's whole span, gaps between members and all.
  std::vector<index_range> held;
  for (const piece& p : *pieces)
    for (const index_range& h : held_spans(*p.d, {p.lo, p.hi})) {
      // From member index to season index: with p.lo = 4 and p.at = 10, a span 6 .. 8 becomes 12
      // .. 14. Spans that touch across two pieces are joined.
      const index_range at{h.first - p.lo + p.at, h.end - p.lo + p.at};
      if (!held.empty() && at.first <= held.back().end)
        held.back().end = std::max(held.back().end, at.end);
      else
        held.push_back(at);
    }
  out.held = std::move(held);
  out.read = [pieces](std::size_t k, int n, double* v, int start) {
    // Indices that no piece covers keep this NaN.
    std::fill(v, v + n, NAN);
    const std::int64_t a = start, b = std::int64_t{start} + n;
    for (const piece& p : *pieces) {
      const std::int64_t lo = std::max(a, p.at);
      const std::int64_t hi = std::min(b, p.at + (p.hi - p.lo));
      if (lo >= hi) continue;
      // A read of 4 from index 8, over pieces at 0 (10 long) and at 10, puts 2 samples at v and 2
      // at v + 2.
      const int st = p.d->read(k, static_cast<int>(hi - lo), v + (lo - a),
                               static_cast<int>(p.lo + (lo - p.at)));
      if (st > 0) return st;
    }
    return 0;
  };
  return {};
}

}  // namespace qvtinfo
