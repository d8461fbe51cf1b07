/*
 * Places several data sets on one time axis and reports what they cover together. entry_of reduces
 * a data set to its times and counts; junctions sorts the entries and finds gaps and overlaps, and
 * coverage_of subtracts the gaps and the missing samples from the whole span. print_season runs
 * these in that order and writes the tables. Times are integer microseconds, and an entry's end is
 * exclusive, one sampling step after its last sample.
 */
#include "qvtinfo/season.h"

#include <algorithm>
#include <charconv>
#include <ostream>
#include <tuple>

#include "qvtinfo/format.h"
#include "qvtinfo/table.h"

namespace qvtinfo {

// Leaves missing at 0; it depends on the other data sets, through supplied_from, and is for the
// caller to fill in.
season_entry entry_of(const dataset& d, const std::string& name) {
  season_entry e;
  e.name = name;
  e.sampling = d.sampling.usec;
  const index_range r = range_of(d);
  e.samples = r.size();
  e.channels = d.chans.size();
  if (r.size() > 0) {
    e.first = time_of(d, r.first);
    e.last = time_of(d, r.end - 1);
    const std::int64_t s = d.sampling.usec;
    // Stops at the largest time instead of overflowing, which would be undefined for a signed
    // integer.
    e.end = e.last > INT64_MAX - s ? INT64_MAX : e.last + s;
  } else {
    // Without samples all three times are the header's date, so the entry still sorts into place
    // but spans nothing.
    e.first = e.last = e.end = d.date.usec;
  }
  return e;
}

std::vector<std::int64_t> supplied_from(const std::vector<season_entry>& given) {
  // Sorts indices rather than entries, so that the result lines up with the order given, and
  // stably, so that of equal starts the one given first supplies.
  std::vector<std::size_t> order(given.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return given[a].first < given[b].first;
  });
  std::vector<std::int64_t> from(given.size());
  std::int64_t covered = INT64_MIN;  // furthest end of those before
  for (std::size_t i : order) {
    const season_entry& e = given[i];
    if (e.samples == 0) {
      from[i] = e.end;
      continue;
    }
    // With data sets over 0-100, 50-80 and 90-120 the results are 0, 100 and 100: the second
    // supplies nothing, as 100 is past its end, and the third supplies 100-120.
    from[i] = std::max(e.first, covered);
    covered = std::max(covered, e.end);
  }
  return from;
}

// The indices in the result refer to sets as sorted here, so the entries must not be reordered
// while the junctions are in use.
std::vector<junction> junctions(std::vector<season_entry>& sets) {
  std::stable_sort(sets.begin(), sets.end(),
                   [](const season_entry& a, const season_entry& b) {
                     return std::tie(a.first, a.end, a.name) <
                            std::tie(b.first, b.end, b.name);
                   });
  std::vector<junction> js;
  // Every data set so far started no later than this one, so together
  // they cover all from this one's start up to the furthest end reached:
  // that end alone decides between a gap and an overlap.
  std::size_t reach = sets.size();  // the one that reaches furthest; none yet
  // Over 0-100, 10-20, 90-150 and 160-200 this finds the overlaps 10-20 and 90-100, both with the
  // first set, then the gap 150-160 after the third. A start exactly at the furthest end makes no
  // junction.
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (sets[i].samples == 0) continue;
    const season_entry& b = sets[i];
    if (reach < sets.size()) {
      const std::int64_t end = sets[reach].end;
      if (b.first > end)
        js.push_back({false, reach, i, end, b.first});
      else if (b.first < end)
        js.push_back({true, reach, i, b.first, std::min(end, b.end)});
    }
    if (reach == sets.size() || b.end > sets[reach].end) reach = i;
  }
  return js;
}

