// The LEMI-424 format: what a logger's text file holds and how the
// converter takes it. A second logger format sits beside this file with
// the same parts.
//
// A line of a LEMI-424 file is a record when it splits into exactly 24
// white-space separated fields:
//
//   0..5   year month day hour minute second   kept as texts
//   6..14  Bx By Bz Te Tf Ex Ey Ex2 Ey2         read as numbers
//   16..20 height, latitude (2), longitude (2)  texts, first line only
//
//   const auto channels = lemi424::channel_list::of_option(3, false);
//   lemi_samples s(channels.size);
//   if (read_samples("/data/201905051200.TXT", s, channels) != read_status::ok) ...;
//   s.stored(1)[0];                    // Bx of the first record, f4 bits
//   lemi424::file_name("201905051200.TXT");  // true: a logger's file
//
// A record's time is the date text that to_dt_qvt builds from its six
// time fields ("7.5.2019 9:3:1"), read by DT::date::set (record_time).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/files.h"
#include "driver/samples.h"
#include "dts/calendar.h"
#include "dts/date.h"

namespace lemi424 {

// Fields of a record line.
inline constexpr std::size_t record_fields = 24;
// The first value field; the record's time fields are the six before it.
inline constexpr std::size_t first_value = 6;
// The fields of the position, on the file's first line.
inline constexpr std::size_t first_position = 16;
inline constexpr std::size_t position_fields = 5;

// The converter's channels. The components option selects the first 3, 5,
// 7 or 9 rows (Te and Tf come last although the record holds them before
// the electric fields); the quality channels, when asked for, follow them.
struct channel_row {
  const char* name;
  const char* unit;
  std::size_t field;  // of the record
};
inline constexpr std::size_t component_rows = 9;
inline constexpr channel_row channel_table[13] = {
    {"Bx", "nT", 6},      {"By", "nT", 7},     {"Bz", "nT", 8},
    {"Ex", "mV/km", 11},  {"Ey", "mV/km", 12}, {"Ex2", "mV/km", 13},
    {"Ey2", "mV/km", 14}, {"Te", "deg", 9},    {"Tf", "deg", 10},
    // The logger's quality fields: battery voltage, satellites in view,
    // the fix, the clock's difference.
    {"Ubat", "V", 15},    {"Nsat", "", 21},    {"Fix", "", 22},
    {"Tdiff", "", 23},
};
// Channels per components option 0..3.
inline constexpr int channels_of_option[4] = {3, 5, 7, 9};

// The channels of a conversion, in channel order: channel k is
// channel_table[row[k - 1]].
struct channel_list {
  std::array<std::uint8_t, std::size(channel_table)> row{};
  int size = 0;

