// The SVG plot: well-formed, one panel per channel, lines broken where
// samples are missing, gaps shaded, readable ticks, a bounded size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "helpers.h"
#include "known.h"
#include "qvt/iqvt.h"
#include "qvtinfo/cli.h"
#include "qvtinfo/plot.h"
#include "tests/support/slurp.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace qvtinfo_test;

struct parsed {
  std::vector<element> els;
  std::string error;
};

parsed parse(const std::string& svg) {
  parsed p;
  p.els = parse_xml(svg, p.error);
  return p;
}

std::string attr(const element& e, const char* name) {
  auto it = e.attrs.find(name);
  return it == e.attrs.end() ? "" : it->second;
}

std::vector<const element*> with_class(const parsed& p, const char* name,
                                       const char* cls) {
  std::vector<const element*> v;
  for (const auto& e : p.els)
    if (e.name == name && attr(e, "class") == cls) v.push_back(&e);
  return v;
}

// The elements of that name and class directly inside element `parent`.
std::vector<const element*> children(const parsed& p, const element* parent,
                                     const char* name, const char* cls) {
  std::vector<const element*> v;
  const int idx = static_cast<int>(parent - p.els.data());
  for (const auto& e : p.els)
    if (e.parent == idx && e.name == name && attr(e, "class") == cls)
      v.push_back(&e);
  return v;
}

// The tooltip of a shaded band.
std::string title_of(const parsed& p, const element* band) {
  const int idx = static_cast<int>(band - p.els.data());
  for (const auto& e : p.els)
    if (e.parent == idx && e.name == "title") return e.text;
  return "";
}

// Number of separate pieces of a path: one per "M".
int pieces(const std::string& d) {
  return static_cast<int>(std::count(d.begin(), d.end(), 'M'));
}

// Reads path data of the commands the plot uses (M x y, L x y, V y, h dx)
// and checks that every point lies inside the box; empty when it does.
std::string check_path(const std::string& d, double x0, double y0, double x1,
                       double y1) {
  std::size_t i = 0;
  const auto number = [&](double& v) {
    while (i < d.size() && d[i] == ' ') ++i;
    const char* b = d.c_str() + i;
    char* e = nullptr;
    v = std::strtod(b, &e);
    if (e == b) return false;
    i += static_cast<std::size_t>(e - b);
    return true;
  };
  double x = 0, y = 0;
  while (i < d.size()) {
    const char c = d[i++];
    double dx = 0;
    if ((c == 'M' || c == 'L') && number(x) && number(y)) {
    } else if (c == 'V' && number(y)) {
    } else if (c == 'h' && number(dx)) {
      x += dx;
    } else {
      return "bad path data at " + std::to_string(i - 1) + ": " + d.substr(0, 80);
    }
    if (x < x0 || x > x1 || y < y0 || y > y1)
      return "point " + std::to_string(x) + "," + std::to_string(y) +
             " outside the panel";
  }
  return "";
}

// Every panel's path is valid and stays inside the panel's frame.
void check_panels(const parsed& p);

// The path inside the panel of the given element index.
std::string path_of(const parsed& p, const element* panel) {
  const int idx = static_cast<int>(panel - p.els.data());
  for (const auto& e : p.els)
    if (e.parent == idx && e.name == "path") return attr(e, "d");
  return "";
}

std::string path_of(const parsed& p, const element* panel);

void check_panels(const parsed& p) {
  const element& svg = p.els[0];
  EXPECT_EQ(attr(svg, "viewBox"),
            "0 0 " + attr(svg, "width") + " " + attr(svg, "height"));
  for (const element* panel : with_class(p, "g", "panel")) {
    const int idx = static_cast<int>(panel - p.els.data());
    for (const auto& e : p.els)
      if (e.parent == idx && e.name == "rect" && attr(e, "class") == "fr") {
        const double x = std::stod(attr(e, "x")), y = std::stod(attr(e, "y"));
        EXPECT_EQ(check_path(path_of(p, panel), x, y,
                             x + std::stod(attr(e, "width")),
                             y + std::stod(attr(e, "height"))),
                  "")
            << attr(*panel, "id");
      }
  }
}

