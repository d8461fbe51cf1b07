// What a folder's conversion did, file by file and data set by data set:
// the closing lines and the JSON report (driver/records/report.h) are made from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dts/date.h"

// Where a data set's header position came from: a record of its first
// file, the station sheet, or nowhere (the header's texts of no position).
enum class position_source { none, record, sheet };

struct file_record {
  enum state_kind { not_converted, converted, failed };
  std::string path;
  state_kind state = not_converted;
  std::string message;  // the error text as printed, trimmed
  std::size_t records = 0;  // kept, after a repair
  std::size_t lines_not_records = 0, bad_values = 0;
  std::size_t repeated_seconds = 0, stray_records = 0;
  DT::date start, end;  // the file's range, not valid when none was found
  int data_set = -1;    // index into conversion_record::sets
  std::size_t skipped_records = 0;  // outside the grid, not placed
  const char* layout = nullptr;     // the records' layout; null: no record
  // Where a data set it begins takes its header position from.
  position_source position = position_source::none;
};

struct set_record {
  std::string base;
  std::vector<std::size_t> files;  // indices into conversion_record::files
  DT::date start;
  std::int64_t samples = 0;
  // Invalid samples of each channel, by name, in channel order.
  std::vector<std::pair<std::string, std::int64_t>> missing;
  position_source position = position_source::none;
  // Grid seconds invalid on at least one channel.
  std::int64_t missing_seconds = 0;
};

// A data set of an earlier conversion that this one kept as it was, its
// input files gone: as that conversion's report gave it, its files by
// their paths and its start in the report's text ("" for null).
struct kept_set {
  std::string base;
  std::vector<std::string> files;
  std::string start;
  std::int64_t samples = 0;
  std::string position;  // "record", "sheet" or "" for null
  std::vector<std::pair<std::string, std::int64_t>> missing;
  std::int64_t missing_seconds = 0;
};

struct conversion_record {
  std::vector<file_record> files;
  std::vector<set_record> sets;
  std::vector<kept_set> kept;
};
