// The time of a LEMI-424 record from its six time fields.
//
//   lemi424::record_time::date_text("2019", "5", "7", "9", "3", "1");
//                                        // "7.5.2019 9:3:1"
//   lemi424::record_time::of("2019", "05", "07", "09", "03", "01");
//                                        // the DT::date count of that text
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "dts/calendar.h"
#include "dts/date.h"
#include "dts/units.h"

namespace lemi424 {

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
  return (((day * 24 + hh) * 60 + nn) * 60 + ss) * DT::usec_per_second;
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
              : (((day * 24 + hh) * 60 + nn) * 60 + ss) * DT::usec_per_second;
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

// `of` for the records of a file in order, with the day number kept while
// the date fields repeat (a whole day, in a logger's file). Gives exactly
// what `of` gives, record for record.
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
