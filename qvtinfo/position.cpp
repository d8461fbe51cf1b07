/*
 * Scans a degree-minute text from left to right, noting where its digits begin, where the point
 * falls and where the number ends, then splits degrees from minutes by counting back from the
 * point. A text the scan refuses reaches the reader unchanged through degrees_text.
 */
#include "qvtinfo/position.h"

#include <charconv>
#include <cmath>

namespace qvtinfo {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<double> degrees(std::string_view t, axis a) {
  std::size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  const std::size_t whole = i;
  while (i < t.size() && digit(t[i])) ++i;
  const std::size_t point = i;
  // At least one degree digit before the two minute digits; a degree
  // count wider than three digits is no position.
  if (point - whole < 3 || point - whole > 5) return std::nullopt;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && digit(t[i])) ++i;
  }
  const std::size_t number_end = i;
  while (i < t.size() && t[i] == ' ') ++i;
  if (i >= t.size()) return std::nullopt;
  for (std::size_t j = i + 1; j < t.size(); ++j)
    if (t[j] != ' ') return std::nullopt;
  const char h = static_cast<char>(t[i] & ~0x20);  // upper case
  const bool lat = a == axis::latitude;
  const bool negative = h == (lat ? 'S' : 'W');
  if (!negative && h != (lat ? 'N' : 'E')) return std::nullopt;

  int deg = 0;
  // The split is two digits before the point: "5027.1234 N" gives deg 50 and min 27.1234, so
  // 50.452057 once printed.
  for (std::size_t j = whole; j < point - 2; ++j) deg = deg * 10 + (t[j] - '0');
  double min = 0;
  const char* first = t.data() + point - 2;
  if (std::from_chars(first, t.data() + number_end, min).ec != std::errc{})
    return std::nullopt;
  if (!(min < 60)) return std::nullopt;
  const double v = deg + min / 60;
  // Checked with the minutes added, so 90 degrees exactly passes and 90 degrees 1 minute does not.
  if (v > (lat ? 90 : 180)) return std::nullopt;
  return negative ? -v : v;
}

std::string degrees_text(const std::string& text, axis a) {
  const std::optional<double> v = degrees(text, a);
  if (!v) return text.empty() ? "-" : text;
  char b[32];
  // A zero with S or W comes out of degrees as -0.0, which would print with a minus sign.
  const auto r = std::to_chars(b, b + sizeof b, *v == 0 ? 0.0 : *v,
                               std::chars_format::fixed, 6);
  return std::string(b, r.ptr);
}

}  // namespace qvtinfo
