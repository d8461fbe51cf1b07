/*
 * Reduces data sets to stretches of time per station and compares the stations through them.
 * stations_of merges a station's data sets into sorted stretches that don't touch, and
 * common_windows depends on that form when it sweeps over their ends. print_survey writes both
 * results as text. survey_headers, which finds the headers on disk, and sites_note stand apart
 * from this path.
 */
#include "qvtinfo/survey.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <system_error>

#include "dts/span.h"
#include "qvtinfo/folder.h"
#include "qvtinfo/format.h"
#include "qvtinfo/table.h"

namespace qvtinfo {

// A plain sum suffices because the spans don't overlap; on unmerged spans it would count shared
// time twice.
std::int64_t station_cover::covered() const {
  std::int64_t n = 0;
  for (const time_span& s : spans) n += s.to - s.from;
  return n;
}

std::vector<station_cover> stations_of(const std::vector<survey_member>& members) {
  // The map's order is what sorts the result by name.
  std::map<std::string, station_cover> by_name;
  for (const survey_member& m : members) {
    station_cover& c = by_name[m.station];
    c.name = m.station;
    ++c.datasets;
    // A data set without samples still counts in `datasets` but adds no span, so a station can end
    // up with none.
    if (m.entry.samples > 0) c.spans.push_back({m.entry.first, m.entry.end});
  }
  std::vector<station_cover> out;
  for (auto& [name, c] : by_name) {
    std::sort(c.spans.begin(), c.spans.end(),
              [](const time_span& a, const time_span& b) { return a.from < b.from; });
    // Data sets that overlap or follow without a gap are one stretch.
    std::vector<time_span> merged;
    // Needs the order by start: comparing with the last merged stretch is then enough. [0, 10),
    // [10, 20) and [15, 18) give [0, 20); the max keeps the third from pulling the end back to 18.
    for (const time_span& s : c.spans) {
      if (!merged.empty() && s.from <= merged.back().to)
        merged.back().to = std::max(merged.back().to, s.to);
      else
        merged.push_back(s);
    }
    c.spans = std::move(merged);
    out.push_back(std::move(c));
  }
  return out;
}

// Sweeps over the sorted changes, keeping the set of stations now on and closing a stretch when
// that set differs. With S01 on [0, 3) and S02 on [1, 2), a minimum of 2 gives [1, 2) alone, while
// a minimum of 1 gives [0, 1), [1, 2) and [2, 3), since a change of set splits a window even if
// enough stations remain.
std::vector<common_window> common_windows(const std::vector<station_cover>& st,
                                          std::size_t min_stations,
                                          std::int64_t min_length) {
  // Every start and end of a station's stretch is where the set of
  // stations may change; between two of them it stays the same.
  struct change {
    std::int64_t at;
    std::size_t station;
    bool starts;
  };
  std::vector<change> changes;
  for (std::size_t i = 0; i < st.size(); ++i)
    for (const time_span& s : st[i].spans) {
      changes.push_back({s.from, i, true});
      changes.push_back({s.to, i, false});
    }
  std::sort(changes.begin(), changes.end(),
            [](const change& a, const change& b) { return a.at < b.at; });
  // `on` is the set at the sweep's current time, `open` the set as it was when the running stretch
  // began; close() takes its names from `open`.
  std::vector<bool> on(st.size(), false), open(st.size(), false);
  // The number of stations set in `on`.
  std::size_t count = 0;
  std::vector<common_window> out;
  std::int64_t from = 0;
  bool have = false;  // a stretch of the set `open` runs from `from`
  // Ends the running stretch at `at` and keeps it if it has enough stations and length. Going
  // through st in order gives the names in the order of st.
  const auto close = [&](std::int64_t at) {
    if (!have) return;
    have = false;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < st.size(); ++i)
      if (open[i]) names.push_back(st[i].name);
    if (names.size() >= min_stations && at - from >= min_length)
      out.push_back({{from, at}, std::move(names)});
  };
  for (std::size_t k = 0; k < changes.size();) {
    const std::int64_t at = changes[k].at;
    // Takes all changes of one time together before looking at the set. If S01 ends where S02
    // starts, one stretch closes and one opens, with no window of zero length between.
    for (; k < changes.size() && changes[k].at == at; ++k) {
      const bool was = on[changes[k].station];
      on[changes[k].station] = changes[k].starts;
      if (was != changes[k].starts) changes[k].starts ? ++count : --count;
    }
    // A station's stretches neither overlap nor touch, so a start and an
    // end of one station never fall on the same time.
    if (have && on == open) continue;
    close(at);
    // Time that no station covers opens no stretch, so it gives no window even for a minimum of 0.
    if (count > 0) {
      open = on;
      from = at;
      have = true;
    }
  }
  // Nothing is left open here: the last change is an end that empties the set, and the loop has
  // closed the stretch before it.
  return out;
}

