/*
 * Finds one station's row in a CSV sheet and turns its cells into station_metadata: the row as
 * written, comment lines for the header and the channels, and position texts. load_station_sheet
 * reads the file, read_sheet_table splits and checks the whole sheet, and read_station_sheet picks
 * the row and sorts its cells by column name. load_responses must come after that, since it opens
 * the files whose names were stored in the metadata. Each stage stops at its first problem, which
 * carries its place in the sheet for sheet_problem_text to put into words.
 */
#include "driver/records/station_sheet.h"

#include <charconv>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "driver/engine/text.h"
#include "driver/platform/platform.h"
#include "dts/ascii.h"

namespace {

using cell = sheet_table::cell;
using row = sheet_table::row;

constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A CR is not trimmed here: one that is no part of a line end stays in the cell, where has_control
// finds it.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// The cells' separator: the first comma, semicolon or tab outside quotes
// in the header row, as a spreadsheet saves it in the user's locale; a
// comma where the header has none (a sheet of one column).
char separator_of(std::string_view t) {
  bool quoted = false;
  std::size_t i = t.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  // The header is the first line that is not wholly empty.
  while (i < t.size() && (t[i] == '\n' || t[i] == '\r')) ++i;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '"') {
      // A doubled quote flips the state twice and so leaves it as it was. In the header
      // "a,b";station the comma is quoted and the semicolon is the separator.
      quoted = !quoted;
    } else if (!quoted) {
      if (c == ',' || c == ';' || c == '\t') return c;
      if (c == '\n' || c == '\r') break;
    }
  }
  return ',';
}

constexpr bool same_name(std::string_view a, std::string_view b) {
  return ascii::same_folded(a, b);
}

constexpr bool is_control(char c) {
  // Through unsigned char, so that bytes of UTF-8 text above 0x7F do not turn negative and pass
  // for control characters.
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}
bool has_control(std::string_view s) {
  for (const char c : s)
    if (is_control(c)) return true;
  return false;
}

// A line or column of 0 means that the problem has none; sheet_problem_text then leaves that part
// out.
sheet_problem at(sheet_problem::kind what, int line, int column,
                 std::string name = {}) {
  sheet_problem p;
  p.what = what;
  p.line = line;
  p.column = column;
  p.column_name = std::move(name);
  return p;
}

// The rows of the CSV text, or the first syntax problem. A line end is
// LF or CR-LF; inside quotes it belongs to the cell.
std::optional<sheet_problem> split_rows(std::string_view t,
                                        std::vector<row>& rows) {
  // Left in place, the byte order mark would become part of the first column's name, and a first
  // column "station" would not be found.
  std::size_t i = t.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  const std::size_t n = t.size();
  const char sep = separator_of(t);
  // Blanks around a cell, but the separator when it is a tab.
  const auto blank = [sep](char c) { return c != sep && is_blank(c); };
  int line = 1;
  // A line end at i: its length, 0 for none. A CR at the very end counts,
  // as a line end whose LF was cut off.
  const auto line_end = [&](std::size_t k) -> std::size_t {
    if (k < n && t[k] == '\n') return 1;
    if (k < n && t[k] == '\r' && (k + 1 == n || t[k + 1] == '\n'))
      return k + 1 == n ? 1 : 2;
    return 0;
  };
  while (i < n) {
    // Only a line with no characters at all is skipped. One of blanks or separators is a row and
    // has to pass the cell count like the others.
    if (const std::size_t e = line_end(i)) {  // a wholly empty line
      i += e;
      ++line;
      continue;
    }
    row r;
    r.line = line;
    // One round for each cell. After a separator there is always another round, even at the end of
    // the text, so "a,b," gives three cells, the last one empty.
    for (;;) {
      cell c;
      c.line = line;
      const int column = static_cast<int>(r.cells.size()) + 1;
      std::size_t j = i;
      while (j < n && blank(t[j])) ++j;
      if (j < n && t[j] == '"') {
        // A quote that is never closed is noticed only at the end of the text, so the line where
        // it opened is kept for the message.
        const int opened = line;
        std::string text;
        for (i = j + 1;; ++i) {
          if (i >= n)
            return at(sheet_problem::unclosed_quote, opened, column);
          if (t[i] == '"') {
            // A doubled quote inside quotes stands for one: "a ""b""" gives a "b".
            if (i + 1 < n && t[i + 1] == '"') {
              text += '"';
              ++i;
              continue;
            }
            ++i;
            break;
          }
          // Counting LF alone makes a CR-LF inside quotes one line, and the rows after a cell of
          // several lines keep their true line numbers.
          if (t[i] == '\n') ++line;
          text += t[i];
        }
        while (i < n && blank(t[i])) ++i;
        // Behind the closing quote only blanks may come before the separator, the line end or the
        // end of the text.
        if (i < n && t[i] != sep && line_end(i) == 0)
          return at(sheet_problem::text_after_quote, line, column);
        // Quotes do not protect outer blanks: " S01 " in quotes gives S01, the same as without
        // them.
        c.text = trimmed(text);
      } else {
        // A cell counts as quoted only if the quote is its first character after blanks; a quote
        // further in is ordinary text here.
        const std::size_t from = i;
        while (i < n && t[i] != sep && line_end(i) == 0) ++i;
        c.text = trimmed(t.substr(from, i - from));
      }
      r.cells.push_back(std::move(c));
      if (i < n && t[i] == sep) {
        ++i;
        continue;
      }
      // At the end of the text line_end gives 0, and the outer loop then stops.
      i += line_end(i);
      ++line;
      break;
    }
    rows.push_back(std::move(r));
  }
  return std::nullopt;
}

