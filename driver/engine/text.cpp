/*
 * Turns text fields into doubles, trying a one-pass parse before the full reader, and tests
 * strictly whether a field is wholly a number; two small helpers join strings and end directory
 * paths.
 */
#include "driver/engine/text.h"

#include <limits>

#include "driver/engine/full_reader.h"
#include "driver/platform/platform.h"

double text_detail::read_double(const char* begin, const char* end) {
  return full_reader::read_number<double>({begin, static_cast<std::size_t>(end - begin)});
}

double to_double(std::string_view s) {
  double v;
  // Leading blanks, trailing text or over 19 digits make the quick parse return false; v is then
  // never read.
  return text_detail::plain_number(s.data(), text_detail::bounded_text{s.data() + s.size()}, v)
             ? v
             : full_reader::read_number<double>(s);
}

bool is_decimal_number(std::string_view s) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < s.size() && ascii::is_digit(s[i])) ++i;
    return i - from;
  };
  const auto sign = [&] {
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  };
  sign();
  std::size_t mantissa = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += digits();
  }
  // Digits on both sides of the point count together: "5." and ".5" give 1, "." gives 0 and fails.
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    sign();
    if (digits() == 0) return false;
  }
  return i == s.size();
}

double field_number(std::string_view s) {
  return is_decimal_number(s) ? to_double(s)
                              : std::numeric_limits<double>::quiet_NaN();
}

std::string merges(std::string a, std::string b) {
  a.reserve(a.size() + 1 + b.size());
  a += ' ';
  a += b;
  return a;
}

std::string slash(const char* path) {
  const char separator = directory_separator();
  std::string r(path);
  // Emptiness is tested first, as back() needs a character; an empty path becomes the separator
  // alone.
  if (r.empty() || r.back() != separator) r += separator;
  return r;
}
