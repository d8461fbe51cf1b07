#include "qvtinfo/summary.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "qvtinfo/format.h"
#include "qvtinfo/position.h"
#include "qvtinfo/response.h"
#include "qvtinfo/table.h"

namespace qvtinfo {

namespace {
constexpr double scale_down = 0x1p-64;
constexpr double scale_up = 0x1p64;
}  // namespace

double channel_stats::mean() const {
  if (finite() <= 0) return NAN;
  const double n = static_cast<double>(finite());
  const double m = sum / n;
  if (std::isfinite(m)) return m;
  // Rounding may carry the scaled mean a hair past the finite values.
  return std::clamp(sum_scaled / n * scale_up, min, max);
}

read_failure summarize(const dataset& d, summary& s, std::size_t keep_gaps,
                       int block) {
  s = summary{};
  s.range = range_of(d);
  const std::size_t k = d.chans.size();
  s.chans.assign(k, channel_stats{});
  std::vector<double> lo(k, INFINITY), hi(k, -INFINITY);
  gap_finder gaps(s.range.first, keep_gaps);
  std::vector<unsigned char> all(static_cast<std::size_t>(block));

  const auto f = [&](std::int64_t start, int n, const double* const* cols) {
    // A channel is NaN outside its own stretch: only that stretch can
    // clear an index of the gaps, so each channel costs what it holds of
    // the block, however many channels there are.
    std::fill_n(all.begin(), n, k > 0 ? 1 : 0);
    for (std::size_t c = 0; c < k; ++c) {
      const double* v = cols[c];
      const std::int64_t a = std::max<std::int64_t>(start, d.chans[c].offset);
      const std::int64_t b = std::min<std::int64_t>(
          start + n, std::int64_t{d.chans[c].offset} + d.chans[c].length);
      if (a >= b || v == nullptr) continue;
      channel_stats& st = s.chans[c];
      double l = lo[c], h = hi[c], sum = 0;
      std::int64_t miss = 0, inf = 0;
      for (std::int64_t j = a - start; j < b - start; ++j) {
        const double x = v[j];
        if (std::isnan(x)) {
          ++miss;
          continue;
        }
        all[std::size_t(j)] = 0;
        if (std::isinf(x)) {
          ++inf;
          continue;
        }
        l = std::min(l, x);
        h = std::max(h, x);
        sum += x;
      }
      // Scaling by a power of two is exact, so the scaled sum is the plain
      // one's as long as that one is finite; a block whose sum overflowed
      // is summed again, scaled.
      double scaled = sum * scale_down;
      if (!std::isfinite(sum)) {
        scaled = 0;
        for (std::int64_t j = a - start; j < b - start; ++j)
          if (std::isfinite(v[j])) scaled += v[j] * scale_down;
      }
      lo[c] = l;
      hi[c] = h;
      st.sum += sum;
      st.sum_scaled += scaled;
      st.samples += b - a;
      st.missing += miss;
      st.infinite += inf;
    }
    gaps.add(all.data(), n);
  };
  // Where no channel holds a sample, every channel misses it, if any.
  const auto none = [&](std::int64_t, std::int64_t n) { gaps.add_same(k > 0, n); };
  const read_failure rf = scan(d, s.range, block, f, none);
  if (rf) return rf;
  gaps.finish();
  for (std::size_t c = 0; c < k; ++c) {
    s.chans[c].min = s.chans[c].finite() > 0 ? lo[c] : NAN;
    s.chans[c].max = s.chans[c].finite() > 0 ? hi[c] : NAN;
  }
  s.gaps = std::move(gaps.kept);
  s.gap_runs = gaps.runs;
  s.gap_samples = gaps.samples;
  for (const channel_info& ci : d.chans) s.responses.push_back(response_line(d, ci));
  return {};
}

std::string share_text(std::int64_t part, std::int64_t whole) {
  if (whole <= 0 || part == 0) return "0%";
  if (part == whole) return "100.00%";
  const double pct = 100.0 * static_cast<double>(part) /
                     static_cast<double>(whole);
  // A handful of lost seconds in a year must not read as nothing lost,
  // nor a handful kept as all of them lost.
  if (pct < 0.01) return "<0.01%";
  if (pct > 99.99) return ">99.99%";
  char b[32];
  auto r = std::to_chars(b, b + sizeof b, pct, std::chars_format::fixed, 2);
  // Rounding may still reach a bound (99.995 .. 99.999... gives 100.00).
  std::string t(b, r.ptr);
  if (t == "100.00") return ">99.99%";
  if (t == "0.00") return "<0.01%";
  return t + '%';
}

namespace {

std::string or_dash(const std::string& s) { return s.empty() ? "-" : s; }

// ISO 8601 UTC, as the CSV writes the times and --from and --to take them.
std::string time_text(const dataset& d, std::int64_t i) {
  return iso_time(time_of(d, i), fraction_digits(d.date.usec, d.sampling.usec));
}

std::string span_text(const dataset& d, std::int64_t n) {
  return DT::time{span_of(d, n)}.get();
}

std::string stat_text(double v) {
  return std::isnan(v) ? "-" : value_text(v);
}

// The channels that carry a rotation or a comment, one comment line a
// row and the line of the response it names; nothing when none does.
void print_channel_metadata(std::ostream& os, const dataset& d,
                            const summary& s) {
  table t;
  t.right = {true, false, true, false};
  t.rows.push_back({"channel", "name", "rotation", "comment"});
  for (std::size_t c = 0; c < d.chans.size(); ++c) {
    const channel_info& ci = d.chans[c];
    if (ci.rotation == 0 && ci.comment.empty()) continue;
    char b[32];
    const auto r = std::to_chars(b, b + sizeof b, ci.rotation);
    std::vector<std::string> row = {std::to_string(ci.number),
                                    or_dash(ci.name), std::string(b, r.ptr)};
    std::string_view rest = ci.comment;
    do {
      const std::size_t end = std::min(rest.find('\n'), rest.size());
      row.emplace_back(rest.substr(0, end));
      t.rows.push_back(std::move(row));
      row = {"", "", ""};
      rest.remove_prefix(std::min(end + 1, rest.size()));
    } while (!rest.empty());
    if (c < s.responses.size() && !s.responses[c].empty())
      t.rows.push_back({"", "", "", s.responses[c]});
  }
  if (t.rows.size() == 1) return;
  os << '\n';
  t.print(os, "");
}

}  // namespace

void print_summary(std::ostream& os, const dataset& d, const summary& s) {
  const index_range& r = s.range;
  os << "data set  " << d.path << '\n';
  os << "site      " << or_dash(d.site) << '\n';
  os << "position  latitude " << or_dash(d.latitude) << ", longitude "
     << or_dash(d.longitude) << ", height " << or_dash(d.height) << '\n';
  if (degrees(d.latitude, axis::latitude) ||
      degrees(d.longitude, axis::longitude))
    os << "          " << degrees_text(d.latitude, axis::latitude) << ", "
       << degrees_text(d.longitude, axis::longitude)
       << " (decimal degrees)\n";
  if (r.size() > 0) {
    os << "start     " << time_text(d, r.first) << '\n';
    os << "end       " << time_text(d, r.end - 1) << '\n';
  } else if (d.window_first == INT64_MIN && d.window_end == INT64_MAX) {
    os << "start     " << time_text(d, 0) << '\n';
    os << "end       -\n";
  } else {
    os << "start     -\nend       -\n";  // nothing in the window
  }
  os << "sampling  " << d.sampling.get() << '\n';
  os << "length    " << r.size() << (r.size() == 1 ? " sample (" : " samples (") << span_text(d, r.size())
     << ")\n";
  os << "comment   ";
  if (d.comment.empty()) {
    os << "-\n";
  } else {
    // A comment of several lines stays readable under its label.
    for (char ch : d.comment) {
      os << ch;
      if (ch == '\n') os << "          ";
    }
    os << '\n';
  }

  os << '\n';
  if (d.chans.empty()) {
    os << "no channels\n";
  } else {
    // The column of infinite samples only where there are any: the
    // figures beside it are then over the finite samples alone.
    bool any_inf = false;
    for (const channel_stats& st : s.chans) any_inf |= st.infinite > 0;
    table t;
    t.right = {true, false, false, false, true, true, true, true, true, true};
    t.rows.push_back({"channel", "name", "unit", "code", "samples", "missing",
                      "share", "minimum", "maximum", "mean"});
    if (any_inf) {
      t.right.insert(t.right.begin() + 7, true);
      t.rows[0].insert(t.rows[0].begin() + 7, "infinite");
    }
    for (std::size_t c = 0; c < d.chans.size(); ++c) {
      const channel_info& ci = d.chans[c];
      const channel_stats& st = s.chans[c];
      t.rows.push_back({std::to_string(ci.number), or_dash(ci.name),
                        or_dash(ci.unit), ci.code, std::to_string(st.samples),
                        std::to_string(st.missing),
                        share_text(st.missing, st.samples), stat_text(st.min),
                        stat_text(st.max), stat_text(st.mean())});
      if (any_inf)
        t.rows.back().insert(t.rows.back().begin() + 7,
                             std::to_string(st.infinite));
    }
    t.print(os, "");
    if (any_inf)
      os << "minimum, maximum and mean are over the finite samples\n";
    print_channel_metadata(os, d, s);
  }

  os << '\n';
  if (s.gap_runs == 0) {
    os << "gaps: none\n";
    return;
  }
  os << "gaps: " << s.gap_runs << (s.gap_runs == 1 ? " run" : " runs")
     << " of samples missing on every channel, " << s.gap_samples
     << (s.gap_samples == 1 ? " sample (" : " samples (")<< share_text(s.gap_samples, r.size()) << ")\n";
  table t;
  t.right = {false, false, true, false};
  t.rows.push_back({"start", "end", "samples", "span"});
  for (const gap& g : s.gaps)
    t.rows.push_back({time_text(d, g.first), time_text(d, g.first + g.count - 1),
                      std::to_string(g.count), span_text(d, g.count)});
  t.print(os, "  ");
  const std::int64_t rest = s.gap_runs - static_cast<std::int64_t>(s.gaps.size());
  if (rest > 0)
    os << "  and " << rest << (rest == 1 ? " more run" : " more runs") << '\n';
}

}  // namespace qvtinfo
