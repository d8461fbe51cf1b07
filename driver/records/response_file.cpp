/*
 * Turns the text of a response file, a plain table or a JSON calibration object, into one
 * response_table, and such a table back into text. read_response chooses the reader by the first
 * character that is not white space. Both readers append to the table's parallel vectors, remember
 * the source line of each row and finish in check_rows, so both forms obey the same rules. The
 * first problem ends the reading and leaves the table empty.
 */
#include "driver/records/response_file.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <system_error>
#include <tuple>

#include "driver/records/json.h"

namespace {

constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A CR at either end goes too, so a CR-LF line loses it before its last number is parsed. is_blank
// leaves CR out: one inside a line stays in its token, which number_of then refuses.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (is_blank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (is_blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The cast matters where char is signed: without it the bytes of UTF-8 text above 0x7F would be
// negative and count as control characters.
bool has_control(std::string_view s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

response_problem problem(response_problem::kind what, int line,
                         std::string member = {}) {
  return {what, line, std::move(member)};
}

// A table's number: what from_chars reads from the whole token (a "+"
// in front allowed, as calibration sheets write one).
enum class token { number, not_finite, other };
token number_of(std::string_view s, double& v) {
  // from_chars takes no leading plus. "+-5" keeps its plus and so fails, as does a lone "+".
  if (s.size() > 1 && s.front() == '+' && s[1] != '-') s.remove_prefix(1);
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end of the token is tested before the error code: an overflowing "1e999" is matched whole
  // and becomes not_finite, while "1e999x" is no number at all.
  if (r.ptr != s.data() + s.size() || r.ptr == s.data()) return token::other;
  if (r.ec == std::errc::result_out_of_range) return token::not_finite;
  if (r.ec != std::errc{}) return token::other;
  // from_chars also reads "inf" and "nan" without an error, so the value itself is tested.
  return std::isfinite(v) ? token::number : token::not_finite;
}

// The rows' frequencies above 0 and increasing; `lines[i]` is row i's.
std::optional<response_problem> check_rows(const response_table& t,
                                           const std::vector<int>& lines) {
  if (t.frequency.empty()) return problem(response_problem::no_rows, 0);
  for (std::size_t i = 0; i < t.frequency.size(); ++i) {
    // The tokens of a text table were tested when read; for JSON this catches a product of Gain
    // and magnitude that overflowed.
    if (!std::isfinite(t.amplitude[i]) || !std::isfinite(t.phase_deg[i]))
      return problem(response_problem::not_finite, lines[i]);
    // Written as a negation so that a NaN, for which every comparison is false, is refused as
    // well.
    if (!(t.frequency[i] > 0))
      return problem(response_problem::frequency_not_positive, lines[i]);
    if (i > 0 && !(t.frequency[i] > t.frequency[i - 1]))
      return problem(response_problem::frequency_not_increasing, lines[i]);
  }
  return std::nullopt;
}

std::optional<response_problem> read_table(std::string_view text,
                                           response_table& t) {
  std::vector<int> lines;
  int line = 0;
  // A last line without LF ends at text.size(), and a final LF adds no empty line after it.
  // Skipped lines still count in `line`.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view l = trimmed(text.substr(at, end - at));
    at = end + 1;
    ++line;
    if (l.empty()) continue;
    if (l.front() == '#') {
      constexpr std::string_view units = "units:";
      const std::string_view c = trimmed(l.substr(1));
      if (c.starts_with(units)) {
        // A later units line replaces an earlier one, and one with nothing behind the colon clears
        // the units.
        t.units = trimmed(c.substr(units.size()));
        if (has_control(t.units)) return problem(response_problem::bad_units, line);
      }
      continue;
    }
    double v[3];
    int n = 0;
    for (std::size_t i = 0; i < l.size();) {
      while (i < l.size() && is_blank(l[i])) ++i;
      std::size_t j = i;
      while (j < l.size() && !is_blank(l[j])) ++j;
      if (j == i) break;
      // Tested before v[n++] is formed, so a fourth token is refused and never written past the
      // array.
      if (n == 3) return problem(response_problem::not_three_numbers, line);
      switch (number_of(l.substr(i, j - i), v[n++])) {
        case token::number: break;
        case token::not_finite: return problem(response_problem::not_finite, line);
        case token::other: return problem(response_problem::not_three_numbers, line);
      }
      i = j;
    }
    if (n != 3) return problem(response_problem::not_three_numbers, line);
    t.frequency.push_back(v[0]);
    t.amplitude.push_back(v[1]);
    t.phase_deg.push_back(v[2]);
    lines.push_back(line);
  }
  return check_rows(t, lines);
}

// The numbers of the array `name` of the calibration object `c`.
std::optional<response_problem> numbers(const json& c, const char* name,
                                        std::vector<double>& out,
                                        std::vector<int>& lines) {
  const json& a = c.at(name);
  // The problem falls back on the line of the calibration object where the value carries none of
  // its own.
  if (a.kind != json::array)
    return problem(response_problem::not_calibration, a.line > 0 ? a.line : c.line,
                   name);
  for (const json& item : a.items) {
    if (item.kind != json::number) return problem(response_problem::not_number, item.line, name);
    out.push_back(item.num());
    lines.push_back(item.line);
  }
  return std::nullopt;
}

std::optional<response_problem> read_json(std::string_view text,
                                          response_table& t) {
  int failed = 0;
  const std::optional<json> doc = parse_json(text, &failed);
  if (!doc) return problem(response_problem::not_json, failed);
  const json& c = doc->at("Calibration");
  if (c.kind != json::object)
    return problem(response_problem::not_calibration, doc->line, "Calibration");
  double gain = 1;
  if (const json& g = c.at("Gain"); g.kind == json::number)
    gain = g.num();
  else if (g.kind != json::null)
    return problem(response_problem::not_number, g.line, "Gain");
  if (const json& u = c.at("Units"); u.kind == json::string) {
    if (has_control(u.text)) return problem(response_problem::bad_units, u.line, "Units");
    // As a units line reads back: without outer blanks.
    t.units = trimmed(u.text);
  } else if (u.kind != json::null) {
    return problem(response_problem::bad_units, u.line, "Units");
  }
  std::vector<double> re, im;
  std::vector<int> lines, unused;
  // The lines of the Freq items stand for the rows, so check_rows reports a bad row at its
  // frequency; those of Re and Im are dropped.
  for (const auto& [name, to, at] :
       {std::tuple{"Freq", &t.frequency, &lines}, std::tuple{"Re", &re, &unused},
        std::tuple{"Im", &im, &unused}})
    if (auto p = numbers(c, name, *to, *at)) return p;
  // The lengths must agree before the loop below, which indexes im by re's size, and before
  // check_rows, which indexes all three vectors by the frequencies' count.
  if (re.size() != t.frequency.size())
    return problem(response_problem::lengths_differ, c.at("Re").line, "Re");
  if (im.size() != t.frequency.size())
    return problem(response_problem::lengths_differ, c.at("Im").line, "Im");
  constexpr double degrees = 180 / std::numbers::pi;
  for (std::size_t i = 0; i < re.size(); ++i) {
    // With Gain 2, Re 3 and Im 4 the amplitude is 2 * 5 = 10 and the phase about 53.13 degrees.
    t.amplitude.push_back(gain * std::hypot(re[i], im[i]));
    t.phase_deg.push_back(std::atan2(im[i], re[i]) * degrees);
  }
  return check_rows(t, lines);
}

// to_chars without a precision gives the shortest text that reads back to the same double,
// whatever the locale. The buffer is large enough: "-2.2250738585072014e-308" takes 24 characters.
void put_number(std::string& out, double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

std::optional<response_problem> read_response(std::string_view text,
                                              response_table& table) {
  // The readers append, so rows left in a reused table would otherwise mix with the new ones.
  table = response_table{};
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t first = 0;
  // This only looks ahead for "{". The readers get the text with its leading empty lines, so that
  // their line numbers match the file's.
  while (first < text.size() &&
         (is_blank(text[first]) || text[first] == '\r' || text[first] == '\n'))
    ++first;
  std::optional<response_problem> p = first < text.size() && text[first] == '{'
                                          ? read_json(text, table)
                                          : read_table(text, table);
  if (p) table = response_table{};
  return p;
}

// Both heading lines begin with "#", so read_table passes over the first and takes the units from
// the second.
std::string response_text(const response_table& t) {
  std::string out = "# frequency_hz amplitude phase_deg\n";
  if (!t.units.empty()) out.append("# units: ").append(t.units).append("\n");
  for (std::size_t i = 0; i < t.frequency.size(); ++i) {
    put_number(out, t.frequency[i]);
    out += ' ';
    put_number(out, t.amplitude[i]);
    out += ' ';
    put_number(out, t.phase_deg[i]);
    out += '\n';
  }
  return out;
}

std::string response_problem_text(const response_problem& p) {
  switch (p.what) {
    case response_problem::unreadable:
      return "cannot be read";
    case response_problem::no_rows:
      return "no rows of frequency, amplitude and phase";
    case response_problem::not_three_numbers:
      return "not three numbers (frequency in Hz, amplitude, phase in degrees)";
    case response_problem::not_finite:
      return "a number that is not finite";
    case response_problem::frequency_not_positive:
      return "the frequency is not above 0 Hz";
    case response_problem::frequency_not_increasing:
      return "the frequency is not above the one before (they must increase)";
    case response_problem::not_json:
      return "not JSON";
    case response_problem::not_calibration:
      return "no " + p.member + (p.member == "Calibration" ? " object" : " array") +
             " (the JSON form is {\"Calibration\": {\"Freq\": [...], \"Re\": [...], "
             "\"Im\": [...]}})";
    case response_problem::not_number:
      return p.member + " holds something other than a number";
    case response_problem::lengths_differ:
      return p.member + " has not as many numbers as Freq";
    case response_problem::bad_units:
      return "the units are no line of text";
  }
  // Each enumerator returns above, so this serves only a value outside the enumeration.
  return "cannot be used";
}
