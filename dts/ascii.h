// Character classes of the classic C locale, for the texts of the date
// library and of the QVT header.
//
// The texts these libraries read are written by programs, not people, and
// must parse the same whatever locale the process runs in; <cctype> would
// ask the global locale and needs its argument as an unsigned char value.
// These take the char itself, so a byte above 0x7F (a negative char) is
// simply none of the classes.
#pragma once

#include <cstddef>
#include <string_view>

namespace ascii {

// Blank, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A to Z and a to z.
constexpr bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A to Z as a to z; every other byte as it is.
constexpr char to_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether a and b are the same text but for the case of A to Z.
constexpr bool same_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  return true;
}

}  // namespace ascii
