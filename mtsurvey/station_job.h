// One station of a survey: converted into OUTPUT_ROOT/STATION/ by the
// driver's convert_folder() (what mtconv does), with the log of what mtconv would
// print, mtconv.log, and its report, report.json, beside the data sets.
//
// The report is what makes a survey restartable. It is set aside before
// a conversion starts and written whole when it ends, so a station cut
// off half-way has none and is converted again; the report set aside
// lists the data sets to clean up, and goes only once they are gone.
// Cleaning up removes only data sets whose input files are all still
// listed, which the new conversion has converted again: one that lacks
// an input is kept as it was (the new report lists it under "kept")
// until --prune removes it. A station is up to date when
// its report says it was converted wholly (exit status 0, files found)
// with the options, components and sheet row it would be converted with
// now, from input files of the same names, sizes and modification times,
// and every data set it lists is still there and whole: its header reads
// back and each channel file is as long as the header says.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "driver/program/command_line.h"
#include "mtsurvey/survey_sheet.h"

struct survey_settings {
  std::string sheet;  // the sheet's canonical path, as mtconv --sheet takes it
  std::string root;   // OUTPUT_ROOT's canonical path, ending in its separator
  // mtconv's options for each station, checked as mtconv checks them.
  conversion_options options;
  unsigned threads = 1;                 // each station's --threads
  bool force = false;                   // convert up-to-date stations too
  bool prune = false;                   // remove the data sets kept so far
};

struct station_outcome {
  enum state_t { converted, up_to_date, failed, not_started };
  state_t state = not_started;
  // failed: what went wrong; not_started: why it is not done when it
  // began
  std::string message;
  // Data sets of an earlier conversion that this one no longer writes,
  // removed (their header paths).
  std::vector<std::string> removed;
  // Data sets of an earlier conversion kept, their inputs gone, as the
  // station's report now lists them.
  std::size_t kept = 0;
};

// The options' text of a station's conversion, as its report keeps it:
// the options as they take effect, in one spelling (-k given or not,
// --max-gap given at its default or not, give the same), then the
// threads and the sheet.
std::vector<std::string> option_text(const survey_settings& s);

// The station's folder, OUTPUT_ROOT/STATION/, and its two files.
std::string station_folder(const survey_settings& s, const survey_station& st);
std::string report_path(const survey_settings& s, const survey_station& st);
std::string log_path(const survey_settings& s, const survey_station& st);
// The report of the conversion before, set aside while a new one runs:
// the list of the data sets the new one may leave stale, kept until the
// new report is written and they are removed.
std::string earlier_report_path(const survey_settings& s,
                                const survey_station& st);

// Converts the station unless it is up to date (or `force`, or `prune`
// with data sets kept).
station_outcome convert_station(const survey_station& st,
                                const survey_settings& s);

// What the station's report says: converted (done), failed or not started.
// Done only when the folder holds exactly the report's data sets, whole,
// with no clean-up of an earlier conversion left: else not started, with
// what is amiss.
station_outcome station_state(const survey_station& st,
                              const survey_settings& s);
