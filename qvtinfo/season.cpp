#include "qvtinfo/season.h"

#include <algorithm>
#include <ostream>
#include <tuple>

#include "qvtinfo/table.h"

namespace qvtinfo {

season_entry entry_of(const dataset& d, const std::string& name) {
  season_entry e;
  e.name = name;
  const index_range r = range_of(d);
  e.samples = r.size();
  e.channels = d.chans.size();
  if (r.size() > 0) {
    e.first = time_of(d, r.first);
    e.last = time_of(d, r.end - 1);
    const std::int64_t s = d.sampling.usec;
    e.end = e.last > INT64_MAX - s ? INT64_MAX : e.last + s;
  } else {
    e.first = e.last = e.end = d.date.usec;
  }
  return e;
}

std::vector<junction> junctions(std::vector<season_entry>& sets) {
  std::stable_sort(sets.begin(), sets.end(),
                   [](const season_entry& a, const season_entry& b) {
                     return std::tie(a.first, a.end, a.name) <
                            std::tie(b.first, b.end, b.name);
                   });
  std::vector<junction> js;
  std::size_t prev = sets.size();  // none yet
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (sets[i].samples == 0) continue;
    if (prev < sets.size()) {
      const season_entry& a = sets[prev];
      const season_entry& b = sets[i];
      if (b.first > a.end)
        js.push_back({false, prev, i, a.end, b.first});
      else if (b.first < a.end)
        js.push_back({true, prev, i, b.first, std::min(a.end, b.end)});
    }
    prev = i;
  }
  return js;
}

namespace {

std::string time_text(std::int64_t usec) { return DT::date{usec}.getstr(3); }

}  // namespace

void print_season(std::ostream& os, std::vector<season_entry> sets) {
  const std::vector<junction> js = junctions(sets);
  table t;
  t.right = {false, false, false, true, true};
  t.rows.push_back({"data set", "start", "end", "samples", "channels"});
  for (const season_entry& e : sets)
    t.rows.push_back({e.name, time_text(e.first),
                      e.samples > 0 ? time_text(e.last) : "-",
                      std::to_string(e.samples), std::to_string(e.channels)});
  t.print(os, "");
  os << '\n';
  if (js.empty()) {
    os << "no gaps or overlaps between the data sets\n";
    return;
  }
  table g;
  g.right = {false, false, false, false, false, false};
  g.rows.push_back({"", "after", "before", "from", "to", "span"});
  for (const junction& j : js)
    g.rows.push_back({j.overlap ? "overlap" : "gap", sets[j.before].name,
                      sets[j.after].name, time_text(j.from), time_text(j.to),
                      DT::time{j.to - j.from}.get()});
  g.print(os, "");
}

}  // namespace qvtinfo
