#include "qvtinfo/plot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "qvtinfo/bands.h"
#include "qvtinfo/format.h"
#include "qvtinfo/gaps.h"

namespace qvtinfo {

namespace {

// Layout, in pixels.
constexpr int width = 1200;
constexpr int left = 84;      // room for the value scale
constexpr int right = 24;
constexpr int top = 44;       // title
constexpr int panel_h = 110;
constexpr int panel_gap = 26; // room for the next panel's label
constexpr int bottom = 52;    // time labels, two lines, and the axis title
constexpr int plot_w = width - left - right;
constexpr double inner = 6;   // keeps the extremes off the frame
constexpr double min_band = 3;  // the narrowest shaded band that still shows

// What one pixel column of one channel holds.
// Doubles: a scale may carry finite values beyond a single's range.
struct column {
  double lo = 0, hi = 0;
  bool has = false;     // at least one finite sample
  bool lead = false;    // a missing or infinite sample before the first
  bool broken = false;  // one after the first finite sample
  bool pos_inf = false, neg_inf = false;
};

struct writer {
  std::string& s;

  writer& operator<<(const char* t) {
    s += t;
    return *this;
  }
  writer& operator<<(const std::string& t) {
    s += t;
    return *this;
  }
  writer& operator<<(long long v) {
    char b[24];
    s.append(b, std::to_chars(b, b + sizeof b, v).ptr);
    return *this;
  }
  writer& operator<<(char c) {
    s += c;
    return *this;
  }
  writer& operator<<(int v) { return *this << static_cast<long long>(v); }
  // Coordinates to a tenth of a pixel: finer only grows the file.
  writer& operator<<(double v) {
    char b[32];
    auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, 1);
    if (r.ptr - b >= 2 && r.ptr[-1] == '0' && r.ptr[-2] == '.') r.ptr -= 2;
    if (r.ptr - b == 2 && b[0] == '-' && b[1] == '0') {  // "-0"
      b[0] = '0';
      r.ptr = b + 1;
    }
    s.append(b, r.ptr);
    return *this;
  }
};

std::string scale_text(double v, int digits) {
  char b[40];
  auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::general, digits);
  std::string t(b, r.ptr);
  return t == "-0" ? "0" : t;
}

// The scale's labels with six significant digits, or as many more as it
// takes to tell neighbours apart: a span of 0.05 nT around 41845 would
// read 41845.2 at every line.
std::vector<std::string> scale_texts(const std::vector<double>& values) {
  std::vector<std::string> t;
  for (int digits = 6; digits <= 17; ++digits) {
    t.clear();
    for (double v : values) t.push_back(scale_text(v, digits));
    if (std::adjacent_find(t.begin(), t.end()) == t.end()) break;
  }
  return t;
}

std::string label_of(const channel_info& c) {
  std::string t = std::to_string(c.number) + "  " + c.name;
  if (!c.unit.empty()) t += " [" + c.unit + "]";
  return t;
}

// The tooltip of a band: what is missing, where, and for how long.
std::string band_title(const dataset& d, const band& b, const std::string& what) {
  const int digits = fraction_digits(d.date.usec, d.sampling.usec);
  std::string t = b.runs == 1 ? what : std::to_string(b.runs) + " runs " + what;
  t += ": " + std::to_string(b.samples) +
       (b.samples == 1 ? " sample (" : " samples (") +
       DT::time{span_of(d, b.samples)}.get() + ")";
  t += b.first == b.last ? " at " + iso_time(time_of(d, b.first), digits)
                         : " from " + iso_time(time_of(d, b.first), digits) +
                               " to " + iso_time(time_of(d, b.last), digits);
  return t;
}

}  // namespace

