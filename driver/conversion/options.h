// What a conversion is asked to do beside its four operands: the
// options as values. The command line reads them (driver/program/
// command_line.h); mtsurvey builds them for each station.
#pragma once

#include <string>

#include "driver/engine/grid.h"
#include "driver/records/station_sheet.h"
#include "dts/span.h"

// What the options before the four operands ask for.
struct conversion_options {
  bool keep_going = false;  // -k: a failed file does not stop the run
  bool runs = false;        // -r: consecutive files into one data set
  bool quality = false;     // --qc: the logger's quality fields as channels
  bool sync = false;        // --sync: on the device before "Done!"
  bool repair = false;      // --repair: a file's clock stumbles mended
  bool quiet = false;       // -q: only errors and the closing lines
  std::string report;       // --report FILE: the JSON report's path
  unsigned threads = 0;     // --threads N: at most N workers; 0: a processor each
  DT::time max_gap{10 * 60 * sampling_usec};  // --max-gap, within a run
  sheet_option sheet;  // --sheet: the station sheet, read by convert_folder()
};
