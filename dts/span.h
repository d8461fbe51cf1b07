// DT::time: a span of time, to the microsecond.
//
// The value is one signed 64-bit count of microseconds; the difference of
// two DT::date counts is a span. Spans are read from and written to a
// compact text of terms with units d, h, m and s:
//
//   DT::time t;              // zero
//   t.set("1m 30s");         // true, usec == 90000000
//   t.set("1h30");           // one hour and 30 seconds
//   t.set("1.5m");           // false: only seconds take a fraction
//   DT::time{1500000}.get(); // "1.5s"
//   DT::time{60250000}.get();// "1m .25s"
//   DT::time{-500000}.get(); // "-  .5s" (written, but not readable)
//   DT::time{93784500000}.rgetstr(3); // "1 2:3:4.500"
//
// The data set header stores the sampling interval and channel delays in
// this text; the converter prints its sampling interval with it. Every
// span of 0 or more, up to the largest count, reads back from its text.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace DT {

struct time {
  std::int64_t usec = 0;

  time() = default;
  explicit time(std::int64_t count) : usec(count) {}

  // Parses a span text: terms "<n>d", "<n>h", "<n>m", "<n>[.f]s" or a bare
  // "<n>[.f]" (seconds), separated by blanks or by nothing, added up. True
  // when the whole text is a span. On failure the value is 0; a number
  // above 2,147,483,647 or a sum beyond 64 bits fails too.
  bool set(const std::string& text);
  // The compact text: "0s", "1d 1h 1m 1.5s", ".5s", "-  1m 30s".
  std::string get() const;
  // Clock-style text "D H:M:S[.f]" with form fraction digits (at most 6),
  // rounded half up to the last one for forms 0 to 5. A negative span is
  // "-" and the text of its magnitude: rgetstr(0) of -90 s is "-0 0:1:30".
  std::string rgetstr(int form) const;

  friend bool operator==(const time&, const time&) = default;
  friend auto operator<=>(const time&, const time&) = default;
};

// Writes get().
std::ostream& operator<<(std::ostream& os, const time& t);
// Takes characters up to (not including) the next '}' or the end of the
// input and parses them; a text that is not a span, or one that runs to
// the end of the input, leaves the time 0 and the stream's state the bad
// flag alone.
std::istream& operator>>(std::istream& is, time& t);

}  // namespace DT
