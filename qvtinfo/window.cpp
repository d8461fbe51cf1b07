#include "qvtinfo/window.h"

#include "dts/calendar.h"
#include "qvtinfo/format.h"

namespace qvtinfo {

namespace {

constexpr std::int64_t usec_per_day = 86400000000LL;

// Exactly w digits at t[i]; moves i behind them.
bool digits(std::string_view t, std::size_t& i, std::size_t w, int& v) {
  if (t.size() - i < w) return false;
  v = 0;
  for (std::size_t j = 0; j < w; ++j, ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
  }
  return true;
}

bool take(std::string_view t, std::size_t& i, char c) {
  if (i >= t.size() || t[i] != c) return false;
  ++i;
  return true;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

}  // namespace

std::optional<std::int64_t> parse_iso_time(std::string_view t) {
  std::size_t i = 0;
  // Four to six year digits: the date library reaches year 292277.
  std::size_t yw = 0;
  while (yw < t.size() && t[yw] >= '0' && t[yw] <= '9') ++yw;
  if (yw < 4 || yw > 6) return std::nullopt;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!digits(t, i, yw, y) || !take(t, i, '-') || !digits(t, i, 2, mo) ||
      !take(t, i, '-') || !digits(t, i, 2, d))
    return std::nullopt;
  // A date alone is its day's first moment, as numpy (and so the Python
  // reader) reads one; for --to too, which then ends at that midnight.
  const bool date_only = i == t.size() || t.substr(i) == "Z";
  if (!date_only &&
      (!take(t, i, 'T') || !digits(t, i, 2, h) || !take(t, i, ':') ||
       !digits(t, i, 2, mi) || !take(t, i, ':') || !digits(t, i, 2, s)))
    return std::nullopt;
  std::int64_t frac = 0;
  if (!date_only && take(t, i, '.')) {
    int n = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9' && n < 6) {
      frac = frac * 10 + (t[i++] - '0');
      ++n;
    }
    if (n == 0) return std::nullopt;
    for (; n < 6; ++n) frac *= 10;
  }
  take(t, i, 'Z');
  if (i != t.size()) return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > DT::lMonth(mo, y) || h > 23 ||
      mi > 59 || s > 59)
    return std::nullopt;
  const std::int64_t day = DT::absDay64(d, mo, y);
  const std::int64_t in_day =
      ((h * 60 + mi) * 60 + s) * std::int64_t{1000000} + frac;
  if (day < 0 || day > (INT64_MAX - in_day) / usec_per_day)
    return std::nullopt;
  return day * usec_per_day + in_day;
}

void cut(dataset& d, std::optional<std::int64_t> from,
         std::optional<std::int64_t> to) {
  const std::int64_t t = d.date.usec, s = d.sampling.usec;
  if (s <= 0) return;
  // Both counts are dates, so their difference fits; the first index at
  // or after `from`, the last at or before `to`.
  if (from) d.window_first = -floor_div(t - *from, s);
  if (to) {
    const std::int64_t last = floor_div(*to - t, s);
    d.window_end = last == INT64_MAX ? last : last + 1;
  }
}

std::string empty_window(const dataset& d, std::optional<std::int64_t> from,
                         std::optional<std::int64_t> to) {
  if ((!from && !to) || range_of(d).size() > 0) return {};
  const auto text = [](std::int64_t t) {
    return iso_time(t, fraction_digits(t, 0));
  };
  std::string w = "the window ";
  if (from && to)
    w += text(*from) + " to " + text(*to);
  else if (from)
    w += "from " + text(*from) + " on";
  else
    w += "up to " + text(*to);
  w += " holds no sample of " + d.path;
  dataset whole = d;
  whole.window_first = INT64_MIN;
  whole.window_end = INT64_MAX;
  const index_range r = range_of(whole);
  const int digits = fraction_digits(d.date.usec, d.sampling.usec);
  if (r.size() > 0)
    w += ", whose samples run from " + iso_time(time_of(d, r.first), digits) +
         " to " + iso_time(time_of(d, r.end - 1), digits);
  else
    w += ", which holds no samples";
  return w;
}

}  // namespace qvtinfo