// What a column stands for.
struct column_use {
  // A column of kind none gives no metadata: input, components, an unnamed column, or one of a
  // channel that is known but not written.
  enum kind { none, station, serial, general, azimuth, response, channel_line } what = none;
  std::string channel;  // the written channel's name, for the channel kinds
  std::string key;      // the key of its comment line
};

// The lines whose values are numbers, by their keys (case aside): a cell
// that is no finite decimal number (above 0 where it must be) is refused
// in the words of its row.
struct number_line {
  bool channel;  // a channel's line (CHANNEL_KEY), else the header's
  std::string_view key, quantity, unit;
  bool above_zero;
};
// A row's index here travels in sheet_problem::number and is the subscript sheet_problem_text
// uses, so both must go on using this one table. The channel flag is part of the match: a column
// "declination" is checked, while "declination" behind a channel's name is taken as plain text.
constexpr number_line number_lines[] = {
    {false, "declination", "declination", "degrees", false},
    {true, "dipole_length", "dipole length", "metres", true},
};

// The row of number_lines for a line, -1 for none.
int number_line_of(bool channel, std::string_view key) {
  for (std::size_t i = 0; i < std::size(number_lines); ++i)
    if (number_lines[i].channel == channel && ascii::same_folded(key, number_lines[i].key))
      return static_cast<int>(i);
  return -1;
}

// The channel a column name starts with ("Ex2_dipole_m": Ex2), the longest
// that fits; empty for none. The key behind its "_" must not be empty.
std::string_view channel_of(std::string_view name,
                            std::span<const std::string> known) {
  // The longest match settles names that overlap: with E and E_x both known, "E_x_azimuth" belongs
  // to E_x with the key azimuth, not to E with the key x_azimuth. The view returned points into
  // `known`.
  std::string_view best;
  for (const std::string& k : known)
    if (name.size() > k.size() + 1 && name[k.size()] == '_' &&
        same_name(name.substr(0, k.size()), k) && k.size() > best.size())
      best = k;
  return best;
}