// The checker itself must refuse what a browser refuses.
TEST(XmlChecker, RefusesBrokenDocuments) {
  for (const char* bad :
       {"<a><b></a></b>", "<a x=1/>", "<a x=\"1\" x=\"2\"/>", "<a>&nbsp;</a>",
        "<a>x < y</a>", "<a/><b/>", "<a>", "text<a/>", "<a x=\"<\"/>"}) {
    std::string err;
    parse_xml(bad, err);
    EXPECT_NE(err, "") << bad;
  }
  std::string err;
  parse_xml("<?xml version=\"1.0\"?>\n<a k='v'><b/>t &amp; &#65;</a>\n", err);
  EXPECT_EQ(err, "");
}

TEST(Plot, KnownSetPanelsBreaksAndGaps) {
  const temp_dir dir;
  const std::string base = dir / "S01_fx";
  ASSERT_TRUE(write_known(base));
  const std::string file = dir / "fx.svg";
  std::ostringstream out, err;
  ASSERT_EQ(qvtinfo::run({"--plot", file, base}, out, err), 0);
  EXPECT_EQ(out.str() + err.str(), "");
  const parsed p = parse(slurp(file));
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.els[0].name, "svg");
  EXPECT_EQ(attr(p.els[0], "xmlns"), "http://www.w3.org/2000/svg");
  check_panels(p);

  const auto panels = with_class(p, "g", "panel");
  ASSERT_EQ(panels.size(), 3u);
  const char* ids[] = {"ch1", "ch2", "ch3"};
  const char* labels[] = {"1  Bx [nT]", "2  By [nT]", "3  Ex [mV/km]"};
  // Valid runs: Bx 0-4, 8-14, 16-17; By 0-4, 8-11, 13-17; Ex 4, 8-17.
  const int runs[] = {3, 3, 2};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(attr(*panels[std::size_t(i)], "id"), ids[i]);
    bool labelled = false;
    for (const auto& e : p.els)
      if (e.parent == panels[std::size_t(i)] - p.els.data() && e.name == "text" &&
          e.text == labels[i])
        labelled = true;
    EXPECT_TRUE(labelled) << labels[i];
    EXPECT_EQ(pieces(path_of(p, panels[std::size_t(i)])), runs[i]) << ids[i];
  }

  // Two gaps, 5-7 and 18-19: with 20 columns across 1092 pixels from
  // x 84, that is 84 + 5 * 54.6 wide 3 * 54.6, and the last two columns.
  const auto gaps = with_class(p, "rect", "gap");
  ASSERT_EQ(gaps.size(), 2u);
  EXPECT_NEAR(std::stod(attr(*gaps[0], "x")), 357.0, 0.1);
  EXPECT_NEAR(std::stod(attr(*gaps[0], "width")), 163.8, 0.1);
  EXPECT_NEAR(std::stod(attr(*gaps[1], "x")), 1066.8, 0.1);
  EXPECT_NEAR(std::stod(attr(*gaps[1], "width")), 109.2, 0.1);
  EXPECT_EQ(title_of(p, gaps[0]),
            "missing on every channel: 3 samples (3s) from "
            "2019-05-05T12:00:05Z to 2019-05-05T12:00:07Z");

  // What one channel alone misses is shaded in its own panel: Bx at 15,
  // By at 12, Ex before its offset (0-3).
  const struct {
    double x, width;
    const char* title;
  } alone[] = {
      {84 + 15 * 54.6, 54.6, "missing on Bx: 1 sample (1s) at 2019-05-05T12:00:15Z"},
      {84 + 12 * 54.6, 54.6, "missing on By: 1 sample (1s) at 2019-05-05T12:00:12Z"},
      {84, 4 * 54.6,
       "missing on Ex: 4 samples (4s) from 2019-05-05T12:00:00Z to "
       "2019-05-05T12:00:03Z"},
  };
  for (int i = 0; i < 3; ++i) {
    const auto miss = children(p, panels[std::size_t(i)], "rect", "miss");
    ASSERT_EQ(miss.size(), 1u) << ids[i];
    EXPECT_NEAR(std::stod(attr(*miss[0], "x")), alone[i].x, 0.1) << ids[i];
    EXPECT_NEAR(std::stod(attr(*miss[0], "width")), alone[i].width, 0.1) << ids[i];
    EXPECT_EQ(title_of(p, miss[0]), alone[i].title);
  }
}