void widen_flat(double& lo, double& hi) {
  constexpr double most = std::numeric_limits<double>::max();
  if (lo == hi) {
    // A flat channel still gets a scale around its one value; held
    // inside the doubles, so a value at the largest one stays finite.
    const double pad = std::fabs(lo) * 0.01;
    lo = std::max(-most, lo - pad);
    hi = std::min(most, hi + pad);
  }
  // A range too small to halve (denormal values, or a pad lost to
  // rounding) gives no share of it: a unit around the values instead.
  if (!(hi / 2 - lo / 2 > 0)) {
    lo -= 1;
    hi += 1;
  }
}

std::string xml_escape(const std::string& s) {
  std::string o;
  o.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      case '\'': o += "&apos;"; break;
      default:
        // Control characters other than tab and line breaks are not
        // allowed in XML at all.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' &&
            c != '\r')
          o += ' ';
        else
          o += c;
    }
  }
  return o;
}

std::int64_t time_step(std::int64_t span, int max_ticks) {
  static constexpr std::int64_t ms = 1000, s = 1000000, m = 60 * s,
                                h = 60 * m, d = 24 * h;
  static constexpr std::int64_t steps[] = {
      1 * ms, 2 * ms, 5 * ms, 10 * ms, 20 * ms, 50 * ms, 100 * ms, 200 * ms,
      500 * ms, 1 * s, 2 * s, 5 * s, 10 * s, 15 * s, 30 * s, 1 * m, 2 * m,
      5 * m, 10 * m, 15 * m, 30 * m, 1 * h, 2 * h, 3 * h, 6 * h, 12 * h,
      1 * d, 2 * d, 7 * d};
  for (std::int64_t st : steps)
    if (span / st <= max_ticks) return st;
  const std::int64_t weeks = span / (7 * d) / max_ticks + 1;
  return weeks * 7 * d;
}

double value_step(double range, int max_ticks) {
  if (!(range > 0)) return 1;
  const double raw = range / max_ticks;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double f : {1.0, 2.0, 5.0, 10.0})
    if (f * p >= raw) return f * p;
  return 10 * p;
}

namespace {

// Pixel columns from .. to (both included) of one panel meet indices
// without a sample.
void no_samples(std::vector<column>& cv, int from, int to) {
  for (int x = from; x <= to; ++x) {
    column& col = cv[std::size_t(x)];
    (col.has ? col.broken : col.lead) = true;
  }
}

}  // namespace

