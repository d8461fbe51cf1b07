// Fast text forms shared by the reports: sample values and UTC times.
//
// The CSV export writes tens of megabytes, so these write into a caller's
// buffer with std::to_chars and a cached calendar day instead of going
// through streams or the date library's string forms.
#pragma once

#include <cstdint>
#include <string>

namespace qvtinfo {

// Room that put_value and iso_clock::put need at most.
inline constexpr int max_value_chars = 32;
inline constexpr int max_time_chars = 40;

// A sample value with the digits a single keeps: the shortest text that
// reads back to the same single; a finite value beyond a single's range
// the shortest text of its double. "inf" and "-inf" for the infinities;
// nothing for NaN (a missing value).
char* put_value(char* p, double v);
std::string value_text(double v);

// Fraction digits (0..6) that the times date + i * sampling need to be
// exact: enough for the sampling interval and for the start itself.
int fraction_digits(std::int64_t date_usec, std::int64_t sampling_usec);

// ISO 8601 UTC times, "2019-05-05T12:00:00Z" or with `digits` fraction
// digits "2019-05-05T12:00:00.5Z", from a DT::date count. Consecutive
// calls mostly stay on one calendar day, so the date part is cached.
class iso_clock {
 public:
  explicit iso_clock(int digits) : digits_(digits) {}
  char* put(char* p, std::int64_t usec);

 private:
  int digits_;
  std::int64_t day_ = INT64_MIN;
  char prefix_[24] = {};   // "yyyy-mm-ddT"
  int prefix_len_ = 0;
};

std::string iso_time(std::int64_t usec, int digits);

}  // namespace qvtinfo
