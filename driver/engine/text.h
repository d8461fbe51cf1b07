// Text helpers of the driver: number reading, joining, directory paths.
//
//   to_double("  -12.5e-1xyz")   // -1.25: the leading number, rest ignored
//   to_double("1e")              // 0: an exponent needs a digit
//   to_double("1e999")           // 1.7976931348623157e308, the largest double
//   field_number("2377x.512")    // NaN: a field that is no number is missing
//   merges("48.5", "N")          // "48.5 N"
//   slash("/data/lemi")          // "/data/lemi/" (Windows: "\\" is appended)
//
// Numbers read exactly as `std::istringstream >> double` reads them in the
// classic locale, value for value, but without a stream: the input pass
// reads nine numbers per record and streams would dominate its time.
// Tests compare the two on generated texts.
#pragma once

#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "dts/ascii.h"

// White space of the classic C locale, as the date library and the header
// reader see it: blank, \t, \n, \v, \f, \r.
using ascii::is_space;

// The number at the start of `s` (after white space), as a stream reads
// it: 0 when there is none, the largest finite value with the number's
// sign when it is beyond the type's range.
double to_double(std::string_view s);
namespace text_detail {

// 10^0 .. 10^22, each exact in a double.
inline constexpr double pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,
                                   1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17,
                                   1e18, 1e19, 1e20, 1e21, 1e22};

// Where a plain number's text ends, for plain_number: whether the byte
// at p may be read, and whether the text has ended at p.
struct bounded_text {  // [p, end); nothing behind end is read
  const char* end;
  bool readable(const char* p) const { return p != end; }
  bool ended(const char* p) const { return p == end; }
};
struct field_text {  // up to the first white space, which the buffer holds
  bool readable(const char*) const { return true; }
  bool ended(const char* p) const { return is_space(*p); }
};

// The common field of a record, a whole text of the form sign? digits
// [. digits] with at most 19 digits ("23466.574"), in one pass; false for
// anything else, which the full reader then takes. The result is the
// same as the full reader's: an exact mantissa (at most 2^53) and power
// of ten, one correctly rounded division (Clinger), which needs each
// operation to round straight to double (no x87 excess precision). Where
// the text ends readably (field_text) the digit loops
// need no end check. Inline: the input pass calls it nine times a record.
template <class Text>
inline bool plain_number(const char* p, const Text text, double& out) {
  if (FLT_EVAL_METHOD != 0 || !text.readable(p)) return false;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  std::uint64_t mantissa = 0;  // below 10^19 when it is used; may wrap before
  // Adds the digits from p on; each byte is loaded once.
  const auto take_digits = [&] {
    while (text.readable(p)) {
      const unsigned d = static_cast<unsigned char>(*p) - unsigned{'0'};
      if (d > 9) break;
      mantissa = mantissa * 10 + d;
      ++p;
    }
  };
  const char* const int_begin = p;
  take_digits();
  std::ptrdiff_t digits = p - int_begin;
  std::ptrdiff_t frac = 0;
  if (text.readable(p) && *p == '.') {
    const char* const frac_begin = ++p;
    take_digits();
    frac = p - frac_begin;
    digits += frac;
  }
  if (!text.ended(p) || digits == 0 || digits > 19 ||
      mantissa > (std::uint64_t{1} << 53))
    return false;
  double v = static_cast<double>(mantissa);
  if (frac > 0) v /= pow10[frac];
  out = negative ? -v : v;
  return true;
}

// The full reader (to_double) of [begin, end).
double read_double(const char* begin, const char* end);

}  // namespace text_detail

// Whether `s` is wholly one decimal number: an optional sign, digits with
// an optional point, or a point and digits, then an optional exponent of
// 'e' or 'E', an optional sign and digits; nothing else, no white space.
//
//   is_decimal_number("+.5")       // true; "5.", "1e5", "1e-5", "-0" too
//   is_decimal_number("2377x.512") // false; "1,5", "--5", "1e", "nan" too
bool is_decimal_number(std::string_view s);

// The value of a record's value field: to_double of the text when it is
// wholly one decimal number, NaN (a missing sample) otherwise, so that
// "*******" or "2377x.512" never becomes a plausible reading.
double field_number(std::string_view s);
// The same for the field that starts at `begin` and ends at the first
// white space, which the buffer holds behind it (a field of a scanned
// line).
inline double field_number_at(const char* begin) {
  double v;
  if (text_detail::plain_number(begin, text_detail::field_text{}, v)) return v;
  const char* end = begin;
  while (!is_space(*end)) ++end;
  return field_number({begin, static_cast<std::size_t>(end - begin)});
}

// a, one blank, b; nothing trimmed.
std::string merges(std::string a, std::string b);

// `path` ending in the system's directory separator, so that a file name
// can be appended directly. On POSIX "/" is appended unless the text
// already ends in "/"; on Windows "\\" unless it ends in "\\". Nothing
// else of the text is changed.
std::string slash(const char* path);
