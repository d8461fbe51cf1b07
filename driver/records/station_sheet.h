// The station sheet (--sheet FILE): a CSV table of one row a station that
// field crews keep beside the logger's files, and the row of one station
// read into what its data sets' headers carry.
//
//   station,serial,survey,Ex_azimuth,Ex_dipole_m
//   S01,1024,Carpathians 2019,90,100
//
//   const sheet_reading r = read_station_sheet(text, "S01", known, written);
//   r.problem;                      // nothing: the sheet can be used
//   r.station.serial;               // "1024"
//   r.station.lines[0];             // {"survey", "Carpathians 2019"}
//   r.station.channel("EX")->azimuth;   // 90
//
// The sheet is CSV as spreadsheets write it: a header row, cells
// separated by commas, semicolons or tabs (the first of them outside
// quotes in the header row; commas where it has none), cells in double
// quotes where they hold the separator, quotes ("" for one) or line
// ends; CR-LF or LF line ends; an optional UTF-8 byte-order mark. Lines
// that are wholly empty are skipped. Column names are matched without
// regard to case or outer blanks; cells lose their outer blanks and tabs.
//
// A column is one of:
//   station               the row's key, matched exactly with STATION
//   serial                the logger's serial, behind the format's comment
//   input, components     the survey program's; no header line
//   CHANNEL_azimuth       that channel's rotation, degrees from north
//   CHANNEL_response      that channel's response file (driver/records/
//                         response_file.h), from the sheet's folder; its
//                         comment line names the data set's copy
//   CHANNEL_KEY           a line "KEY: value" in that channel's comment
//   anything else         a line "name: value" in the header's comment
// and latitude, longitude (signed decimal degrees, north and east
// positive, both or neither) and elevation (metres) give the site's
// position besides their comment lines, in the logger's own text forms:
// "3404.84200 S", "10712.84480 E", "2199.0".
// where CHANNEL is any channel name of the converter's formats (Bx, Ex2,
// Te, Fix ...), case aside. A channel column of a channel the conversion
// does not write is ignored, so one sheet serves every components option.
// A column without a name is ignored as long as STATION's cell in it is
// empty (spreadsheets write such columns at the edge of a table). Some
// lines hold numbers, and a cell that is none is refused: declination
// (degrees east of north) and CHANNEL_dipole_length (metres, above 0).
//
// read_station_sheet is pure; load_station_sheet reads the file for it,
// and load_responses the response files its row names.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/records/response_file.h"

// One "key: value" line of a comment.
using meta_line = std::pair<std::string, std::string>;

// What a station's row puts into its data sets.
struct station_metadata {
  // A channel's response file: where the sheet names it, and what
  // load_responses read.
  struct response_source {
    std::string name;  // the cell: the file as the sheet names it
    int line = 0, column = 0;
    std::string column_name;
    std::string path;  // the file read: the name from the sheet's folder
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    response_table table;
  };
  struct channel_values {
    std::string name;  // the channel's name, as the format spells it
    std::optional<double> azimuth;
    std::vector<meta_line> lines;  // in the sheet's column order
    // With a response, lines[response_line] is its line "response: ",
    // whose value is the name of the data set's copy.
    std::optional<response_source> response;
    std::size_t response_line = 0;
  };
  // The site's position from the sheet, as the logger writes one: each
  // text empty where the row gives none.
  struct position_texts {
    std::string latitude, longitude, height;
  };
  std::optional<position_texts> position;  // none: no such column given
  std::string serial;              // empty: none given
  std::vector<meta_line> lines;    // the general columns, in column order
  std::vector<channel_values> channels;
  // Every named cell of the row as the sheet has it, in column order: what
  // the conversion was given, for its report.
  std::vector<meta_line> row;

  // The values of the channel of that name, case aside; null for none.
  const channel_values* channel(std::string_view name) const;
};