  // The first `n` rows of the table.
  static constexpr channel_list first(int n) {
    channel_list l;
    for (int k = 0; k < n; ++k) l.row[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(k);
    l.size = n;
    return l;
  }
  // The channels of components option cmp (0..3), with the quality
  // channels behind them when `quality`.
  static constexpr channel_list of_option(int cmp, bool quality) {
    channel_list l = first(channels_of_option[cmp]);
    if (quality)
      for (std::size_t r = component_rows; r < std::size(channel_table); ++r)
        l.row[static_cast<std::size_t>(l.size++)] = static_cast<std::uint8_t>(r);
    return l;
  }
  const channel_row& channel(int k) const {
    return channel_table[row[static_cast<std::size_t>(k - 1)]];
  }
  // The record field of each channel, in channel order.
  constexpr std::array<std::size_t, std::size(channel_table)> fields() const {
    std::array<std::size_t, std::size(channel_table)> f{};
    for (int k = 0; k < size; ++k)
      f[static_cast<std::size_t>(k)] =
          channel_table[row[static_cast<std::size_t>(k)]].field;
    return f;
  }
  // Whether a quality channel is among them.
  constexpr bool quality() const {
    for (int k = 0; k < size; ++k)
      if (row[static_cast<std::size_t>(k)] >= component_rows) return true;
    return false;
  }
};

// The record's shape for the scanner (driver/scanner.h): the time and
// value fields located in every record, the position too on the first
// line, and as many number fields as the first Rows rows of the channel
// table read. Quality fields lie behind the position: a conversion that
// keeps them locates every field, one that does not stops at the last
// component.
template <std::size_t Rows>
struct record_format {
  static constexpr std::size_t fields = record_fields;
  static constexpr std::size_t kept =
      Rows > component_rows ? record_fields : first_value + component_rows;
  static constexpr std::size_t first_kept =
      std::max(kept, first_position + position_fields);
  static constexpr std::size_t numbers = Rows;
};
using format = record_format<component_rows>;
using quality_format = record_format<std::size(channel_table)>;

// The file-name rule: a logger's text file has a name longer than 15
// characters that ends exactly in "TXT" or "txt".
constexpr bool file_name(std::string_view name) {
  return name.size() > 15 && (name.ends_with("TXT") || name.ends_with("txt"));
}

// The position texts of a first line that is a record (any view with
// text(f), as the scanner gives).
template <class Record>
void take_position(const Record& r, std::array<std::string, 5>& position) {
  for (std::size_t k = 0; k < position_fields; ++k)
    position[k] = r.text(first_position + k);
}

// The time of a record, as a DT::date count. The output pass needs it
// twice per record, so the common case (every field a short run of
// digits) is computed straight from the fields; anything else takes the
// text path, which defines the result. Both give the same count for
// every input: tests compare them on generated fields.
namespace record_time {

// "day.month.year hour:minute:second", each text as given (to_dt_qvt).
std::string date_text(std::string_view y, std::string_view mo,
                      std::string_view d, std::string_view h,
                      std::string_view mi, std::string_view s);

// The count of the text path: DT::date::set of the joined text; -1 when it
// is not a date, another negative count for a date before 1 March of year 0.
inline std::int64_t by_text(std::string_view y, std::string_view mo,
                            std::string_view d, std::string_view h,
                            std::string_view mi, std::string_view s) {
  DT::date dt;
  dt.set(date_text(y, mo, d, h, mi, s));
  return dt.usec;
}

namespace detail {
// Value of a field of 1 to 4 decimal digits, or -1 for anything else.
inline int small_number(std::string_view f) {
  if (f.size() == 2) {  // the logger's months, days and times: no loop
    const unsigned a = static_cast<unsigned char>(f[0]) - unsigned{'0'};
    const unsigned b = static_cast<unsigned char>(f[1]) - unsigned{'0'};
    return a < 10 && b < 10 ? static_cast<int>(10 * a + b) : -1;
  }
  if (f.empty() || f.size() > 4) return -1;
  int v = 0;  // 0 .. 9999
  for (char c : f) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}
}  // namespace detail

// The record's count: the same value as by_text, without building a text
// when every field is 1 to 4 digits.
inline std::int64_t of(std::string_view y, std::string_view mo,
                       std::string_view d, std::string_view h,
                       std::string_view mi, std::string_view s) {
  using detail::small_number;
  const int yy = small_number(y), mm = small_number(mo), dd = small_number(d);
  const int hh = small_number(h), nn = small_number(mi), ss = small_number(s);
  if (yy < 0 || mm < 0 || dd < 0 || hh < 0 || nn < 0 || ss < 0)
    return by_text(y, mo, d, h, mi, s);
  if (dd < 1 || dd > 31 || mm < 1 || mm > 12 || hh > 23 || nn > 59 || ss > 59)
    return -1;
  const std::int64_t day = DT::absDay(dd, mm, yy);  // -60 .. 3652364
  return ((day * 24 + hh) * 60 + nn) * 60000000LL + ss * 1000000LL;
}

// The day number of a date whose three fields are each 1 to 4 digits with
// day 1..31 and month 1..12 (the dates `of` computes itself), or -1.
inline std::int64_t plain_day(std::string_view y, std::string_view mo,
                              std::string_view d) {
  using detail::small_number;
  const int yy = small_number(y), mm = small_number(mo), dd = small_number(d);
  if (yy < 0 || mm < 1 || mm > 12 || dd < 1 || dd > 31) return -1;
  return DT::absDay(dd, mm, yy);
}

// The count of the time of day h:mi:s on day number `day` (from
// plain_day) when the three fields are each 1 to 4 digits: -1 when one is
// out of range. False for any other fields, whose count the text path
// gives.
inline bool plain_time(std::int64_t day, std::string_view h,
                       std::string_view mi, std::string_view s,
                       std::int64_t& count) {
  using detail::small_number;
  const int hh = small_number(h), nn = small_number(mi), ss = small_number(s);
  if (hh < 0 || nn < 0 || ss < 0) return false;
  count = hh > 23 || nn > 59 || ss > 59
              ? -1
              : ((day * 24 + hh) * 60 + nn) * 60000000LL + ss * 1000000LL;
  return true;
}

// `of` for a record whose date fields have the day number `day` from
// plain_day (not -1): the same count, with only the time of day read.
// A logger's records share their date for a whole day, so the output pass
// computes the day once a day.
inline std::int64_t of_day(std::int64_t day, std::string_view y,
                           std::string_view mo, std::string_view d,
                           std::string_view h, std::string_view mi,
                           std::string_view s) {
  std::int64_t count;
  return plain_time(day, h, mi, s, count) ? count : by_text(y, mo, d, h, mi, s);
}

// `of` for the records of a file in order, with the day number kept while
// the date fields repeat (a whole day, in a logger's file). Gives exactly
// what `of` gives, record for record.
// The day number of the last date seen, kept while the date's key
// repeats (a whole day, in a logger's file). Equal keys must mean equal
// date fields; then the day is plain_day's, call for call.
template <class Key>
class day_cache {
 public:
  std::int64_t operator()(const Key& key, std::string_view y,
                          std::string_view mo, std::string_view d) {
    if (!kept_ || !(key == key_)) {
      key_ = key;
      kept_ = true;
      day_ = plain_day(y, mo, d);
    }
    return day_;
  }

