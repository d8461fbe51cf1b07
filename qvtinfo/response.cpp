/*
 * Builds the summary's text about a channel's frequency response. response_line takes the file
 * name from the channel's comment, reads that file from the header's folder and has parse_response
 * reduce its rows to a count and the first and last frequency. The helpers report failure as an
 * empty optional, and response_line turns any of these into "unreadable", so a bad response file
 * does not stop the summary.
 */
#include "qvtinfo/response.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "qvtinfo/file_check.h"

namespace qvtinfo {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// Digits with an optional point, an optional exponent: the numbers a
// station sheet takes, without "inf", "nan" or hexadecimal forms, which
// strtod would read as well.
bool decimal_text(std::string_view s) {
  // Counts the digits on both sides of the point together, so "5." and ".5" pass while "." and "+"
  // do not.
  std::size_t i = 0, mantissa = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  while (i < s.size() && digit(s[i])) ++i, ++mantissa;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && digit(s[i])) ++i, ++mantissa;
  }
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // An exponent needs at least one digit of its own: "1e" and "1e+" are refused here, though
    // strtod would read the 1 and stop.
    const std::size_t from = i;
    while (i < s.size() && digit(s[i])) ++i;
    if (i == from) return false;
  }
  return i == s.size();
}

// A finite double of a decimal text. strtod rounds as a reader of the
// text anywhere does, underflow to zero included; an overflow is no
// number here.
std::optional<double> finite_number(std::string_view s) {
  if (!decimal_text(s)) return std::nullopt;
  // strtod needs a terminating zero, which a view into the middle of a line does not have.
  const std::string t(s);
  const double v = std::strtod(t.c_str(), nullptr);
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

bool ascii_same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A name the header's folder holds as it is, as the library takes a
// channel's data file.
bool plain_name(std::string_view n) {
  // The explicit length 3 puts the zero character into the set; a plain literal would end before
  // it. The last test refuses a drive prefix such as "C:x", which holds no separator.
  return !n.empty() && n != "." && n != ".." &&
         n.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
         !(n.size() >= 2 && n[1] == ':');
}

// Keeps the separator, so the caller can append a name directly: "a/b.hdr" gives "a/", "C:b.hdr"
// gives "C:", and a bare file name gives an empty prefix, the current folder.
std::string folder_of(const std::string& path) {
  const std::size_t sep = path.find_last_of("/\\");
  if (sep != std::string::npos) return path.substr(0, sep + 1);
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
  return "";
}

std::optional<std::string> read_small_file(const std::string& path) {
  // A FIFO would block the open, a device never end.
  const file_look look = look_at(path);
  if (!look.found || !look.regular || look.size > response_max)
    return std::nullopt;
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  std::string text;
  // One byte more than the size just seen, so that a file of exactly response_max that has grown
  // since then exceeds the limit in the check below.
  text.resize(static_cast<std::size_t>(look.size) + 1);
  f.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Reaching the end before the buffer is full sets the fail bit too, so only bad() signals an
  // error here; gcount tells how much text there is.
  if (f.bad()) return std::nullopt;
  text.resize(static_cast<std::size_t>(f.gcount()));
  if (static_cast<std::int64_t>(text.size()) > response_max) return std::nullopt;
  return text;
}

std::string g3(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3g", v);
  return b;
}

}  // namespace

// One pass over the lines, keeping only the count and the end frequencies. The first row that
// breaks a rule refuses the whole text, as does a text without rows.
std::optional<response_range> parse_response(std::string_view text) {
  response_range r;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // The last line may lack its LF; the clamp then empties the text instead of stepping past its
    // end.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == '#') continue;
    double v[3];
    int n = 0;
    for (std::string_view rest = trim(line); !rest.empty(); rest = trim(rest)) {
      std::size_t k = 0;
      while (k < rest.size() && !blank(rest[k])) ++k;
      // Tested before storing, since v has room for three numbers only.
      if (n == 3) return std::nullopt;
      const std::optional<double> x = finite_number(rest.substr(0, k));
      if (!x) return std::nullopt;
      v[n++] = *x;
      rest.remove_prefix(k);
    }
    // Reached by empty lines and by lines of blanks or tabs alone.
    if (n == 0) continue;
    // Written as negated comparisons, so an equal frequency fails as well: rows at 0.5 and 0.5 are
    // refused.
    if (n != 3 || !(v[0] > 0) || (r.points > 0 && !(v[0] > r.last)))
      return std::nullopt;
    if (r.points == 0) r.first = v[0];
    r.last = v[0];
    ++r.points;
  }
  if (r.points == 0) return std::nullopt;
  return r;
}

// Keeps scanning after a match, so a later line replaces an earlier one, even with an empty name.
// The key ends at the first ": " of the line; the name itself may contain another.
std::string response_name(std::string_view comment) {
  std::string name;
  while (true) {
    const std::size_t end = std::min(comment.find('\n'), comment.size());
    const std::string_view line = comment.substr(0, end);
    const std::size_t sep = line.find(": ");
    if (sep != std::string_view::npos &&
        ascii_same(trim(line.substr(0, sep)), "response"))
      name = std::string(trim(line.substr(sep + 2)));
    if (end == comment.size()) break;
    comment.remove_prefix(end + 1);
  }
  return name;
}

std::string response_line(const dataset& d, const channel_info& c) {
  const std::string name = response_name(c.comment);
  if (name.empty()) return "";
  std::optional<std::string> text;
  // A name that is not plain leaves text empty and so ends as "unreadable", without a look at the
  // disk.
  if (plain_name(name)) text = read_small_file(folder_of(d.path) + name);
  const std::optional<response_range> r =
      text ? parse_response(*text) : std::nullopt;
  if (!r) return "response: unreadable";
  return "response: " + std::to_string(r->points) +
         (r->points == 1 ? " point, " : " points, ") + g3(r->first) + '-' +
         g3(r->last) + " Hz";
}

}  // namespace qvtinfo
