// A channel's frequency response, as the calibration sheets of a sensor
// give it and as a data set carries it beside its channel files.
//
// Two forms are read. A text table of three numbers a line, frequency in
// Hz, amplitude, phase in degrees, separated by blanks or tabs; lines
// that begin with "#" are comments ("# units: U" gives the units), empty
// lines are skipped:
//
//   # frequency_hz amplitude phase_deg
//   5.8e-06 1.002 89.1
//   0.5 0.998 -2.5
//
// Or JSON, the form of the logger maker's calibration files: amplitude =
// Gain * |Re + i Im|, phase = atan2(Im, Re) in degrees, Gain 1 where it
// is absent.
//
//   {"Calibration": {"Gain": 1.0, "Units": "[ mV/nT ]",
//                    "Freq": [...], "Re": [...], "Im": [...]}}
//
// Either way there is at least one row, every number is finite and the
// frequencies are above 0 and strictly increasing.
//
// A data set's copy (BASE.K.rsp) is always the text form, written by
// response_text: the header line, "# units: U" when there are units, one
// row a frequency, each number in the shortest form that reads back to
// the same double, one blank between them, LF line ends. Reading that
// text gives the same table, and writing it again the same bytes.
//
//   response_table t;
//   if (const auto p = read_response(text, t)) ...;   // p->line, p->what
//   const std::string rsp = response_text(t);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct response_table {
  std::vector<double> frequency;  // Hz
  std::vector<double> amplitude;
  std::vector<double> phase_deg;
  std::string units;  // empty: none given
};

// Why a response file cannot be used, and the line (1-based; 0 for the
// file as a whole).
struct response_problem {
  enum kind {
    unreadable,         // the file cannot be read
    no_rows,
    not_three_numbers,  // a table's line is not three numbers
    not_finite,         // a number that is NaN or infinite
    frequency_not_positive,
    frequency_not_increasing,
    not_json,           // it begins with "{" but is no JSON
    not_calibration,    // JSON, but no object Calibration with Freq, Re, Im
    not_number,         // JSON: an item of Freq, Re or Im, or Gain, is no number
    lengths_differ,     // JSON: Freq, Re and Im are not of one length
    bad_units,          // the units hold a control character
  };
  kind what = unreadable;
  int line = 0;
  std::string member;  // JSON: the member it is about
};

// The table of a response file's text `text`, or its first problem.
std::optional<response_problem> read_response(std::string_view text,
                                              response_table& table);

// The text form of `table`.
std::string response_text(const response_table& table);

// What is wrong, without the file and line: "the frequencies do not
// increase".
std::string response_problem_text(const response_problem& p);