// A day of 1 Hz data on 9 channels: the document stays small, every path
// is reduced to the pixel columns, and breaks and gaps narrower than one
// column still show.
TEST(Plot, DayOfNineChannels) {
  const int n = 86400;
  std::vector<mem_channel> chans;
  for (int c = 1; c <= 9; ++c) {
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i) v[std::size_t(i)] = c * 100 + (i % 600) * 0.01;
    v[40000] = na;  // one second lost on every channel
    for (int i = 60000; i < 60010; ++i) v[std::size_t(i)] = na;
    if (c == 5) v[10000] = na;  // and one on channel 5 alone
    std::string name = "C";
    name += std::to_string(c);
    chans.push_back({ch(c, name, "nT", "f4"), v});
  }
  const auto d = memory_set(chans, may5_noon - 12 * 3600000000LL, 1000000, n);
  std::string svg;
  ASSERT_FALSE(qvtinfo::render_svg(svg, d));
  EXPECT_LT(svg.size(), 400000u);
  const parsed p = parse(svg);
  ASSERT_EQ(p.error, "");
  const auto panels = with_class(p, "g", "panel");
  ASSERT_EQ(panels.size(), 9u);
  check_panels(p);
  for (std::size_t c = 0; c < 9; ++c) {
    const std::string pd = path_of(p, panels[c]);
    EXPECT_EQ(pieces(pd), c == 4 ? 4 : 3) << c + 1;
    // At most two points per column of the 1092 pixel columns.
    EXPECT_LE(std::count(pd.begin(), pd.end(), 'L') +
                  std::count(pd.begin(), pd.end(), 'V'),
              2 * 1092)
        << c + 1;
  }
  // A lost second is 1/80 of a pixel wide at this zoom: its band is still
  // a few pixels wide, centred on it, and says what it stands for.
  const auto gaps = with_class(p, "rect", "gap");
  ASSERT_EQ(gaps.size(), 2u);
  const double one = 84 + 40000.5 / 86400 * 1092;
  EXPECT_NEAR(std::stod(attr(*gaps[0], "x")), one - 1.5, 0.1);
  EXPECT_NEAR(std::stod(attr(*gaps[0], "width")), 3, 0.1);
  EXPECT_EQ(title_of(p, gaps[0]),
            "missing on every channel: 1 sample (1s) at 2019-05-05T11:06:40Z");
  EXPECT_EQ(title_of(p, gaps[1]),
            "missing on every channel: 10 samples (10s) from "
            "2019-05-05T16:40:00Z to 2019-05-05T16:40:09Z");
  // Channel 5's own lost second shows in its panel alone.
  for (std::size_t c = 0; c < 9; ++c) {
    const auto miss = children(p, panels[c], "rect", "miss");
    ASSERT_EQ(miss.size(), c == 4 ? 1u : 0u) << c + 1;
    if (c == 4) {
      EXPECT_EQ(title_of(p, miss[0]),
                "missing on C5: 1 sample (1s) at 2019-05-05T02:46:40Z");
    }
  }

  // Ticks every 3 hours from midnight to midnight, the date under the
  // first tick and where the day changes.
  std::vector<std::string> ticks;
  for (const element* e : with_class(p, "text", "tk")) ticks.push_back(e->text);
  EXPECT_EQ(ticks, (std::vector<std::string>{
                       "00:00", "2019-05-05", "03:00", "06:00", "09:00",
                       "12:00", "15:00", "18:00", "21:00", "00:00",
                       "2019-05-06"}));
}

// What a user types into a channel name must not break the document.
TEST(Plot, OddNamesAndEmptyPanels) {
  const auto d = memory_set(
      {{ch(1, "a<b & \"c\"", "m/s'", "f4"), {1, 1, 1}},          // flat
       {ch(2, "none", "", "u2"), {na, na, na}},                 // no valid
       {ch(-2, "neg", "", "f4"), {}}},                             // holds none
      may5_noon, 1000000, 3);
  std::string svg;
  ASSERT_FALSE(qvtinfo::render_svg(svg, d));
  const parsed p = parse(svg);
  ASSERT_EQ(p.error, "");
  const auto panels = with_class(p, "g", "panel");
  ASSERT_EQ(panels.size(), 3u);
  check_panels(p);
  EXPECT_EQ(attr(*panels[2], "id"), "ch-2");
  bool found = false;
  for (const auto& e : p.els) found |= e.text == "1  a<b & \"c\" [m/s']";
  EXPECT_TRUE(found);
  EXPECT_EQ(pieces(path_of(p, panels[0])), 1);
  EXPECT_EQ(path_of(p, panels[1]), "");
  // Every sample of the data set misses on channels 2 and -2 but not on 1.
  EXPECT_EQ(with_class(p, "rect", "gap").size(), 0u);

  for (const auto& empty : {memory_set({}, may5_noon, 1000000, 0),
                            memory_set({{ch(1, "a", "", "f4"), {}}}, may5_noon,
                                       1000000, 0)}) {
    ASSERT_FALSE(qvtinfo::render_svg(svg, empty));
    EXPECT_EQ(parse(svg).error, "");
  }
}