 private:
  Key key_{};
  bool kept_ = false;
  std::int64_t day_ = -1;
};

class clock {
 public:
  std::int64_t operator()(std::string_view y, std::string_view mo,
                          std::string_view d, std::string_view h,
                          std::string_view mi, std::string_view s) {
    const std::int64_t day = days_({key(y), key(mo), key(d)}, y, mo, d);
    return day < 0 ? of(y, mo, d, h, mi, s) : of_day(day, y, mo, d, h, mi, s);
  }

 private:
  // The bytes and the length of a text of 1 to 4 characters, else 0.
  // Texts of other lengths share key 0, and plain_day refuses them all.
  static std::uint64_t key(std::string_view f) {
    const auto c = [&](std::size_t i) -> std::uint64_t {
      return static_cast<unsigned char>(f[i]);
    };
    switch (f.size()) {  // no loop for the logger's 2 and 4 digits
      case 1: return 1u << 8 | c(0);
      case 2: return (2u << 8 | c(0)) << 8 | c(1);
      case 3: return ((3u << 8 | c(0)) << 8 | c(1)) << 8 | c(2);
      case 4: return (((4u << 8 | c(0)) << 8 | c(1)) << 8 | c(2)) << 8 | c(3);
      default: return 0;
    }
  }
  day_cache<std::array<std::uint64_t, 3>> days_;
};

}  // namespace record_time

}  // namespace lemi424

// The records of the LEMI-424 file at `path` as samples of `channels`
// (`samples` is cleared first, and made to hold channels.size channels):
// the conversion's input pass, which holds neither the time texts nor the
// values of channels it does not write. Large files are read in parts side
// by side, on machines with the processors for it.
read_status read_samples(const std::string& path, lemi_samples& samples,
                         const lemi424::channel_list& channels);
// The same, read in `parts` parts (1: in one piece) whatever the file's
// size; where parts cannot be read side by side, in one.
read_status read_samples(const std::string& path, lemi_samples& samples,
                         const lemi424::channel_list& channels, unsigned parts);
// The same for the first samples.channels() rows of the channel table.
read_status read_samples(const std::string& path, lemi_samples& samples);
read_status read_samples(const std::string& path, lemi_samples& samples,
                         unsigned parts);
// The records of `text` (a whole file, lines ended by "\n"; a carriage
// return is white space) appended to `samples`, handed to the scanner
// `chunk` bytes at a time (tests put lines and fields across chunk
// boundaries with it).
void parse_lines(std::string_view text, lemi_samples& samples,
                 const lemi424::channel_list& channels, std::size_t chunk);
void parse_lines(std::string_view text, lemi_samples& samples,
                 std::size_t chunk);

// The names of the LEMI-424 text files in directory `dir` (file_name,
// regular files, a link counts by its target), sorted in byte order.
// False when the directory cannot be listed (missing, not a directory,
// unreadable).
bool read_dir(const std::string& dir, std::vector<std::string>& names);
