/*
 * Draws the stations' stretches as an SVG timeline, one row a station, with the common windows
 * shaded behind the bars. A first pass finds the earliest start and latest end, which fix the
 * scale that windows, grid and bars share. The elements are then appended to the output string in
 * painting order, since SVG draws later ones on top. The spans must come sorted, as stations_of
 * leaves them.
 */
#include "qvtinfo/survey_plot.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "dts/span.h"
#include "qvtinfo/format.h"
#include "qvtinfo/plot.h"

namespace qvtinfo {

namespace {

// Layout, in pixels.
constexpr int width = 1200;
constexpr int left = 140;     // room for the station names
constexpr int right = 24;
constexpr int top = 44;       // title
constexpr int row_h = 26;
constexpr int bar_h = 14;
constexpr int bottom = 64;    // time labels, two lines, and the axis title
// 1200 - 140 - 24 = 1036 pixels for the whole time range.
constexpr int plot_w = width - left - right;
constexpr double min_bar = 1.5;  // the narrowest bar that still shows

// Appends v with one decimal and drops a final ".0": 12.34 gives 12.3 and 12.0 gives 12. to_chars
// ignores the locale, so the decimal sign stays the point that SVG requires.
void put(std::string& s, double v) {
  char b[32];
  auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, 1);
  if (r.ptr - b >= 2 && r.ptr[-1] == '0' && r.ptr[-2] == '.') r.ptr -= 2;
  s.append(b, r.ptr);
}

// Appends to a string it refers to but doesn't own. The type picks the form: a double goes through
// put(), an int is written whole. Text goes in as it is, so names must pass through xml_escape
// first.
struct svg {
  std::string& s;
  svg& operator<<(const std::string& t) {
    s += t;
    return *this;
  }
  svg& operator<<(const char* t) {
    s += t;
    return *this;
  }
  svg& operator<<(double v) {
    put(s, v);
    return *this;
  }
  svg& operator<<(int v) {
    s += std::to_string(v);
    return *this;
  }
};

}  // namespace