// The labels of the last tick end at the right edge: the anchor is each
// label's own attribute, and no style sheet rule for the class overrides
// it (a rule beats a presentation attribute).
TEST(Plot, LabelsAtTheRightEdgeEndThere) {
  const auto d = memory_set({{ch(1, "a", "", "f4"), std::vector<double>(1440, 1.0)}},
                            may5_noon - 12 * 3600000000LL, 60000000, 1440);
  std::string svg;
  ASSERT_FALSE(qvtinfo::render_svg(svg, d));
  const parsed p = parse(svg);
  ASSERT_EQ(p.error, "");
  for (const auto& e : p.els)
    if (e.name == "style") {
      EXPECT_EQ(e.text.find(".tk{"), std::string::npos) << e.text;
      EXPECT_EQ(e.text.find("text-anchor:middle"), std::string::npos) << e.text;
    }
  const auto ticks = with_class(p, "text", "tk");
  ASSERT_GE(ticks.size(), 3u);
  EXPECT_EQ(attr(*ticks.front(), "text-anchor"), "middle");
  for (const element* e : {ticks[ticks.size() - 2], ticks.back()}) {
    EXPECT_EQ(attr(*e, "text-anchor"), "end") << e->text;
    EXPECT_EQ(attr(*e, "x"), "1198") << e->text;
  }
}

// Infinite samples: the finite ones are drawn and scaled alone, the
// infinite ones marked at the top (+inf) and bottom (-inf) edges.
TEST(Plot, InfiniteSamplesMarkedAtTheEdges) {
  const double inf = INFINITY;
  const auto d = memory_set({{ch(1, "a", "", "f4"), {1, inf, 2, -inf, 3}}},
                            may5_noon, 1000000, 5);
  std::string svg;
  ASSERT_FALSE(qvtinfo::render_svg(svg, d));
  const parsed p = parse(svg);
  ASSERT_EQ(p.error, "");
  const auto panels = with_class(p, "g", "panel");
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(pieces(path_of(p, panels[0])), 3);
  const auto marks = with_class(p, "path", "inf");
  ASSERT_EQ(marks.size(), 1u);
  // Columns 1 and 3 of 5 across 1092 pixels from x 84; panel 44 .. 154.
  EXPECT_EQ(attr(*marks[0], "d"), "M411.6 44v6M848.4 154v-6");
  EXPECT_EQ(svg.find("nan"), std::string::npos);
}

TEST(Plot, TimeStep) {
  const std::int64_t s = 1000000, m = 60 * s, h = 60 * m, dd = 24 * h;
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {20 * s, 5 * s},  {60 * s, 10 * s}, {h, 10 * m}, {dd, 3 * h},
      {7 * dd, dd},     {2 * s, 500000},  {30 * dd, 7 * dd},
      {400 * dd, 56 * dd},
  };
  for (const auto& [span, step] : cases)
    EXPECT_EQ(qvtinfo::time_step(span, 8), step) << span;
}

TEST(Plot, ValueStep) {
  const std::pair<double, double> cases[] = {
      {10, 5}, {1, 0.5}, {3, 1}, {0.07, 0.02}, {45000, 20000}, {0, 1}};
  for (const auto& [range, step] : cases)
    EXPECT_DOUBLE_EQ(qvtinfo::value_step(range, 4), step) << range;
}

