// Character classes of the classic C locale, for the texts of the date
// library and of the QVT header.
//
// The texts these libraries read are written by programs, not people, and
// must parse the same whatever locale the process runs in; <cctype> would
// ask the global locale and needs its argument as an unsigned char value.
// These take the char itself, so a byte above 0x7F (a negative char) is
// simply none of the classes.
#pragma once

namespace ascii {

// Blank, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A to Z and a to z.
constexpr bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace ascii
