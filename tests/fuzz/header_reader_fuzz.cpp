// Fuzz target: the header reader on any text after the magic.
//
// Beyond not crashing, leaking or hitting undefined behaviour, it checks
// what the reader promises: only the statuses 0, 18, 19 and 20; channels
// only with status -8, a known code and a data file inside the header's
// own directory; and that a header it read without error is written and
// read again to the very same text (nothing it accepts is lost or
// changed by a second round trip). What it reads goes on through the
// qvtinfo reports (summary, CSV, plot) over samples made up in memory
// from the input, hostile values included: NaN, both infinities, and
// whatever the header's scale makes of them. Data sets the reports
// refuse (reach) are skipped, and so are ones of many samples, to keep
// runs short.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_check.h"
#include "qvt/header_values.h"
#include "qvt/iqvt.h"
#include "qvt/qvt.h"
#include "qvtinfo/csv.h"
#include "qvtinfo/dataset.h"
#include "qvtinfo/plot.h"
#include "qvtinfo/summary.h"
#include "qvtinfo/window.h"

namespace {

// No directory of that name exists: should anything ever try to write
// the header, it fails instead of leaving files about.
const std::string dir = "qvt-fuzz-nowhere/";
const std::string base = dir + "a";

void read_into(qvt& q, const std::string& text) {
  q.file = base;
  q.mode = 0;
  std::istringstream is(text);
  q.init(is);
}

void check_read(const qvt& q) {
  FUZZ_CHECK(q.status == 0 || q.status == 18 || q.status == 19 ||
             q.status == 20);
  for (const auto& c : q.chans) {
    FUZZ_CHECK(c->status == -8);
    FUZZ_CHECK(c->code >= 0 && c->code <= 4);
    FUZZ_CHECK(c->file.compare(0, dir.size(), dir) == 0);
    FUZZ_CHECK(c->file.find_first_of("/\\", dir.size()) == std::string::npos);
    FUZZ_CHECK(c->mode == 0);
  }
  if (q.status == 0) FUZZ_CHECK(q.length >= 0);
}

// The typed slots on their own, every type and both string kinds, with
// get() after each read.
void read_slots(const std::string& text) {
  int i = 0;
  double d = 0;
  std::string s, v;
  DT::date dt;
  DT::time t;
  val<int> si("i", &i);
  val<double> sd("d", &d);
  val<std::string> ss("s", &s);
  val<std::string> sv("v*", &v);
  val<DT::date> sdt("date", &dt);
  val<DT::time> st("t", &t);
  basic_val* slots[] = {&si, &sd, &ss, &sv, &sdt, &st};
  std::istringstream is(text);
  for (int round = 0; round < 64; ++round) {
    const int r = iqvt::rdkey(6, slots, is);
    FUZZ_CHECK(r <= 0 && r >= -4);
    for (basic_val* b : slots) {
      const std::string& g = b->get();
      FUZZ_CHECK(b->state != -2 || g.empty());
    }
    if (r != 0 || is.fail()) break;
    if (iqvt::rds(is) == 0) break;
  }
}

constexpr std::int64_t longest = 65536;

// Samples of channel k at absolute index i, from the input's bytes.
double made_up(const std::string& text, const chan& c, std::size_t k,
               std::int64_t i) {
  if (i < c.offset || i >= std::int64_t{c.offset} + c.length) return NAN;
  // Indices may be negative (a channel's offset is): a floor modulo.
  const std::int64_t m = std::int64_t(text.size());
  const std::int64_t at = ((i * 31 + std::int64_t(k)) % m + m) % m;
  const unsigned char b =
      static_cast<unsigned char>(text[static_cast<std::size_t>(at)]);
  if (b % 17 == 0) return NAN;
  if (b % 29 == 1) return INFINITY;
  if (b % 29 == 2) return -INFINITY;
  return (b - 128) * c.scale * c.sensitivity + c.base;
}

// Every coordinate of the plot is a number: the values of its geometry
// attributes hold no "nan" or "inf". Texts (a site, a channel name) may
// hold anything.
bool numbers_only(const std::string& svg) {
  static const char* const geometry[] = {" d=\"",  " x=\"",  " y=\"",
                                         " x1=\"", " x2=\"", " y1=\"",
                                         " y2=\"", " width=\"", " height=\""};
  for (const char* a : geometry) {
    const std::string key = a;
    for (std::size_t p = svg.find(key); p != std::string::npos;
         p = svg.find(key, p + 1)) {
      const std::size_t b = p + key.size();
      const std::string v = svg.substr(b, svg.find('"', b) - b);
      if (v.find_first_of("ainf") != std::string::npos) return false;
    }
  }
  return true;
}

void run_reports(qvt& q, const std::string& text) {
  qvtinfo::dataset d = qvtinfo::view(q);
  if (!qvtinfo::reach(d).empty()) return;
  const qvtinfo::index_range whole = qvtinfo::range_of(d);
  // The summary and the plot walk only the stretches a channel holds, so
  // a sparse header over two billion indices runs as fast as its samples;
  // the CSV writes a line for every index, so only a short range has one.
  std::int64_t held = 0;
  for (const qvtinfo::index_range& h : qvtinfo::held_spans(d, whole)) held += h.size();
  if (held > longest || d.chans.size() > qvtinfo::max_panels) return;
  d.read = [&q, &text](std::size_t k, int n, double* v, int start) {
    for (int j = 0; j < n; ++j)
      v[j] = made_up(text, *q.chans[k], k, std::int64_t{start} + j);
    return 0;
  };
  // A window from the input too: its first byte's worth of samples in.
  if (!text.empty() && (text[0] & 1)) {
    const std::int64_t in =
        (text[0] & 0x7f) * std::min<std::int64_t>(d.sampling.usec, INT64_MAX / 256);
    qvtinfo::cut(d, d.date.usec > INT64_MAX - in ? INT64_MAX : d.date.usec + in,
                 std::nullopt);
  }
  const qvtinfo::index_range r = qvtinfo::range_of(d);
  FUZZ_CHECK(r.first >= whole.first && r.end <= whole.end);

  qvtinfo::summary s;
  FUZZ_CHECK(!qvtinfo::summarize(d, s));
  for (const auto& st : s.chans) {
    FUZZ_CHECK(st.samples >= st.missing + st.infinite);
    FUZZ_CHECK(std::isnan(st.min) == std::isnan(st.max));
  }
  std::ostringstream summary_text;
  qvtinfo::print_summary(summary_text, d, s);
  FUZZ_CHECK(summary_text.str().compare(0, 10, "data set  ") == 0);

  std::string svg;
  FUZZ_CHECK(!qvtinfo::render_svg(svg, d));
  FUZZ_CHECK(numbers_only(svg));
  FUZZ_CHECK(svg.size() > 6 && svg.compare(svg.size() - 7, 7, "</svg>\n") == 0);

  FUZZ_CHECK(s.gap_samples <= r.size());
  if (whole.size() > longest) return;
  std::ostringstream csv;
  FUZZ_CHECK(!qvtinfo::write_csv(csv, d));
  const std::string c = csv.str();
  FUZZ_CHECK(static_cast<std::int64_t>(std::count(c.begin(), c.end(), '\n')) >=
             r.size() + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  qvt first;
  read_into(first, text);
  check_read(first);

  if (first.status == 0) {
    std::ostringstream written;
    first.wrs(written, 0);
    const std::string once = written.str();
    FUZZ_CHECK(once.compare(0, 8, iqvt::qvt_type_id[0]) == 0);

    qvt second;
    read_into(second, once.substr(8));
    FUZZ_CHECK(second.status == 0);
    FUZZ_CHECK(second.chans.size() == first.chans.size());
    std::ostringstream again;
    second.wrs(again, 0);
    FUZZ_CHECK(again.str() == once);
    second.clear_chans();
    run_reports(first, text);
  }
  // Closed before destruction, so that nothing is written anywhere.
  first.clear_chans();

  read_slots(text);
  return 0;
}