coverage coverage_of(const std::vector<season_entry>& sorted,
                     const std::vector<junction>& js) {
  coverage c;
  std::int64_t first = INT64_MAX, end = INT64_MIN;
  for (const season_entry& e : sorted) {
    if (e.samples == 0) continue;
    first = std::min(first, e.first);
    end = std::max(end, e.end);
  }
  // Holds when no entry has samples, as first and end then keep their starting values; the result
  // is a zero span.
  if (first >= end) return c;
  c.span = end - first;
  // Sample counts times the sampling step give microseconds. This relies on missing counting only
  // the indices an entry supplies; otherwise a loss inside an overlap would be subtracted although
  // another data set covers that time.
  for (const season_entry& e : sorted) c.missing += e.missing * e.sampling;
  c.covered = c.span - c.missing;
  for (const junction& j : js) {
    if (j.overlap) continue;
    // A span of 100 s with one gap of 10 s and 5 s missing leaves 85 s covered. Overlaps need no
    // correction, because the span counts their time once.
    c.covered -= j.to - j.from;
    if (!c.longest || j.to - j.from > c.longest->to - c.longest->from)
      c.longest = &j;
  }
  return c;
}

std::string coverage_text(std::int64_t part, std::int64_t whole) {
  // Also keeps a zero whole away from the division below.
  if (whole <= 0 || part <= 0) return "0.0%";
  if (part >= whole) return "100.0%";
  char b[32];
  const auto r = std::to_chars(
      b, b + sizeof b,
      100.0 * static_cast<double>(part) / static_cast<double>(whole),
      std::chars_format::fixed, 1);
  const std::string t(b, r.ptr);
  // A second lost in a month must not read as all there, nor one kept as
  // nothing.
  if (t == "100.0") return ">99.9%";
  if (t == "0.0") return "<0.1%";
  return t + '%';
}

namespace {

// "176 missing seconds"; a fraction only where the time has one.
std::string missing_text(std::int64_t usec) {
  const int digits = fraction_digits(usec, 0);
  std::string t = std::to_string(usec / 1000000);
  if (digits > 0) {
    // Adding a million and dropping the leading 1 keeps the zeros in front: 50000 becomes 1050000,
    // then "050000".
    std::string f = std::to_string(usec % 1000000 + 1000000).substr(1);
    t += '.' + f.substr(0, static_cast<std::size_t>(digits));
  }
  return t + (usec == 1000000 ? " missing second" : " missing seconds");
}

}  // namespace

void print_season(std::ostream& os, std::vector<season_entry> sets) {
  // Must come before the tables: it sorts sets, which was taken by value for that, and the rows
  // and the names looked up through js depend on this order.
  const std::vector<junction> js = junctions(sets);
  // One number of fraction digits for the whole table, the most any of
  // its times needs.
  int digits = 0;
  for (const season_entry& e : sets)
    digits = std::max(digits, fraction_digits(e.first, e.sampling));
  const auto time_text = [digits](std::int64_t usec) {
    return iso_time(usec, digits);
  };
  table t;
  t.right = {false, false, false, true, true};
  t.rows.push_back({"data set", "start", "end", "samples", "channels"});
  for (const season_entry& e : sets)
    t.rows.push_back({e.name, time_text(e.first),
                      e.samples > 0 ? time_text(e.last) : "-",
                      std::to_string(e.samples), std::to_string(e.channels)});
  t.print(os, "");
  os << '\n';
  const coverage c = coverage_of(sets, js);
  // The span is zero when no data set holds samples, and there is then no share to state.
  if (c.span > 0) {
    os << "coverage  " << coverage_text(c.covered, c.span) << " of "
       << DT::time{c.span}.get();
    if (c.longest)
      os << ", longest gap " << DT::time{c.longest->to - c.longest->from}.get()
         << " (" << time_text(c.longest->from) << " to "
         << time_text(c.longest->to) << ")";
    else
      os << ", no gap";
    if (c.missing > 0) os << ", " << missing_text(c.missing);
    os << "\n\n";
  }
  if (js.empty()) {
    os << "no gaps or overlaps between the data sets\n";
    return;
  }
  table g;
  g.right = {false, false, false, false, false, false};
  g.rows.push_back({"", "after", "before", "from", "to", "span"});
  // Junctions come in the order of the later data set's start, so gaps and overlaps are mixed in
  // one table, told apart by the first column.
  for (const junction& j : js)
    g.rows.push_back({j.overlap ? "overlap" : "gap", sets[j.before].name,
                      sets[j.after].name, time_text(j.from), time_text(j.to),
                      DT::time{j.to - j.from}.get()});
  g.print(os, "");
}

}  // namespace qvtinfo
