#include "qvtinfo/dataset.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "qvtinfo/format.h"

namespace qvtinfo {

index_range range_of(const dataset& d) {
  index_range r{0, std::max(0, d.length)};
  for (const auto& c : d.chans) {
    if (c.length <= 0) continue;
    r.first = std::min<std::int64_t>(r.first, c.offset);
    r.end = std::max<std::int64_t>(r.end, std::int64_t{c.offset} + c.length);
  }
  // An empty window still lies inside the data set: a report may name
  // where it stands.
  r.first = std::clamp(d.window_first, r.first, r.end);
  r.end = std::clamp(d.window_end, r.first, r.end);
  return r;
}

std::vector<index_range> held_spans(const dataset& d, const index_range& r) {
  std::vector<index_range> all;
  if (d.held) {
    all = *d.held;
  } else {
    for (const auto& c : d.chans)
      if (c.length > 0)
        all.push_back({c.offset, std::int64_t{c.offset} + c.length});
    std::sort(all.begin(), all.end(), [](const index_range& a, const index_range& b) {
      return a.first < b.first;
    });
  }
  std::vector<index_range> out;
  for (const index_range& h : all) {
    const std::int64_t a = std::max(h.first, r.first), b = std::min(h.end, r.end);
    if (a >= b) continue;
    if (!out.empty() && a <= out.back().end)
      out.back().end = std::max(out.back().end, b);
    else
      out.push_back({a, b});
  }
  return out;
}

std::int64_t span_of(const dataset& d, std::int64_t n) {
  const std::int64_t s = d.sampling.usec;
  if (n <= 0 || s <= 0) return n > 0 && s < 0 ? INT64_MIN : 0;
  return n > INT64_MAX / s ? INT64_MAX : n * s;
}

namespace {

std::string index_text(std::int64_t i) { return std::to_string(i); }

}  // namespace

std::string reach(const dataset& d) {
  for (const auto& c : d.chans) {
    if (c.length <= 0) continue;
    const std::int64_t last = std::int64_t{c.offset} + c.length - 1;
    if (last > INT_MAX)
      return "channel " + std::to_string(c.number) +
             " holds samples up to index " + index_text(last) +
             ", beyond the last index the QVT library can read, " +
             index_text(INT_MAX);
  }
  // Without a window: the times of the whole data set must be dates.
  dataset whole = d;
  whole.window_first = INT64_MIN;
  whole.window_end = INT64_MAX;
  const index_range r = range_of(whole);
  const std::int64_t t = d.date.usec, s = d.sampling.usec;
  bool fits = t >= 0 && s > 0;
  if (fits && r.size() > 0) {
    // date + first * s >= 0 and date + last * s <= INT64_MAX, worked out
    // without forming either product.
    const std::int64_t last = r.end - 1;
    if (r.first < 0) fits = -r.first <= t / s;
    if (fits && last > 0) fits = last <= (INT64_MAX - t) / s;
  }
  if (!fits)
    return "its sample times leave the range of dates, " + iso_time(0, 0) +
           " to " + iso_time(INT64_MAX, 0);
  return {};
}

int block_for(const dataset& d, const index_range& r, int block) {
  std::int64_t b = std::max(block, 1);
  b = std::min(b, std::max<std::int64_t>(r.size(), 1));
  if (!d.chans.empty())
    b = std::min<std::int64_t>(
        b, std::max<std::size_t>(block_budget / d.chans.size(), 1));
  return static_cast<int>(b);
}

read_failure scan(const dataset& d, const index_range& r, int block,
                  const block_fn& f, const none_fn& none) {
  const std::size_t k = d.chans.size();
  std::vector<index_range> spans;
  if (none)
    spans = held_spans(d, r);
  else if (r.size() > 0)
    spans.push_back(r);
  std::int64_t longest = 0;
  for (const index_range& h : spans) longest = std::max(longest, h.size());
  block = block_for(d, {0, longest}, block);
  std::vector<double> buf(static_cast<std::size_t>(block) * k, NAN);
  std::vector<const double*> cols(k);
  // Without d.held a channel holds samples only in its own stretch: only
  // that part of a block is read, the rest of its column kept NaN, so a
  // channel costs what it holds, however many channels share the blocks.
  // Its column's part written in the block before, made NaN again.
  const bool own_stretch = none && !d.held;
  std::vector<index_range> written(k);
  std::int64_t at = r.first;
  for (const index_range& h : spans) {
    if (h.first > at) none(at, h.first - at);
    for (std::int64_t s = h.first; s < h.end; s += block) {
      const int n = static_cast<int>(std::min<std::int64_t>(block, h.end - s));
      for (std::size_t c = 0; c < k; ++c) {
        double* v = buf.data() + c * static_cast<std::size_t>(block);
        const channel_info& ci = d.chans[c];
        std::int64_t a = s, b = s + n;
        if (own_stretch) {
          a = std::max<std::int64_t>(a, ci.offset);
          b = std::min<std::int64_t>(b, std::int64_t{ci.offset} + ci.length);
          std::fill(v + written[c].first, v + written[c].end, NAN);
          written[c] = {};
          if (a >= b) {
            cols[c] = nullptr;
            continue;
          }
          written[c] = {a - s, b - s};
        }
        cols[c] = v;
        const int st = d.read(c, static_cast<int>(b - a), v + (a - s), static_cast<int>(a));
        if (st > 0) return {c, st};
      }
      f(s, n, cols.data());
    }
    at = h.end;
  }
  if (none && at < r.end) none(at, r.end - at);
  return {};
}

}  // namespace qvtinfo
