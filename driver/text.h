// Text helpers of the driver: number reading, joining, directory paths.
//
//   str2double("  -12.5e-1xyz")  // -1.25: the leading number, rest ignored
//   str2double("1e")             // 0: an exponent needs a digit
//   str2double("1e999")          // 1.7976931348623157e308, the largest double
//   merges("48.5", "N")          // "48.5 N"
//   slash("/data/lemi")          // "/data/lemi/" (Windows: "\\" is appended)
//
// Numbers read exactly as `std::istringstream >> double` (or float) reads
// them in the classic locale, value for value, but without a stream: the
// input pass reads nine numbers per record and streams would dominate its
// time. Tests compare the two on generated texts.
#pragma once

#include <string>
#include <string_view>

// White space of the classic C locale: blank, \t, \n, \v, \f, \r.
constexpr bool is_space(char c) {
  return c == ' ' || static_cast<unsigned char>(c - '\t') < 5;
}

// The number at the start of `s` (after white space), as a stream reads
// it: 0 when there is none, the largest finite value with the number's
// sign when it is beyond the type's range.
double to_double(std::string_view s);
// to_double of the text [begin, end) inside a larger buffer whose byte at
// `end` is readable and is white space: a field of a scanned line. Knowing
// that, the reader needs no end checks.
double to_double_delimited(const char* begin, const char* end);
float to_float(std::string_view s);

double str2double(std::string s);
float str2flo(std::string s);

// a, one blank, b; nothing trimmed.
std::string merges(std::string a, std::string b);

// `path` ending in the system's directory separator, so that a file name
// can be appended directly. On POSIX "/" is appended unless the text
// already ends in "/"; on Windows "\\" unless it ends in "\\". Nothing
// else of the text is changed.
std::string slash(const char* path);
