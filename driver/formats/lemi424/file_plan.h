// What a LEMI-424 file's lines tell before its records are taken, read
// once from its start by whoever reads the file (lemi424.cpp), never by
// the parts it is read in: its layout, and where the site stands when
// the record that would give it has no GPS fix.
//
//   const lemi424::layout l = lemi424::layout_of(file, false);
//   site_position s;
//   lemi424::fixed_site(file, 0, false, 0, s);  // the first fix's
//
// Both read the file the converter reads (open_for_scan,
// driver/engine/scan_file.h): it is opened once.
//
// The logger writes one of two lines, a file only one of them: with GPS
// synchronisation 24 fields (the time, the values, the supply voltage,
// the position, satellites, fix and clock difference), without it 16
// (the time, the values and the supply voltage). A file's layout is that
// of its first line of 16 or 24 fields (repairing: of those whose time
// is a date); a file with none has the GPS layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "driver/engine/samples.h"

namespace lemi424 {

enum class layout { gps, no_gps };

// The layout's name in the report.
inline const char* layout_name(layout l) {
  return l == layout::gps ? "gps" : "no-gps";
}

// The layout of the open file; GPS when it cannot be read (the reading
// then tells why).
layout layout_of(std::FILE* file, bool repair);

// The site of the first record with a fix (a 24-field line; repairing,
// one whose time is a date) among the lines that begin at or after byte
// `begin`, the first `skip` records left out; false when no record has
// one, or the file cannot be read.
bool fixed_site(std::FILE* file, std::uint64_t begin, bool repair,
                std::size_t skip, site_position& site);

}  // namespace lemi424