// Why a sheet cannot be used, and where: line and column are 1-based,
// 0 where the problem has none.
struct sheet_problem {
  enum kind {
    unreadable,         // the file cannot be read
    unclosed_quote,     // a quoted cell runs to the end of the file
    text_after_quote,   // a closing quote not followed by , or a line end
    no_station_column,
    duplicate_column,   // a second column of one name, case aside
    bad_column_name,    // a name holding ": " or a control character
    cell_count,         // a row with more or fewer cells than the header
    no_row,             // no row for STATION
    second_row,         // a second row for STATION
    bad_azimuth,        // not a finite decimal number
    bad_number,         // a cell of a column of numbers that is none
    bad_response,       // the response file cannot be used (response)
    line_feed,          // a cell of STATION's row holds a line feed
    control_character,  // ... or another control character
    unnamed_value,      // ... or a value in a column without a name
    bad_latitude,       // not a finite decimal number from -90 to 90
    bad_longitude,      // ... from -180 to 180
    bad_elevation,      // not a finite decimal number
    lone_coordinate,    // a latitude without a longitude, or the reverse
  };
  kind what = unreadable;
  int line = 0;
  int column = 0;
  std::string column_name;  // as the sheet spells it, trimmed
  int count = 0;            // cell_count: the row's cells, the header's
  int expected = 0;
  int first_line = 0;       // second_row: the line of the first row
  int number = 0;           // bad_number: which column of numbers
  std::string response_path;  // bad_response: the file, and why
  response_problem response;
};

// The sheet as a table: its header row, the rows below it (each with the
// header's number of cells), and which column is the station's. Column
// names are checked as for a station's row.
struct sheet_table {
  struct cell {
    std::string text;  // trimmed
    int line = 0;      // where the cell starts
  };
  struct row {
    int line = 0;
    std::vector<cell> cells;
  };
  row head;
  std::vector<row> rows;
  std::size_t station_column = 0;

  // The column of that name, case aside.
  std::optional<std::size_t> column(std::string_view name) const;
};

// The table of the CSV text `text`, or the first problem of its syntax or
// its header row.
std::optional<sheet_problem> read_sheet_table(std::string_view text,
                                              sheet_table& table);

struct sheet_reading {
  station_metadata station;
  std::optional<sheet_problem> problem;
};

// --sheet FILE: the sheet's path as the command line gives it, and the
// station's row once it has been read.
struct sheet_option {
  std::string path;  // empty: no sheet
  std::optional<station_metadata> station;
};

// The row of `station` in the sheet `text`. `known`: every channel name
// of the converter's formats, which make a column a channel column;
// `written`: the channels this conversion writes, whose columns are used.
sheet_reading read_station_sheet(std::string_view text,
                                 std::string_view station,
                                 std::span<const std::string> known,
                                 std::span<const std::string> written);

// The same for a sheet already read into its table.
sheet_reading read_station_sheet(const sheet_table& table,
                                 std::string_view station,
                                 std::span<const std::string> known,
                                 std::span<const std::string> written);

// The same for the sheet at `path`: unreadable when it cannot be read
// whole (missing, a folder, no permission).
sheet_reading load_station_sheet(const std::string& path,
                                 std::string_view station,
                                 std::span<const std::string> known,
                                 std::span<const std::string> written);

// The file a response cell `name` of the sheet at `sheet_path` names: the
// name from the sheet's folder, unless it is absolute.
std::string response_file_path(const std::string& sheet_path, const std::string& name);

// Reads the response file of every channel of `m` that names one
// (response_file_path); the first that cannot be used is a problem of its
// cell.
std::optional<sheet_problem> load_responses(const std::string& sheet_path,
                                            station_metadata& m);

// A latitude or longitude in decimal degrees as the logger writes it:
// the degrees (2 digits, for a longitude 3), the minutes with 2 integer
// digits and 5 decimals, a blank and the hemisphere (0 is N and E).
std::string latitude_text(double degrees);
std::string longitude_text(double degrees);

// The one line that tells the problem, the sheet's path first.
std::string sheet_problem_text(const std::string& path,
                               std::string_view station,
                               const sheet_problem& p);