namespace {

std::string names_text(const std::vector<std::string>& names, const char* sep) {
  std::string t;
  for (const std::string& n : names) {
    // An empty name is written as "-", so t is empty just before the first name and no separator
    // gets lost.
    if (!t.empty()) t += sep;
    t += n.empty() ? "-" : n;
  }
  return t;
}

}  // namespace

void print_survey(std::ostream& os, const std::vector<station_cover>& st,
                  const std::vector<common_window>& windows,
                  std::size_t min_stations, std::int64_t min_length, int digits) {
  table t;
  t.right = {false, true, false, false, false, true};
  t.rows.push_back({"station", "data sets", "from", "to", "span", "coverage"});
  for (const station_cover& c : st) {
    if (c.spans.empty()) {
      t.rows.push_back({c.name.empty() ? "-" : c.name, std::to_string(c.datasets),
                        "-", "-", "-", "-"});
      continue;
    }
    // The spans are sorted and apart, so the first start and the last end bound them all.
    const std::int64_t from = c.spans.front().from, to = c.spans.back().to;
    t.rows.push_back({c.name.empty() ? "-" : c.name, std::to_string(c.datasets),
                      iso_time(from, digits), iso_time(to, digits),
                      DT::time{to - from}.get(),
                      coverage_text(c.covered(), to - from)});
  }
  t.print(os, "");
  os << "\nwindows of " << min_stations
     << (min_stations == 1 ? " station or more, " : " stations or more, ")
     << DT::time{min_length}.get() << " or longer: ";
  if (windows.empty()) {
    os << "none\n";
    return;
  }
  os << windows.size() << '\n';
  for (const common_window& w : windows)
    os << "window " << iso_time(w.span.from, digits) << ' '
       << iso_time(w.span.to, digits) << ' '
       << DT::time{w.span.to - w.span.from}.get() << ' '
       << names_text(w.stations, " ") << '\n';
}

bool survey_headers(const std::string& root, std::vector<std::string>& headers,
                    std::string& error) {
  namespace fs = std::filesystem;
  // Failing to list the root is the one failure reported to the caller.
  if (!datasets_in(root, headers, error)) return false;
  std::vector<std::string> folders;
  std::error_code ec;
  for (fs::directory_iterator it(fs::path(root), ec), end; !ec && it != end;
       it.increment(ec)) {
    // Kept apart from ec, so an entry whose type can't be told is skipped without ending the walk.
    std::error_code kind;
    if (it->is_directory(kind)) folders.push_back(it->path().string());
  }
  // A directory is listed in no particular order; sorting makes the result repeatable.
  std::sort(folders.begin(), folders.end());
  // A station's folder that cannot be read is passed over, as is one that
  // holds no data set (mtsurvey's logs and reports lie beside them).
  for (const std::string& f : folders) {
    std::vector<std::string> in;
    std::string why;
    if (datasets_in(f, in, why)) headers.insert(headers.end(), in.begin(), in.end());
  }
  return true;
}

std::string sites_note(std::vector<std::string> sites) {
  std::sort(sites.begin(), sites.end());
  // unique drops neighbouring duplicates alone, hence the sort before it: S02, S01, S01 becomes
  // S01, S02.
  sites.erase(std::unique(sites.begin(), sites.end()), sites.end());
  if (sites.size() < 2) return "";
  return "note: " + std::to_string(sites.size()) + " sites: " + names_text(sites, ", ");
}

}  // namespace qvtinfo
