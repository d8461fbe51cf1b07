// Where --report FILE may go: never over a file the run reads or one it
// may write, since the report takes FILE's place by rename, and never
// where it could not be made. Told before anything is read, as a wrong
// command line.
//
//   place_of_report("/out/S01.json", "/data/", "/out/", "S01", {}, formats)
//       == report_place::fine
//   place_of_report("/out/S01_201905051200.qvt", ...)  == report_place::set_file
#pragma once

#include <string>
#include <vector>

#include "driver/engine/format.h"

enum class report_place {
  fine,
  directory,   // FILE is a directory (or a link to one)
  no_folder,   // FILE's folder is missing or no folder
  input_file,  // a file the run lists in its input folder, one by that name,
               // or the station sheet or a response file it names
  set_file,    // a data set's header, channel or response file of the
               // station, or the lock
};

// `in_dir` and `out_dir` as the run takes them, ending in the separator.
// Folders are compared by identity, not by name: a link or another
// spelling of the input folder is the input folder. A FILE that is there
// is compared with every listed input by identity too (a hard link, a
// name that differs in case alone on a drive that folds case), and with
// the other files the run reads, `read` (the station sheet and the
// response files it names).
report_place place_of_report(const std::string& report, const std::string& in_dir,
                             const std::string& out_dir, const std::string& station,
                             const std::vector<std::string>& read, format_table formats);
