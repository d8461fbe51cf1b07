// The parts of a data set's paths as the header names them.
//
// A header carries only the name part of its paths, and a data set read
// back finds its data files in the header's own directory. Both slash and
// backslash separate directories wherever the data set was written: a
// header made on one system is read on another. A drive ("C:") is a part
// of a path only where the system has drives; elsewhere ':' is a name
// character like any other, so that a station "S:01" names its files
// "S:01_..." and reads them back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// qvt_path::drives: whether the system built for has drives.
#include "qvt/platform.h"

namespace qvt_path {

inline constexpr std::string_view separators = "/\\";

// On a system with drives: at least two characters, the first a letter,
// the second ":". Never elsewhere.
constexpr bool has_drive(std::string_view path, bool with_drives = drives) {
  if (!with_drives || path.size() < 2 || path[1] != ':') return false;
  const char c = path[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Where the name part starts: behind a drive, then behind the last
// separator.
constexpr std::size_t name_start(std::string_view path,
                                 bool with_drives = drives) {
  const std::size_t start = has_drive(path, with_drives) ? 2 : 0;
  const std::size_t sep = path.find_last_of(separators);
  return (sep == std::string_view::npos || sep < start) ? start : sep + 1;
}

// The path without its directories and drive: "run1" of C:\data\run1,
// empty for out/ and (with drives) for C:.
constexpr std::string_view name_part(std::string_view path,
                                     bool with_drives = drives) {
  return path.substr(name_start(path, with_drives));
}

// The directory a name is put behind: everything up to and including the
// last separator; when there is none the drive; else nothing. data\ of
// data\run1, (with drives) C: of C:run1.
constexpr std::string_view dir_prefix(std::string_view path,
                                      bool with_drives = drives) {
  const std::size_t sep = path.find_last_of(separators);
  if (sep != std::string_view::npos) return path.substr(0, sep + 1);
  if (has_drive(path, with_drives)) return path.substr(0, 2);
  return {};
}

// A plain name within a directory: no separator, no drive, neither "."
// nor "..", and no NUL byte, at which the system would end the name and
// open another file. The empty name is the directory itself.
constexpr bool bare_name(std::string_view name, bool with_drives = drives) {
  return name.find_first_of(separators) == std::string_view::npos &&
         name.find('\0') == std::string_view::npos && name != "." &&
         name != ".." && !has_drive(name, with_drives);
}

// The data file of channel k (1..) of the data set at `base`, its path
// without ".qvt": "S01_a.3" of S01_a. Every writer, reader and remover of
// a data set's files names them by this one rule.
inline std::string channel_file(std::string_view base, int k) {
  // Made at its length at once: named for every channel of every data
  // set, a few times each.
  const std::string number = std::to_string(k);
  std::string file;
  file.reserve(base.size() + 1 + number.size());
  file.append(base).append(1, '.').append(number);
  return file;
}

}  // namespace qvt_path