// Scale labels as many digits long as it takes to tell them apart, the
// plain six where those do; the time axis titled apart from its ticks.
TEST(Plot, ScaleLabelsDistinctAndTheTimeAxisTitled) {
  const struct {
    double lo, hi;
    std::vector<std::string> labels;  // of the panel, bottom to top
  } cases[] = {
      {41845.18, 41845.23, {"41845.18", "41845.2", "41845.22"}},  // 0.05 nT
      {1234567, 1234570, {"1234567", "1234568", "1234569", "1234570"}},
      {0, 1, {"0", "0.5", "1"}},
      {-3e-7, 4e-7, {"-2e-07", "0", "2e-07", "4e-07"}},
  };
  for (const auto& c : cases) {
    std::vector<double> v(100);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = c.lo + (c.hi - c.lo) * double(i) / 99;
    std::string svg;
    ASSERT_FALSE(qvtinfo::render_svg(
        svg, memory_set({{ch(1, "Bz", "nT", "f4"), v}}, may5_noon, 1000000, 100)));
    const parsed p = parse(svg);
    ASSERT_EQ(p.error, "");
    std::vector<std::string> got;
    for (const element* e : with_class(p, "text", "sc"))
      if (e->parent >= 0 && attr(p.els[std::size_t(e->parent)], "class") == "panel")
        got.push_back(e->text);
    EXPECT_EQ(got, c.labels) << c.lo;
    const auto titles = with_class(p, "text", "ax");
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0]->text, "time (UTC)");
    EXPECT_EQ(attr(p.els[std::size_t(titles[0]->parent)], "class"), "time");
  }
}

// Several data sets: one overview on one grid. b lies inside a and is
// hidden by it (its spike with it), c comes after a gap of 1h 30m and its
// spike survives the reduction to pixel columns.
TEST(Plot, SeasonOverview) {
  const temp_dir dir;
  const std::int64_t s = 1000000;
  std::vector<double> a(3600, 1.0), b(3600, 2.0), c(600, 3.0);
  a[1000] = missing;
  b[0] = 1000;
  c[300] = 50;
  ASSERT_TRUE(write_set(dir / "S01_a", may5_noon, s, {{1, "Bx", "nT", 3, 0, 1, 1, 0, a}}));
  ASSERT_TRUE(write_set(dir / "S01_b", may5_noon + 1800 * s, s,
                        {{1, "Bx", "nT", 3, 0, 1, 1, 0, b}}));
  ASSERT_TRUE(write_set(dir / "S01_c", may5_noon + 10800 * s, s,
                        {{1, "Bx", "nT", 3, 0, 1, 1, 0, c}}));
  const std::string file = dir / "season.svg";
  std::ostringstream out, err;
  ASSERT_EQ(qvtinfo::run({"--plot", file, dir / "S01_c", dir / "S01_b", dir / "S01_a"},
                         out, err),
            0)
      << err.str();
  const parsed p = parse(slurp(file));
  ASSERT_EQ(p.error, "");
  check_panels(p);
  const auto panels = with_class(p, "g", "panel");
  ASSERT_EQ(panels.size(), 1u);
  const std::string pd = path_of(p, panels[0]);
  EXPECT_LE(std::count(pd.begin(), pd.end(), 'L') + std::count(pd.begin(), pd.end(), 'V'),
            2 * 1092);
  double top = -1e300;
  for (const element* e : children(p, panels[0], "text", "sc")) top = std::max(top, std::stod(e->text));
  EXPECT_GE(top, 40);  // c's spike of 50 is in the scale
  EXPECT_LE(top, 50);  // b's 1000 is not
  const auto gaps = with_class(p, "rect", "gap");
  ASSERT_EQ(gaps.size(), 2u);
  EXPECT_EQ(title_of(p, gaps[0]),
            "missing on every channel: 1 sample (1s) at 2019-05-05T12:16:40Z");
  EXPECT_EQ(title_of(p, gaps[1]),
            "missing on every channel: 5400 samples (1h 30m) from "
            "2019-05-05T13:30:00Z to 2019-05-05T14:59:59Z");

  // A window of the season, and data sets that share no grid.
  ASSERT_EQ(qvtinfo::run({"--plot", file, "--from", "2019-05-05T14:00:00Z",
                          dir / "S01_a", dir / "S01_c"},
                         out, err),
            0)
      << err.str();
  ASSERT_TRUE(write_set(dir / "S01_x", may5_noon, s, {{1, "By", "nT", 3, 0, 1, 1, 0, c}}));
  std::ostringstream out2, err2;
  EXPECT_EQ(qvtinfo::run({"--plot", file, dir / "S01_a", dir / "S01_x"}, out2, err2), 1);
  EXPECT_EQ(err2.str(), "qvtinfo: cannot plot the season: " + (dir / "S01_x") +
                            ".qvt has the channels By, " + (dir / "S01_a") +
                            ".qvt Bx\n");
}

}  // namespace
