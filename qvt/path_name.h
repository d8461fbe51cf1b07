// The parts of a data set's paths as the header names them.
//
// A header carries only the name part of its paths, and a data set read
// back finds its data files in the header's own directory. Both slash and
// backslash separate directories, and a path may start with a drive ("C:"),
// wherever the data set was written: a header made on one system is read
// on another.
#pragma once

#include <cstddef>
#include <string_view>

namespace qvt_path {

inline constexpr std::string_view separators = "/\\";

// At least two characters, the second ":".
constexpr bool has_drive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':';
}

// Where the name part starts: behind a drive, then behind the last
// separator.
constexpr std::size_t name_start(std::string_view path) {
  const std::size_t start = has_drive(path) ? 2 : 0;
  const std::size_t sep = path.find_last_of(separators);
  return (sep == std::string_view::npos || sep < start) ? start : sep + 1;
}

// The path without its directories and drive: "run1" of C:\data\run1,
// empty for out/ and for C:.
constexpr std::string_view name_part(std::string_view path) {
  return path.substr(name_start(path));
}

// The directory a name is put behind: everything up to and including the
// last separator; when there is none the drive; else nothing. data\ of
// data\run1, C: of C:run1.
constexpr std::string_view dir_prefix(std::string_view path) {
  const std::size_t sep = path.find_last_of(separators);
  if (sep != std::string_view::npos) return path.substr(0, sep + 1);
  if (has_drive(path)) return path.substr(0, 2);
  return {};
}

// A plain name within a directory: no separator, no drive, neither "."
// nor "..". The empty name is the directory itself.
constexpr bool bare_name(std::string_view name) {
  return name.find_first_of(separators) == std::string_view::npos &&
         name != "." && name != ".." && !has_drive(name);
}

}  // namespace qvt_path
