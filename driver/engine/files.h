// Listing an input folder: the files of the formats a run knows.
//
//   std::vector<listed_file> files;
//   if (!list_files("/data/", product_formats(), files)) ...;  // not listable
//   files[0].name;     // "201905051200.TXT", in byte order
//   files[0].format;   // the row of the table that takes it
#pragma once

#include <string>
#include <vector>

#include "driver/engine/format.h"

struct listed_file {
  std::string name;
  const logger_format* format;
};

// The regular files (a link counts by its target) of `dir` that a format
// of `formats` takes, each with the first format that takes it, sorted by
// name in byte order, whatever order the directory lists in. False when
// the directory cannot be listed (missing, not a directory, unreadable);
// `files` is then empty.
bool list_files(const std::string& dir, format_table formats,
                std::vector<listed_file>& files);