// The reserved names are tested before the channels. A name that starts with no known channel
// becomes a header line under its own name, so a misspelt channel is not refused but ends up
// there. Names match case aside; a key keeps the sheet's spelling and a channel takes that of
// `written`.
column_use use_of(std::string_view name, std::span<const std::string> known,
                  std::span<const std::string> written) {
  column_use u;
  if (name.empty() || same_name(name, "input") || same_name(name, "components"))
    return u;
  if (same_name(name, "station")) {
    u.what = column_use::station;
    return u;
  }
  if (same_name(name, "serial")) {
    u.what = column_use::serial;
    return u;
  }
  const std::string_view ch = channel_of(name, known);
  if (ch.empty()) {
    u.what = column_use::general;
    u.key = name;
    return u;
  }
  for (const std::string& w : written)
    if (same_name(w, ch)) u.channel = w;
  // Returned as none rather than general, or the channel's values would turn up among the header's
  // lines.
  if (u.channel.empty()) return u;  // a channel this conversion does not write
  u.key = name.substr(ch.size() + 1);
  u.what = same_name(u.key, "azimuth")    ? column_use::azimuth
           : same_name(u.key, "response") ? column_use::response
                                          : column_use::channel_line;
  return u;
}

// A cell of numbers (an azimuth): a decimal number, as a value field of a
// record is one, that is finite as a double.
std::optional<double> number_of(std::string_view s) {
  if (!is_decimal_number(s)) return std::nullopt;
  // from_chars takes no leading plus, so it is dropped once the whole text has passed as a decimal
  // number.
  if (s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc{} || r.ptr != s.data() + s.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

// Whether the cell `v` of a line (column `col`, `name`) is what its key
// asks for; a problem in `r` when it is not.
bool number_fits(const column_use& u, const cell& v, int col, const std::string& name,
                 sheet_reading& r) {
  // A key without an entry in number_lines may hold any text.
  const int n = number_line_of(u.what == column_use::channel_line, u.key);
  if (n < 0) return true;
  const std::optional<double> x = number_of(v.text);
  if (x && (!number_lines[static_cast<std::size_t>(n)].above_zero || *x > 0)) return true;
  r.problem = at(sheet_problem::bad_number, v.line, col, name);
  r.problem->number = n;
  return false;
}

// A coordinate in the logger's form: `digits` digits of degrees, the
// minutes rounded to 5 decimals (60 of them carried into the degrees).
std::string coordinate_text(double degrees, int digits, char plus, char minus) {
  // Rounding once, in whole units of 0.00001 minute, is what carries: 9.9999999999 degrees comes
  // to 60000000 units and prints as "1000.00000 N", where rounding the minutes alone would give
  // 60.00000 of them. 47.5 degrees is 285000000 units, 47 degrees and 30 minutes, "4730.00000 N".
  const long long units = std::llround(std::fabs(degrees) * 60.0 * 1e5);
  constexpr long long per_degree = 60LL * 100000;
  char buf[32];
  // The sign appears only as the letter, since the units were made from the absolute value.
  // `digits` pads the degrees with zeros: 7.25 with three digits gives "00715.00000 E".
  std::snprintf(buf, sizeof buf, "%0*lld%02lld.%05lld %c", digits,
                units / per_degree, units % per_degree / 100000,
                units % 100000, degrees < 0 ? minus : plus);
  return buf;
}

// The sheet's own position columns.
enum class coordinate { none, latitude, longitude, elevation };
coordinate coordinate_of(std::string_view name) {
  if (same_name(name, "latitude")) return coordinate::latitude;
  if (same_name(name, "longitude")) return coordinate::longitude;
  if (same_name(name, "elevation")) return coordinate::elevation;
  return coordinate::none;
}

// Finds the channel's entry or appends one, so entries follow the order in which the row's columns
// first give a channel a value. An exact comparison is enough because use_of always supplies the
// spelling of `written`. The reference should not be kept across another call, which may append.
station_metadata::channel_values& values_of(station_metadata& m,
                                            const std::string& channel) {
  for (auto& c : m.channels)
    if (c.name == channel) return c;
  m.channels.push_back({channel, std::nullopt, {}, std::nullopt, 0});
  return m.channels.back();
}

}  // namespace

// Null when the row gave the channel no value, since only a filled cell creates an entry. The
// pointer is into this object's own list.
const station_metadata::channel_values* station_metadata::channel(
    std::string_view name) const {
  for (const channel_values& c : channels)
    if (same_name(c.name, name)) return &c;
  return nullptr;
}

// The header is moved into the table before it is checked, so after a problem the table may be
// partly filled; only one returned without a problem is fit for read_station_sheet.
std::optional<sheet_problem> read_sheet_table(std::string_view text,
                                              sheet_table& table) {
  std::vector<row> rows;
  if (std::optional<sheet_problem> p = split_rows(text, rows)) return p;
  if (rows.empty()) return at(sheet_problem::no_station_column, 1, 0);

  // The header row.
  table.head = std::move(rows.front());
  const row& head = table.head;
  const std::size_t columns = head.cells.size();
  std::optional<std::size_t> key_column;
  for (std::size_t c = 0; c < columns; ++c) {
    const std::string& name = head.cells[c].text;
    const int col = static_cast<int>(c) + 1;
    // Every name but the station's may begin a comment line "name: value",
    // which ": " or a line break in the name would misread.
    if (has_control(name) || name.find(": ") != std::string::npos)
      return at(sheet_problem::bad_column_name, head.cells[c].line, col);
    // Unnamed columns may repeat; read_station_sheet refuses them only where the station's row has
    // a value there.
    for (std::size_t b = 0; b < c && !name.empty(); ++b)
      if (same_name(head.cells[b].text, name))
        return at(sheet_problem::duplicate_column, head.cells[c].line, col,
                  name);
    if (same_name(name, "station")) key_column = c;
  }
  // Tested after all the names, so a bad or repeated name in the header is reported before a
  // lacking station column.
  if (!key_column) return at(sheet_problem::no_station_column, head.line, 0);
  table.station_column = *key_column;

  // Every row has the header's cells.
  for (std::size_t k = 1; k < rows.size(); ++k) {
    const row& w = rows[k];
    // This holds for the rows of every station, not only the one wanted. It is what lets
    // read_station_sheet index any row by a header column without a further test.
    if (w.cells.size() != columns) {
      sheet_problem p = at(sheet_problem::cell_count, w.line, 0);
      p.count = static_cast<int>(w.cells.size());
      p.expected = static_cast<int>(columns);
      return p;
    }
  }
  // The header's row was moved out above, so the data begin at the second.
  table.rows.assign(std::make_move_iterator(rows.begin() + 1),
                    std::make_move_iterator(rows.end()));
  return std::nullopt;
}

// Named columns are unique in a checked table, so the first match is the only one.
std::optional<std::size_t> sheet_table::column(std::string_view name) const {
  for (std::size_t c = 0; c < head.cells.size(); ++c)
    if (same_name(head.cells[c].text, name)) return c;
  return std::nullopt;
}

sheet_reading read_station_sheet(std::string_view text,
                                 std::string_view station,
                                 std::span<const std::string> known,
                                 std::span<const std::string> written) {
  sheet_table table;
  if (std::optional<sheet_problem> p = read_sheet_table(text, table)) {
    sheet_reading r;
    r.problem = p;
    return r;
  }
  return read_station_sheet(table, station, known, written);
}

// Needs a table that read_sheet_table has accepted: station_column and every cell are indexed
// unchecked. Each cell takes the same path: it is copied to the row, classed by its column's name,
// refused if a comment line cannot carry it, skipped if empty and then stored by kind. When a
// problem is returned the station may already hold some of its values, so look at the problem
// first.
sheet_reading read_station_sheet(const sheet_table& table,
                                 std::string_view station,
                                 std::span<const std::string> known,
                                 std::span<const std::string> written) {
  sheet_reading r;
  const row& head = table.head;
  const std::size_t columns = head.cells.size();
  const std::size_t key_column = table.station_column;

  // The station's row is the only one.
  const row* found = nullptr;
  for (const row& w : table.rows) {
    const cell& key = w.cells[key_column];
    // Station names are compared exactly, unlike column names: "s01" does not find "S01".
    if (key.text != station) continue;
    // The search goes on past the first hit, since a repeated station is an error and not a choice
    // between rows.
    if (found != nullptr) {
      sheet_problem p =
          at(sheet_problem::second_row, key.line,
             static_cast<int>(key_column) + 1, head.cells[key_column].text);
      p.first_line = found->line;
      r.problem = p;
      return r;
    }
    found = &w;
  }
  if (found == nullptr) {
    r.problem = at(sheet_problem::no_row, 0, 0);
    return r;
  }

  // The station's cells, in column order.
  station_metadata& m = r.station;
  // Its position columns that hold a value, and where.
  struct given {
    // The place is kept beside the value because a lone coordinate shows only after the last
    // column, and its message has to point back to the cell.
    std::optional<double> value;
    int line = 0, column = 0;
    std::string name;
  };
  struct {
    given latitude, longitude, elevation;
    // Whatever is neither latitude nor longitude lands on the elevation, so coordinate::none must
    // be sorted out before the call.
    given& at(coordinate c) {
      return c == coordinate::latitude    ? latitude
             : c == coordinate::longitude ? longitude
                                          : elevation;
    }
  } place;
  for (std::size_t c = 0; c < columns; ++c) {
    const std::string& name = head.cells[c].text;
    const cell& v = found->cells[c];
    const int col = static_cast<int>(c) + 1;
    // Done before any check, so the row also has the named cells that are empty or that the
    // conversion ignores.
    if (!name.empty()) m.row.emplace_back(name, v.text);
    const column_use u = use_of(name, known, written);
    if (name.empty()) {
      // An unnamed column is allowed as long as it is empty here, as where a trailing separator
      // ends each line.
      if (!v.text.empty()) {
        r.problem = at(sheet_problem::unnamed_value, v.line, col);
        return r;
      }
      continue;
    }
    // These cells produce no comment line, so they are exempt from the tests below: a line feed in
    // an "input" cell does no harm.
    if (u.what == column_use::none || u.what == column_use::station) continue;
    // has_control would catch a line feed too; testing it first gives it a message of its own.
    if (v.text.find('\n') != std::string::npos) {
      r.problem = at(sheet_problem::line_feed, v.line, col, name);
      return r;
    }
    if (has_control(v.text)) {
      r.problem = at(sheet_problem::control_character, v.line, col, name);
      return r;
    }
    // An empty cell means no value: it adds no line and creates no channel entry.
    if (v.text.empty()) continue;
    switch (u.what) {
      case column_use::serial:
        m.serial = v.text;
        break;
      case column_use::general: {
        if (!number_fits(u, v, col, name, r)) return r;
        // The line keeps the number as typed; the position columns are also kept as doubles, for
        // the texts made after the loop.
        m.lines.emplace_back(u.key, v.text);
        const coordinate which = coordinate_of(u.key);
        if (which == coordinate::none) break;
        const std::optional<double> x = number_of(v.text);
        // The limit is used for the two angles only, and both ends are allowed: 180 and -180 pass.
        // An elevation just has to be a finite number.
        const double most = which == coordinate::latitude ? 90 : 180;
        if (!x || (which != coordinate::elevation && std::fabs(*x) > most)) {
          r.problem = at(which == coordinate::latitude    ? sheet_problem::bad_latitude
                         : which == coordinate::longitude ? sheet_problem::bad_longitude
                                                          : sheet_problem::bad_elevation,
                         v.line, col, name);
          return r;
        }
        place.at(which) = given{*x, v.line, col, name};
        break;
      }
      // An azimuth is stored as a number of its channel and adds no comment line. Any finite value
      // passes, there is no range.
      case column_use::azimuth:
        if (const std::optional<double> a = number_of(v.text)) {
          values_of(m, u.channel).azimuth = a;
        } else {
          r.problem = at(sheet_problem::bad_azimuth, v.line, col, name);
          return r;
        }
        break;
      case column_use::response: {
        // The line's value waits for the data set's name.
        station_metadata::channel_values& ch = values_of(m, u.channel);
        ch.response = station_metadata::response_source{};
        ch.response->name = v.text;
        ch.response->line = v.line;
        ch.response->column = col;
        ch.response->column_name = name;
        // Taken before the placeholder is appended, so it is the placeholder's own index: with two
        // lines already there it is 2. Lines must not be inserted before it afterwards, or the
        // index would point at another.
        ch.response_line = ch.lines.size();
        ch.lines.emplace_back("response", "");
        break;
      }
      case column_use::channel_line:
        if (!number_fits(u, v, col, name, r)) return r;
        values_of(m, u.channel).lines.emplace_back(u.key, v.text);
        break;
      // Only none and station are left here, and both were passed over above.
      default:
        break;
    }
  }
  // Both coordinates or neither: one alone is no place.
  if (place.latitude.value.has_value() != place.longitude.value.has_value()) {
    const given& g = place.latitude.value ? place.latitude : place.longitude;
    r.problem = at(sheet_problem::lone_coordinate, g.line, g.column, g.name);
    return r;
  }
  // The latitude stands for both coordinates, as the test above let through only a pair or
  // neither. An elevation alone also makes a position, whose latitude and longitude are then not
  // set.
  if (place.latitude.value || place.elevation.value) {
    station_metadata::position_texts& p = m.position.emplace();
    if (place.latitude.value) {
      p.latitude = latitude_text(*place.latitude.value);
      p.longitude = longitude_text(*place.longitude.value);
    }
    if (place.elevation.value) {
      char buf[64];
      // One decimal: 312.46 gives "312.5".
      std::snprintf(buf, sizeof buf, "%.1f", *place.elevation.value);
      p.height = buf;
    }
  }
  return r;
}

sheet_reading load_station_sheet(const std::string& path,
                                 std::string_view station,
                                 std::span<const std::string> known,
                                 std::span<const std::string> written) {
  sheet_reading r;
  // Set in advance as the answer of each early return; once the text is read, the result of
  // read_station_sheet is returned instead.
  r.problem = at(sheet_problem::unreadable, 0, 0);
  std::error_code ec;
  // A folder opens on some systems and reads as nothing.
  if (std::filesystem::is_directory(path, ec)) return r;
  std::ifstream is(path, std::ios_base::in | std::ios_base::binary);
  if (!is) return r;
  std::string text((std::istreambuf_iterator<char>(is)),
                   std::istreambuf_iterator<char>());
  if (is.bad()) return r;
  return read_station_sheet(text, station, known, written);
}

// A relative name counts from the sheet's folder and not from the working directory: "cal/a.rsp"
// in "/survey/stations.csv" is "/survey/cal/a.rsp".
std::string response_file_path(const std::string& sheet_path, const std::string& name) {
  const std::filesystem::path n(name);
  return (n.is_absolute() ? n : std::filesystem::path(sheet_path).parent_path() / n).string();
}

// Works on the entries that read_station_sheet made and fills in each one's path, stamp and table.
// It stops at the first file that cannot be used, so the channels before that one are then loaded
// and the later ones are not.
std::optional<sheet_problem> load_responses(const std::string& sheet_path,
                                            station_metadata& m) {
  for (station_metadata::channel_values& c : m.channels) {
    if (!c.response) continue;
    station_metadata::response_source& r = *c.response;
    r.path = response_file_path(sheet_path, r.name);
    sheet_problem p = at(sheet_problem::bad_response, r.line, r.column, r.column_name);
    p.response_path = r.path;
    std::error_code ec;
    // A FIFO or a device would hold the run, a folder reads as nothing.
    std::string text;
    // The order counts: the kind of file is tested first, and the file is opened only after its
    // stamp was taken. A failed stamp is reported like an unreadable file.
    bool read = std::filesystem::is_regular_file(r.path, ec) && !ec &&
                file_stamp(r.path, r.size, r.mtime_ns);
    if (read) {
      std::ifstream is(r.path, std::ios_base::in | std::ios_base::binary);
      read = static_cast<bool>(is);
      if (read) text.assign(std::istreambuf_iterator<char>(is), std::istreambuf_iterator<char>());
    }
    if (!read) return p;
    if (std::optional<response_problem> bad = read_response(text, r.table)) {
      // Its line is one in the response file, while p.line stays the line of the sheet.
      p.response = *bad;
      return p;
    }
  }
  return std::nullopt;
}

// Two digits of degrees: -33.5 gives "3330.00000 S".
std::string latitude_text(double degrees) {
  return coordinate_text(degrees, 2, 'N', 'S');
}
// Three digits of degrees: 151.25 gives "15115.00000 E".
std::string longitude_text(double degrees) {
  return coordinate_text(degrees, 3, 'E', 'W');
}

std::string sheet_problem_text(const std::string& path,
                               std::string_view station,
                               const sheet_problem& p) {
  // Parts that are not set are left out, so a missing row reads "Station sheet s.csv: no row for
  // station S01", with no line or column. The text ends with a line feed.
  std::string t = "Station sheet " + path;
  if (p.line > 0) t += ", line " + std::to_string(p.line);
  if (p.column > 0) t += ", column " + std::to_string(p.column);
  if (!p.column_name.empty()) t += " (" + p.column_name + ")";
  t += ": ";
  const std::string s(station);
  switch (p.what) {
    case sheet_problem::unreadable:
      t += "cannot be read";
      break;
    case sheet_problem::unclosed_quote:
      t += "a quoted cell is not closed";
      break;
    case sheet_problem::text_after_quote:
      t += "text after the closing quote of a cell";
      break;
    case sheet_problem::no_station_column:
      t += "no column named station";
      break;
    case sheet_problem::duplicate_column:
      t += "a second column of this name (names are compared case aside)";
      break;
    case sheet_problem::bad_column_name:
      t += "a column name may not hold \": \" or a control character, "
           "it begins a comment line";
      break;
    case sheet_problem::cell_count:
      t += std::to_string(p.count) + (p.count == 1 ? " cell" : " cells") +
           ", the header row has " + std::to_string(p.expected);
      break;
    case sheet_problem::no_row:
      t += "no row for station " + s;
      break;
    case sheet_problem::second_row:
      t += "a second row for station " + s + " (the first is line " +
           std::to_string(p.first_line) + ")";
      break;
    case sheet_problem::bad_azimuth:
      t += "the azimuth is not a finite decimal number of degrees";
      break;
    case sheet_problem::bad_number: {
      // Valid only for a problem made by number_fits, which sets the index. For dipole_length the
      // words are "the dipole length is not a finite decimal number of metres above 0".
      const number_line& n = number_lines[static_cast<std::size_t>(p.number)];
      t.append("the ").append(n.quantity).append(" is not a finite decimal number of ");
      t.append(n.unit).append(n.above_zero ? " above 0" : "");
      break;
    }
    case sheet_problem::bad_response:
      // The message names two places: the sheet's cell in front, then the response file with its
      // own line where there is one.
      t += "response file " + p.response_path;
      if (p.response.line > 0) t += ", line " + std::to_string(p.response.line);
      t += ": " + response_problem_text(p.response);
      break;
    case sheet_problem::line_feed:
      t += "the cell holds a line feed, which would split its comment line";
      break;
    case sheet_problem::control_character:
      t += "the cell holds a control character, which a comment line "
           "cannot show";
      break;
    case sheet_problem::unnamed_value:
      t += "a value in a column without a name";
      break;
    case sheet_problem::bad_latitude:
      t += "the latitude is not a finite decimal number of degrees from "
           "-90 to 90";
      break;
    case sheet_problem::bad_longitude:
      t += "the longitude is not a finite decimal number of degrees from "
           "-180 to 180";
      break;
    case sheet_problem::bad_elevation:
      t += "the elevation is not a finite decimal number of metres";
      break;
    case sheet_problem::lone_coordinate:
      t += "a latitude and a longitude go together, the row gives one of "
           "them";
      break;
  }
  return t + "\n";
}
