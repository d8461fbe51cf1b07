// The number readers of the driver as the old text model names them, and
// the forms tests compare the scanner's readers with.
//
//   str2double("  -12.5e-1xyz")  // -1.25: the leading number, rest ignored
//   str2flo("1e999")             // 3.40282347e38, the largest float
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "driver/engine/full_reader.h"
#include "driver/engine/shaped_number.h"
#include "driver/engine/text.h"

inline double str2double(std::string s) { return to_double(s); }
inline float to_float(std::string_view s) {
  return full_reader::read_number<float>(s);
}
inline float str2flo(std::string s) { return to_float(s); }

namespace text_detail {
// [p, end) inside a larger buffer: the byte at end is readable and no digit.
struct delimited_text {
  const char* end;
  bool readable(const char*) const { return true; }
  bool ended(const char* p) const { return p == end; }
};

// read_shaped with the shape worked out on the spot.
inline bool shaped_field(const char* p, std::size_t size, std::size_t point,
                         double& out) {
  return read_shaped(p, shape_of(size, point), out);
}
}  // namespace text_detail

// to_double of the text [begin, end) inside a larger buffer whose byte at
// `end` is readable and is white space: a field of a scanned line.
inline double to_double_delimited(const char* begin, const char* end) {
  double v;
  return text_detail::plain_number(begin, text_detail::delimited_text{end}, v)
             ? v
             : text_detail::read_double(begin, end);
}
// to_double of the field that starts at `begin`: the bytes up to the
// first white space, which the buffer must hold behind them.
inline double to_double_field(const char* begin) {
  double v;
  if (text_detail::plain_number(begin, text_detail::field_text{}, v)) return v;
  const char* end = begin;
  while (!is_space(*end)) ++end;
  return text_detail::read_double(begin, end);
}
