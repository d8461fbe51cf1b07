// The converter as a library: a conversion asked for as values, what it
// did given back. mtconv (driver/program/run.h) reads its command line into a
// request; mtsurvey builds one a station.
//
//   conversion_request r;
//   r.options.keep_going = true;
//   r.options.report = "/out/S01/report.json";   // "": no report
//   r.input = "/data/LEMI/S01";  r.output = "/out/S01/";
//   r.station = "S01";           r.components = 3;
//   r.option_text = {"-k"};      // what the report keeps as its options
//   std::string converting;
//   const conversion_result c =
//       convert_folder(r, std::cout, std::cerr, product_formats(), converting);
//   c.status;                    // mtconv's exit status
//   c.record.sets[0].base;       // "/out/S01/S01_201905051200"
//
// The console texts are mtconv's, on the two streams given. An allocation
// that fails is not caught here (driver/program/run.h tells how it is told).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "driver/program/command_line.h"
#include "driver/records/conversion_record.h"
#include "driver/engine/format.h"
#include "driver/conversion/messages.h"
#include "driver/records/report.h"

struct conversion_request {
  // options.sheet.path names the sheet, whose station row is read here;
  // options.report the report's file, written when not empty.
  conversion_options options;
  // The operands as typed: the report gives them back so, and a folder
  // need not end in its separator.
  std::string input, output, station;
  int components = 3;
  // The options as text, but --report and its file: the report keeps
  // them verbatim, so that a later run can tell whether it would convert
  // alike. Nothing here reads them.
  std::vector<std::string> option_text;
  // Data sets of an earlier conversion into the output folder that are
  // kept though their inputs are gone (mtsurvey's): the report lists
  // them under "kept", but those this conversion writes again.
  std::vector<kept_set> kept;
};

struct conversion_result {
  int status = exit_failed;  // mtconv's exit status
  // The report was written whole (a request without a report: false).
  bool reported = false;
  // The run as its report describes it, and what became of its files
  // and data sets: the report is written from these two.
  report_about about;
  conversion_record record;
};

// Converts the input folder's listed files as `r` asks. A request that
// mtconv's command line could not have made (an empty operand, a station
// name it refuses, components not 0..3, --threads past 256, a report on
// standard output) is refused as mtconv refuses that command line, with
// status exit_bad_command_line and nothing converted.
conversion_result convert_folder(const conversion_request& r,
                                 std::ostream& out, std::ostream& err,
                                 format_table formats, std::string& converting);

// Tells why the command line `cmd` cannot be used, as mtconv tells it,
// and returns exit_bad_command_line. `cmd` is one parse_command refused
// (or a default command: the usage).
int refuse_command(console& c, const command& cmd, format_table formats);
