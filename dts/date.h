// DT::date: a point in time, to the microsecond.
//
// The value is one signed 64-bit count of microseconds since 00:00:00 on
// 1 March of year 0 of the proleptic Gregorian calendar (day 0 of
// dts/calendar.h). A negative count is not a valid date; -1 is the unset
// date and the result of a failed parse.
//
//   DT::date d;                         // unset, usec == -1
//   d.set("05.06.2019 12:34:56.789012"); // true, usec == 63721773296789012
//   d.set("5 Jun 2019 12:34:56.789012"); // the same date
//   d.getstr(3);                        // "05.06.2019 12:34:56.789"
//   d.rgetstr(0);                       // "05.06.2019 12:34:57"
//   d.set("5.6.2019");                  // false: the time of day is required
//
// Form n of the text has n fraction digits of the second (0 for none, at
// most 6): "dd.mm.yyyy hh:mm:ss[.f...]". The header of a data set stores
// form 6, the console prints form 3. Form 6 reads back to the same count.
//
// The minute count is carried in 64 bits, so every count of 0 or more is a
// date (up to year 292277) and converts both ways exactly; a text whose
// date lies beyond the largest count is not a date.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "dts/fraction.h"
#include "dts/span.h"

namespace DT {

// Month names the parser accepts (in any case): "Jan" .. "Dec".
extern const char* const mon[12];

// The seven date fields, in this order in an int[7]:
// day, month, year, hour, minute, second, microsecond.

// Parses a NUL-terminated date text into f[7]; true when the whole text is
// a date: "d.m.y h:m:s[.f]" or "d Mon y h:m:s[.f]", with white space
// around it and before the hour. After a false result f is not to be used.
bool setDate(int* f, const char* s);
// Reads the unsigned decimal number at s[pos] (after white space when skip
// is true) and moves pos behind it; -1 when no digit stands there (pos on
// that character) or the number exceeds 2,147,483,647 (pos behind all its
// digits).
int ird(int& pos, const char* s, bool skip);
// With s[pos] on a '.', reads the digits behind it and returns them as
// microseconds, rounded half up on the seventh digit (0..1,000,000); pos
// ends behind the last digit. Without a '.' at s[pos]: 0, pos unchanged.
int frd(int& pos, const char* s);
// Text of the seven fields in the given form. Fields are written as they
// are: a negative one gets a '-' before its zero-padded digits.
std::string getDate(const int* f, int form);

struct date {
  std::int64_t usec = -1;

  date() = default;
  explicit date(std::int64_t count) : usec(count) {}

  bool valid() const { return usec >= 0; }

  // Parses a date text; false (and usec -1) when it is not a date or lies
  // beyond the largest count, false with the negative count kept for a date
  // before 1 March of year 0.
  bool set(const std::string& text);
  // Sets the count from seven fields, without range checks; fields whose
  // count would not fit 64 bits give -1.
  void setnc(const int* f);
  // Takes a valid date apart into seven fields. A negative count gives the
  // fields of its moment before 1 March of year 0.
  void getnc(int* f) const;
  // Text in the given form; false and text untouched for an invalid date.
  bool get(std::string& text, int form) const;
  // Text in the given form, empty for an invalid date.
  std::string getstr(int form) const;
  // As get and getstr, rounded half up to the form's last digit.
  bool rget(std::string& text, int form) const;
  std::string rgetstr(int form) const;

  friend bool operator==(const date&, const date&) = default;
  friend auto operator<=>(const date&, const date&) = default;
};

// The span between two dates, and a date moved by a span: plain sums of the
// counts, which the caller keeps inside 64 bits (calendar dates lie far
// inside: 31 December 9999 is below 2^59).
inline time operator-(const date& a, const date& b) {
  return time{a.usec - b.usec};
}
inline date operator+(const date& d, const time& t) {
  return date{d.usec + t.usec};
}
inline date operator-(const date& d, const time& t) {
  return date{d.usec - t.usec};
}

// Writes getstr(6): nothing for an invalid date.
std::ostream& operator<<(std::ostream& os, const date& d);
// Takes characters up to (not including) the next '}' or the end of the
// input and parses them; a text that is not a date, or one that runs to
// the end of the input, leaves the date -1 and the stream's state the bad
// flag alone. A stream already failed gives the same.
std::istream& operator>>(std::istream& is, date& d);

// Self-test printout kept for compatibility with the original tool.
void date_test();

}  // namespace DT