read_failure render_svg(std::string& out, const dataset& d, int block) {
  const index_range r = range_of(d);
  const std::int64_t n = r.size();
  const std::size_t k = d.chans.size();
  const int cols = static_cast<int>(std::min<std::int64_t>(plot_w, n));

  std::vector<std::vector<column>> colv(k, std::vector<column>(std::size_t(cols)));
  std::vector<int> where(static_cast<std::size_t>(block));
  std::vector<unsigned char> all(static_cast<std::size_t>(block));
  std::vector<unsigned char> alone(static_cast<std::size_t>(block));
  // Gaps across all panels; in each panel what its channel alone misses.
  band_maker gap_bands(r.first, std::max<std::int64_t>(n, 1), left, plot_w, min_band);
  std::vector<band_maker> miss_bands(
      k, band_maker(r.first, std::max<std::int64_t>(n, 1), left, plot_w, min_band));

  const auto f = [&](std::int64_t start, int len, const double* const* v) {
    for (int i = 0; i < len; ++i)
      where[std::size_t(i)] =
          static_cast<int>((start + i - r.first) * cols / n);
    mark_all_missing(v, k, len, all.data());
    gap_bands.add(all.data(), len);
    for (std::size_t c = 0; c < k; ++c) {
      std::vector<column>& cv = colv[c];
      if (v[c] == nullptr) {
        // Not held here: missing wherever another channel is not.
        for (int i = 0; i < len; ++i) alone[std::size_t(i)] = !all[std::size_t(i)];
        miss_bands[c].add(alone.data(), len);
        no_samples(cv, where[0], where[std::size_t(len - 1)]);
        continue;
      }
      for (int i = 0; i < len; ++i)
        alone[std::size_t(i)] = std::isnan(v[c][i]) && !all[std::size_t(i)];
      miss_bands[c].add(alone.data(), len);
      for (int i = 0; i < len; ++i) {
        column& col = cv[std::size_t(where[std::size_t(i)])];
        const double x = v[c][i];
        if (!std::isfinite(x)) {
          (col.has ? col.broken : col.lead) = true;
          if (std::isinf(x)) (x > 0 ? col.pos_inf : col.neg_inf) = true;
        } else if (!col.has) {
          col.has = true;
          col.lo = col.hi = x;
        } else {
          col.lo = std::min(col.lo, x);
          col.hi = std::max(col.hi, x);
        }
      }
    }
  };
  // Where no channel holds a sample: a gap of all, missing in no panel
  // alone, and a break in every line.
  const auto none = [&](std::int64_t start, std::int64_t len) {
    gap_bands.add_same(k > 0, len);
    for (std::size_t c = 0; c < k; ++c) {
      miss_bands[c].add_same(false, len);
      no_samples(colv[c], static_cast<int>((start - r.first) * cols / n),
                 static_cast<int>((start + len - 1 - r.first) * cols / n));
    }
  };
  if (n > 0) {
    const read_failure rf = scan(d, r, block, f, none);
    if (rf) return rf;
  }
  gap_bands.finish();
  for (band_maker& m : miss_bands) m.finish();

  const int panels = static_cast<int>(k);
  const int height =
      top + std::max(panels, 1) * (panel_h + panel_gap) - panel_gap + bottom;
  const double plot_top = top;
  const double plot_bottom = top + std::max(panels, 1) * (panel_h + panel_gap) - panel_gap;
  const double col_w = cols > 0 ? double(plot_w) / cols : 0;

  out.clear();
  out.reserve(4096 + k * std::size_t(cols) * 24);
  writer w{out};
  w << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width
    << "\" height=\"" << height << "\" viewBox=\"0 0 " << width << ' '
    << height << "\" font-family=\"sans-serif\" font-size=\"11\">\n"
    << "<style>.fr{fill:none;stroke:#888}.gr{stroke:#e6e6e6}"
       ".ln{fill:none;stroke:#1f4e9a;stroke-width:1;stroke-linejoin:round;"
       "stroke-linecap:round}.gap{fill:#f2b8b8;fill-opacity:.55}"
       ".miss{fill:#c8c8c8;fill-opacity:.5}"
       ".inf{fill:none;stroke:#c0392b;stroke-width:2}"
       ".lb{font-weight:bold;font-size:12px}.sc{text-anchor:end}</style>\n"
    << "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";

  // Title: what a reader needs to tell two plots apart.
  std::string title = d.site.empty() ? std::string("(no site)") : d.site;
  if (n > 0)
    title += "   " + iso_time(time_of(d, r.first), 0) + " to " +
             iso_time(time_of(d, r.end - 1), 0);
  title += "   sampling " + d.sampling.get() + "   " + std::to_string(n) +
           " samples";
  w << "<text class=\"lb\" x=\"" << left << "\" y=\"18\">" << xml_escape(title)
    << "</text>\n";

  // Gaps first, so the lines stay on top of the shading.
  w << "<g class=\"gaps\">\n";
  for (const band& b : gap_bands.bands)
    w << "<rect class=\"gap\" x=\"" << b.x0 << "\" y=\"" << plot_top
      << "\" width=\"" << (b.x1 - b.x0) << "\" height=\""
      << (plot_bottom - plot_top) << "\"><title>"
      << xml_escape(band_title(d, b, "missing on every channel"))
      << "</title></rect>\n";
  w << "</g>\n";
  bool any_alone = false;
  for (const band_maker& m : miss_bands) any_alone |= !m.bands.empty();
  if (!gap_bands.bands.empty() || any_alone)
    w << "<text x=\"" << double(width - right) << "\" y=\"34\" class=\"sc\">"
      << (gap_bands.bands.empty() ? ""
                                  : "shaded red: missing on every channel")
      << (!gap_bands.bands.empty() && any_alone ? ";  " : "")
      << (any_alone ? "grey: missing on that channel" : "") << "</text>\n";

  // Shared time axis: grid through all panels, labels under the last one.
  w << "<g class=\"time\">\n";
  if (n > 0) {
    const std::int64_t t0 = time_of(d, r.first);
    // The axis ends where the next sample would be due, held at the last
    // date there is.
    const std::int64_t span = std::min(span_of(d, n), INT64_MAX - t0);
    const std::int64_t step = time_step(span, 8);
    const std::int64_t day = 86400000000LL;
    const int digits = step >= 1000000 ? 0 : fraction_digits(0, step);
    const std::int64_t t_end = t0 + span;
    std::int64_t t = t0 / step * step;
    bool more = true;
    if (t < t0) {
      more = t <= t_end - step;
      if (more) t += step;
    }
    std::int64_t last_day = INT64_MIN;
    for (; more && t <= t_end; more = t <= t_end - step, t += more ? step : 0) {
      const double x = left + double(t - t0) / double(span) * plot_w;
      const std::string full = iso_time(t, digits);  // yyyy-mm-ddThh:mm:ssZ
      const std::size_t tee = full.find('T');
      const std::string date = full.substr(0, tee);
      std::string clock;
      if (step >= day)
        clock = date;
      else if (step >= 60000000)
        clock = full.substr(tee + 1, 5);
      else
        clock = full.substr(tee + 1, full.size() - tee - 2);
      w << "<line class=\"gr\" x1=\"" << x << "\" y1=\"" << plot_top
        << "\" x2=\"" << x << "\" y2=\"" << plot_bottom + 4 << "\"/>\n";
      // A label centred on the last tick would run off the page. The
      // anchor is an attribute of each label, which a style sheet rule
      // for the class would override.
      const bool at_edge = x > width - 36;
      const double lx = at_edge ? width - 2.0 : x;
      const char* anchor =
          at_edge ? "\" text-anchor=\"end" : "\" text-anchor=\"middle";
      w << "<text class=\"tk\" x=\"" << lx << anchor << "\" y=\""
        << plot_bottom + 16 << "\">" << clock << "</text>\n";
      const std::int64_t td = t / day;
      if (step < day && td != last_day)
        w << "<text class=\"tk\" x=\"" << lx << anchor << "\" y=\""
          << plot_bottom + 30 << "\">" << date << "</text>\n";
      last_day = td;
    }
    // The axis says what its times are, apart from the tick labels,
    // which stay as short as a clock.
    w << "<text class=\"ax\" x=\"" << left + plot_w / 2.0
      << "\" text-anchor=\"middle\" y=\"" << plot_bottom + 46
      << "\">time (UTC)</text>\n";
  }
  w << "</g>\n";

  if (k == 0)
    w << "<text x=\"" << left + 8 << "\" y=\"" << plot_top + 20
      << "\">no channels</text>\n";

  for (std::size_t c = 0; c < k; ++c) {
    const double pt = top + double(c) * (panel_h + panel_gap);
    const double pb = pt + panel_h;
    const std::vector<column>& cv = colv[c];
    double lo = INFINITY, hi = -INFINITY;
    for (const column& col : cv)
      if (col.has) {
        lo = std::min(lo, double(col.lo));
        hi = std::max(hi, double(col.hi));
      }
    const bool any = lo <= hi;
    bool any_inf = false;
    for (const column& col : cv) any_inf |= col.pos_inf || col.neg_inf;
    if (any) widen_flat(lo, hi);
    // Halves, so that a range wider than the largest double still scales:
    // each value is put into the panel as its share of the range, which
    // lies in [0, 1] and cannot overflow.
    const double half_range = hi / 2 - lo / 2;
    const auto y = [&](double v) {
      return pb - inner - (v / 2 - lo / 2) / half_range * (panel_h - 2 * inner);
    };

    std::string label = label_of(d.chans[c]);
    if (any_inf) label += "   (infinite samples marked at the edges)";
    w << "<g class=\"panel\" id=\"ch" << d.chans[c].number << "\">\n"
      << "<text class=\"lb\" x=\"" << left << "\" y=\"" << pt - 6 << "\">"
      << xml_escape(label) << "</text>\n";
    if (any) {
      // Scale lines at round values; at the two ends alone where the
      // range is too wide for a step or too narrow for the values' own
      // resolution, so that the loop always ends.
      const double range = hi - lo;
      const double st = std::isfinite(range) ? value_step(range, 4) : 0;
      const double v0 = st > 0 ? std::ceil(lo / st) * st : lo;
      const bool stepping = st > 0 && std::isfinite(v0) && v0 + st != v0 &&
                            std::fabs(v0) / st < 1e12;
      std::vector<double> lines, shown;
      for (int i = 0; i <= 20; ++i) {
        const double v = stepping ? v0 + i * st : i == 0 ? lo : hi;
        // Near the largest double a step overflows, and so may the
        // tolerance above hi: a value past the doubles ends the scale.
        if (!std::isfinite(v) || (stepping ? v > hi + st * 1e-9 : i > 1)) break;
        lines.push_back(v);
        shown.push_back(stepping && std::fabs(v) < st * 1e-9 ? 0.0 : v);
      }
      const std::vector<std::string> labels = scale_texts(shown);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const double yy = y(lines[i]);
        w << "<line class=\"gr\" x1=\"" << left << "\" y1=\"" << yy
          << "\" x2=\"" << left + plot_w << "\" y2=\"" << yy << "\"/>\n"
          << "<text class=\"sc\" x=\"" << left - 6 << "\" y=\"" << yy + 4
          << "\">" << labels[i] << "</text>\n";
      }
    }
    for (const band& b : miss_bands[c].bands)
      w << "<rect class=\"miss\" x=\"" << b.x0 << "\" y=\"" << pt
        << "\" width=\"" << (b.x1 - b.x0) << "\" height=\"" << panel_h
        << "\"><title>"
        << xml_escape(band_title(d, b, "missing on " + d.chans[c].name))
        << "</title></rect>\n";
    w << "<rect class=\"fr\" x=\"" << left << "\" y=\"" << pt << "\" width=\""
      << plot_w << "\" height=\"" << panel_h << "\"/>\n";
    if (!any) {
      w << "<text x=\"" << left + 8 << "\" y=\"" << pt + panel_h / 2.0
        << "\">" << (any_inf ? "no finite samples" : n > 0 ? "no valid samples" : "no samples") << "</text>\n";
    } else {
      w << "<path class=\"ln\" d=\"";
      bool prev_open = false;  // the previous column can be joined
      for (int i = 0; i < cols; ++i) {
        const column& col = cv[std::size_t(i)];
        if (!col.has) {
          prev_open = false;
          continue;
        }
        const double x = left + (i + 0.5) * col_w;
        const double ya = y(col.hi), yb = y(col.lo);
        const bool join = prev_open && !col.lead;
        w << (join ? "L" : "M") << x << ' ' << ya;
        if (col.lo != col.hi)
          w << "V" << yb;
        else if (!join)
          w << "h.01";  // a lone point is still drawn
        prev_open = !col.broken;
      }
      w << "\"/>\n";
    }
    if (any_inf) {
      w << "<path class=\"inf\" d=\"";
      for (int i = 0; i < cols; ++i) {
        const column& col = cv[std::size_t(i)];
        const double x = left + (i + 0.5) * col_w;
        if (col.pos_inf) w << "M" << x << ' ' << pt << "v6";
        if (col.neg_inf) w << "M" << x << ' ' << pb << "v-6";
      }
      w << "\"/>\n";
    }
    w << "</g>\n";
  }
  w << "</svg>\n";
  return {};
}

}  // namespace qvtinfo