void render_survey_svg(std::string& out, const std::vector<station_cover>& st,
                       const std::vector<common_window>& windows, int digits) {
  // Start the wrong way round, so that without a span t0 stays above t1 and `any` is false.
  std::int64_t t0 = INT64_MAX, t1 = INT64_MIN;
  for (const station_cover& c : st)
    if (!c.spans.empty()) {
      t0 = std::min(t0, c.spans.front().from);
      t1 = std::max(t1, c.spans.back().to);
    }
  const bool any = t0 < t1;
  // The 1 keeps x_of from dividing by zero when there is no time range.
  const double span = any ? double(t1 - t0) : 1;
  // Maps t0 to 140 and t1 to 1176, the two edges of the plot.
  const auto x_of = [&](std::int64_t t) {
    return left + double(t - t0) / span * plot_w;
  };
  // A bar from a to b, widened about its middle to the narrowest visible.
  const auto bar = [&](std::int64_t a, std::int64_t b, double& x, double& w) {
    x = x_of(a);
    w = x_of(b) - x;
    // A bar 0.5 wide at x = 300 becomes 1.5 wide at 299.5, so its middle stays put.
    if (w < min_bar) {
      x -= (min_bar - w) / 2;
      w = min_bar;
    }
  };
  // Without stations one row's height is still kept, for the "no stations" text. Three stations
  // make a height of 44 + 78 + 64 = 186, none 134.
  const int rows = static_cast<int>(std::max<std::size_t>(st.size(), 1));
  const double rows_top = top, rows_bottom = top + double(rows) * row_h;
  const int height = top + rows * row_h + bottom;

  // The caller's string is replaced, not extended.
  out.clear();
  svg w{out};
  w << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width
    << "\" height=\"" << height << "\" viewBox=\"0 0 " << width << " "
    << height << "\" font-family=\"sans-serif\" font-size=\"11\">\n"
    << "<style>.row{fill:#f6f6f6}.span{fill:#1f4e9a}"
       ".window{fill:#f0c36b;fill-opacity:.45;stroke:#c98a1a;stroke-width:1}.gr{stroke:#e0e0e0}"
       ".lb{font-weight:bold;font-size:12px}.name{text-anchor:end}</style>\n"
    << "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  std::string title = "survey: " + std::to_string(st.size()) +
                      (st.size() == 1 ? " station" : " stations");
  if (any)
    title += "   " + iso_time(t0, 0) + " to " + iso_time(t1, 0);
  title += "   shaded: " + std::to_string(windows.size()) +
           (windows.size() == 1 ? " common window" : " common windows");
  w << "<text class=\"lb\" x=\"" << left << "\" y=\"18\">" << xml_escape(title)
    << "</text>\n";

  // The rows' ground, then the windows, then the bars: each stays visible
  // over what lies beneath it.
  w << "<g class=\"rows\">\n";
  // Inset by 2 pixels above and below, which leaves a 4 pixel strip between neighbouring rows.
  for (std::size_t i = 0; i < st.size(); ++i)
    w << "<rect class=\"row\" x=\"" << left << "\" y=\""
      << top + double(i) * row_h + 2 << "\" width=\"" << plot_w
      << "\" height=\"" << row_h - 4 << "\"/>\n";
  w << "</g>\n";
  w << "<g class=\"windows\">\n";
  // A window is shaded over the full height, rows of stations outside it included; its tooltip
  // names the stations that belong to it.
  for (const common_window& cw : windows) {
    double x = 0, bw = 0;
    bar(cw.span.from, cw.span.to, x, bw);
    std::string names;
    for (const std::string& n : cw.stations) names += (names.empty() ? "" : " ") + n;
    w << "<rect class=\"window\" x=\"" << x << "\" y=\"" << rows_top
      << "\" width=\"" << bw << "\" height=\"" << (rows_bottom - rows_top)
      << "\"><title>"
      << xml_escape(iso_time(cw.span.from, digits) + " to " +
                    iso_time(cw.span.to, digits) + " (" +
                    DT::time{cw.span.to - cw.span.from}.get() + "): " + names)
      << "</title></rect>\n";
  }
  w << "</g>\n";

  // The time axis: grid through the rows, labels under them.
  w << "<g class=\"time\">\n";
  if (any) {
    const std::int64_t step = time_step(t1 - t0, 8);
    const std::int64_t day = 86400000000LL;
    // The first multiple of the step not before t0: from 10:30 with a step of one hour, the
    // division gives 10:00 and the next line moves it to 11:00. For a negative t0 the division
    // rounds up by itself.
    std::int64_t t = t0 / step * step;
    if (t < t0) t += step;
    // No day yet, so the first label gets its date.
    std::int64_t last_day = INT64_MIN;
    for (; t <= t1; t += step) {
      const double x = x_of(t);
      const std::string full = iso_time(t, step >= 1000000 ? 0 : digits);
      const std::size_t tee = full.find('T');
      const std::string date = full.substr(0, tee);
      // Steps of a day or more are labelled by date; shorter ones by the five characters after the
      // T, 06:00 out of 2019-05-05T06:00:00Z.
      const std::string clock = step >= day ? date : full.substr(tee + 1, 5);
      // Past x = 1164 a centred label could run off the picture, so it is set to end at 1198
      // instead. The grid line keeps its true place.
      const bool at_edge = x > width - 36;
      const double lx = at_edge ? width - 2.0 : x;
      const char* anchor = at_edge ? "end" : "middle";
      w << "<line class=\"gr\" x1=\"" << x << "\" y1=\"" << rows_top
        << "\" x2=\"" << x << "\" y2=\"" << rows_bottom + 4 << "\"/>\n"
        << "<text x=\"" << lx << "\" text-anchor=\"" << anchor << "\" y=\""
        << rows_bottom + 16 << "\">" << clock << "</text>\n";
      // Under clock times, the date goes on a second line, at the first label of a day.
      if (step < day && t / day != last_day)
        w << "<text x=\"" << lx << "\" text-anchor=\"" << anchor << "\" y=\""
          << rows_bottom + 30 << "\">" << date << "</text>\n";
      last_day = t / day;
      // Leaves before t += step could overflow, which is undefined for signed integers.
      if (t > INT64_MAX - step) break;
    }
    w << "<text x=\"" << left + plot_w / 2.0 << "\" text-anchor=\"middle\" y=\""
      << rows_bottom + 48 << "\">time (UTC)</text>\n";
  }
  w << "</g>\n";

  for (std::size_t i = 0; i < st.size(); ++i) {
    const station_cover& c = st[i];
    const double y = top + double(i) * row_h;
    // The same "-" that the text report shows for a station without a name.
    const std::string name = c.name.empty() ? "-" : c.name;
    w << "<g class=\"station\">\n"
      << "<text class=\"name\" x=\"" << left - 8 << "\" y=\""
      << y + row_h / 2.0 + 4 << "\">" << xml_escape(name) << "</text>\n";
    for (const time_span& s : c.spans) {
      double x = 0, bw = 0;
      // Widened as the windows are, so a very short data set still shows; the tooltip gives its
      // true times. The bar sits (26 - 14) / 2 = 6 pixels below the row's top.
      bar(s.from, s.to, x, bw);
      w << "<rect class=\"span\" x=\"" << x << "\" y=\""
        << y + (row_h - bar_h) / 2.0 << "\" width=\"" << bw << "\" height=\""
        << bar_h << "\"><title>"
        << xml_escape(name + ": " + iso_time(s.from, digits) + " to " +
                      iso_time(s.to, digits) + " (" + DT::time{s.to - s.from}.get() +
                      ")")
        << "</title></rect>\n";
    }
    w << "</g>\n";
  }
  if (st.empty())
    w << "<text x=\"" << left + 8 << "\" y=\"" << top + 16 << "\">no stations</text>\n";
  w << "</svg>\n";
}

}  // namespace qvtinfo
