// The LEMI-424 format: what the logger's text files hold and how the
// converter takes them (the descriptor, driver/engine/format.h).
//
// A line of a LEMI-424 file is a record when it splits into exactly 24
// white-space separated fields:
//
//   0..5   year month day hour minute second   kept as texts
//   6..14  Bx By Bz Te Tf Ex Ey Ex2 Ey2         read as numbers
//   15     the supply voltage                   a quality field
//   16..20 height, latitude (2), longitude (2)  texts, of the site's record
//   21..23 satellites, fix, clock difference    quality fields
//
// A logger without GPS synchronisation writes fields 0..15 alone: in a
// file of that layout (file_plan.h) a record is a line of exactly 16
// fields, with no site, and the quality channels of fields 21..23 are
// missing in every record.
//
//   const channel_list c = lemi424::descriptor.channels(3, false);
//   file_samples s(c.size);
//   lemi424::descriptor.read("/data/201905051200.TXT", c, s, 0);
//   s.stored(1)[0];                              // Bx of the first record
//   lemi424::file_name("201905051200.TXT");      // true: a logger's file
//
// A record's time is the date text that its six time fields make
// ("7.5.2019 9:3:1"), read by DT::date::set (record_time.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>

#include "driver/engine/format.h"

namespace lemi424 {

// Fields of a record line.
inline constexpr std::size_t record_fields = 24;
// The first value field; the record's time fields are the six before it.
inline constexpr std::size_t first_value = 6;
// Fields of a record line without GPS synchronisation.
inline constexpr std::size_t no_gps_fields = 16;
// The fields of the position, on the file's first line.
inline constexpr std::size_t first_position = 16;
inline constexpr std::size_t position_fields = 5;
// The fix field: a whole number above 0 when the position is the GPS's.
inline constexpr std::size_t fix_field = 22;

// The converter's channels. The components option selects the first 3, 5,
// 7 or 9 rows (Te and Tf come last although the record holds them before
// the electric fields); the quality channels, when asked for, follow them.
inline constexpr std::size_t component_rows = 9;
inline constexpr channel_row channel_table[] = {
    {"Bx", "nT", 6},      {"By", "nT", 7},     {"Bz", "nT", 8},
    {"Ex", "mV/km", 11},  {"Ey", "mV/km", 12}, {"Ex2", "mV/km", 13},
    {"Ey2", "mV/km", 14}, {"Te", "deg", 9},    {"Tf", "deg", 10},
    // The logger's quality fields: battery voltage, satellites in view,
    // the fix, the clock's difference.
    {"Ubat", "V", 15},    {"Nsat", "", 21},    {"Fix", "", 22},
    {"Tdiff", "", 23},
};
static_assert(std::size(channel_table) <= max_channels,
              "a conversion's channels are held in max_channels slots");
static_assert(component_rows <= std::size(channel_table));
// Channels per components option 0..3.
inline constexpr int channels_of_option[4] = {3, 5, 7, 9};
static_assert(channels_of_option[3] == component_rows);

// The first n rows of the channel table.
constexpr channel_list first_channels(std::size_t n) {
  return channel_list::first(channel_table, n);
}
// The channels of components option cmp (0..3), with the quality
// channels behind them when `quality`.
constexpr channel_list channels_of(int cmp, bool quality) {
  channel_list l = first_channels(
      static_cast<std::size_t>(channels_of_option[std::clamp(cmp, 0, 3)]));
  if (quality)
    for (std::size_t r = component_rows; r < std::size(channel_table); ++r)
      l.add(channel_table[r]);
  return l;
}

// The record's shape for the scanner (driver/engine/scanner.h): the time and
// value fields located in every record, the position and the fix too on
// the first line, and as many number fields as the first Rows rows of
// the channel table read. Quality fields lie behind the position: a
// conversion that keeps them locates every field, one that does not
// stops at the last component. A line of Fields fields (no_gps_fields)
// has no position.
template <std::size_t Rows, std::size_t Fields = record_fields>
struct record_format {
  static constexpr std::size_t fields = Fields;
  static constexpr bool positioned = Fields > fix_field;
  static constexpr std::size_t kept =
      Rows > component_rows ? Fields : first_value + component_rows;
  static constexpr std::size_t first_kept =
      positioned ? std::max(kept, fix_field + 1) : kept;
  static constexpr std::size_t numbers = Rows;
};
using format = record_format<component_rows>;
using quality_format = record_format<std::size(channel_table)>;
using no_gps_format = record_format<component_rows, no_gps_fields>;
using no_gps_quality_format =
    record_format<std::size(channel_table), no_gps_fields>;
static_assert(quality_format::numbers <= max_channels);

// Whether a fix field says the receiver had a fix: a whole number above 0.
constexpr bool has_fix(std::string_view fix) {
  bool above = false;
  for (const char c : fix) {
    if (c < '0' || c > '9') return false;
    above = above || c != '0';
  }
  return above;
}

// The file-name rule: a logger's text file has a name longer than 15
// characters that ends exactly in "TXT" or "txt".
constexpr bool file_name(std::string_view name) {
  return name.size() > 15 && (name.ends_with("TXT") || name.ends_with("txt"));
}

// The format's row in the format table.
extern const logger_format descriptor;

}  // namespace lemi424
