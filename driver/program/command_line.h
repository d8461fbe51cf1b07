// The mtconv command line, read into what it asks for: options first,
// then the four operands.
//
//   mtconv [-k] [-r [--max-gap SPAN]] [--qc] [--sync] [--sheet FILE]
//          INPUT_DIR OUTPUT_DIR STATION CMP
//   mtconv -h | --help | -V | --version
//
//   const command c = parse_command({"mtconv", "/data", "/out", "S01", "1"});
//   c.action == command::convert;   c.in_dir == "/data/";   c.components == 1
//
// A pure function: nothing is printed, nothing of the file system looked at.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/conversion/options.h"

struct command {
  enum kind {
    convert,
    help,
    version,
    bad_usage,       // unknown option, too few operands: the usage
    bad_components,  // the components option is not 0..3
    bad_operand,     // an operand cannot be used: `problem` says why
    bad_report,      // --report names standard output
    bad_threads,     // --threads is not 1..256
  };
  // Why an operand cannot be used.
  enum operand_problem {
    none,
    empty_input_dir,
    empty_output_dir,
    empty_station,
    // The station name is a part of every file name the run writes and a
    // value of the header, so it may hold no path separator (the header
    // reader takes both '/' and '\\' as one), no control character and no
    // blank that the header would fold away.
    station_separator,
    station_control,
    station_blanks,
  };
  kind action = bad_usage;
  conversion_options options;
  // The directories end in the system's separator.
  std::string in_dir, out_dir, station;
  int components = 0;
  operand_problem problem = none;
  // The options as given, but --report and its file.
  std::vector<std::string> option_args;
};

// args[0] is the program's name.
command parse_command(std::span<const std::string> args);

// Why options cannot be used, as the command line finds it: the option
// at fault and the value it was given.
struct option_refusal {
  enum kind {
    none,
    unknown,           // an option it does not know
    no_value,          // --max-gap, --threads, --report, --sheet without one
    bad_gap,           // --max-gap's value is no span
    gap_without_runs,  // --max-gap without --runs
    report_to_stdout,  // --report -
    bad_threads,       // --threads is not 1..256
    not_conversion,    // --help or --version among a conversion's options
  };
  kind what = none;
  std::string option, value;
  explicit operator bool() const { return what != none; }
};

// Options without operands ({"-r", "--max-gap=30m"}) read as
// parse_command reads a command line's, for a program that passes them
// on to conversions of its own (mtsurvey): their values, or why
// parse_command would refuse them.
struct options_check {
  std::optional<conversion_options> options;  // nothing when refused
  option_refusal refusal;
};
options_check check_conversion_options(std::span<const std::string> options);
// The same, the values alone.
std::optional<conversion_options> parse_conversion_options(
    std::span<const std::string> options);
// The refusal in one line, without its line end: mtconv itself answers
// most of them with its usage, a program that passes options on with
// the option at fault.
std::string option_refusal_text(const option_refusal& r);

// Why `station` cannot be a STATION operand; none when it can.
command::operand_problem station_problem(std::string_view station);

// The components option: a whole decimal integer, optionally signed and
// surrounded by white space; nothing when the text is not one or the
// number is not 0..3.
std::optional<int> components_option(std::string_view text);
