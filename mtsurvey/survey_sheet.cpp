/*
 * Loads the whole sheet into memory, parses it into a table and turns its rows, in order, into
 * station records. Each row passes its name, folder and components checks before its metadata is
 * read, because the channel names that reading needs depend on the row's components. The first
 * problem found ends the work and is returned as text in the result, not thrown.
 */
#include "mtsurvey/survey_sheet.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "driver/program/command_line.h"
#include "driver/formats/table.h"
#include "driver/conversion/messages.h"
#include "driver/platform/platform.h"
#include "driver/output/set_metadata.h"
#include "driver/records/station_sheet.h"

namespace {

namespace fs = std::filesystem;

// "Station sheet PATH, line N (column): why".
std::string row_problem(const std::string& path, int line,
                        const std::string& column, const std::string& why) {
  std::string t = "Station sheet " + path;
  if (line > 0) t += ", line " + std::to_string(line);
  if (!column.empty()) t += " (" + column + ")";
  return t + ": " + why + "\n";
}

// The input folder of a row: a relative path from the sheet's folder.
std::string input_folder(const std::string& sheet, const std::string& cell) {
  // With sheet /d/s.csv the cell LEMI/S01 becomes /d/LEMI/S01/. A sheet given by bare name has an
  // empty parent path, so the cell then stays relative to the working directory.
  fs::path p(cell);
  if (p.is_relative()) p = fs::path(sheet).parent_path() / p;
  std::string t = p.string();
  // back() below needs at least one character.
  if (t.empty()) t = ".";
  if (t.back() != '/' && t.back() != directory_separator())
    t += directory_separator();
  return t;
}

}  // namespace

// An empty problem means the sheet can be used. After a failure stations still holds the rows
// before the bad one, so callers must look at problem first.
survey_sheet read_survey_sheet(const std::string& path, bool quality) {
  survey_sheet s;
  std::error_code ec;
  std::string text;
  {
    std::ifstream is(path, std::ios_base::in | std::ios_base::binary);
    // Some platforms let a directory be opened as a stream, so the stream's state alone would not
    // catch one.
    if (fs::is_directory(path, ec) || !is) {
      s.problem = row_problem(path, 0, "", "cannot be read");
      return s;
    }
    text.assign(std::istreambuf_iterator<char>(is),
                std::istreambuf_iterator<char>());
    if (is.bad()) {
      s.problem = row_problem(path, 0, "", "cannot be read");
      return s;
    }
  }
  sheet_table table;
  if (const std::optional<sheet_problem> p = read_sheet_table(text, table)) {
    s.problem = sheet_problem_text(path, "", *p);
    return s;
  }
  const std::optional<std::size_t> input = table.column("input");
  if (!input) {
    s.problem = row_problem(path, table.head.line, "",
                            "no column named input (each station's folder)");
    return s;
  }
  const std::optional<std::size_t> components = table.column("components");
  const std::string& station_column =
      table.head.cells[table.station_column].text;
  const std::string& input_column = table.head.cells[*input].text;

  std::vector<std::string> known;
  for (const sheet_table::row& w : table.rows) {
    survey_station st;
    st.line = w.line;
    st.name = w.cells[table.station_column].text;
    const std::string& in = w.cells[*input].text;
    if (st.name == "." || st.name == "..") {
      s.problem = row_problem(path, w.line, station_column,
                              "a station may not be named . or ..");
      return s;
    }
    if (const command::operand_problem p = station_problem(st.name);
        p != command::none) {
      s.problem =
          row_problem(path, w.line, station_column,
                      p == command::empty_station ? "a row without a station"
                                                  : messages::operand_problem(p));
      return s;
    }
    if (in.empty()) {
      s.problem = row_problem(path, w.line, input_column,
                              "station " + st.name + " has no input folder");
      return s;
    }
    st.input_dir = input_folder(path, in);
    // Tested without the trailing separator, since a plain file's path with one would count as not
    // existing and slip through. A folder that does not exist passes here.
    if (fs::exists(st.input_dir.substr(0, st.input_dir.size() - 1), ec) &&
        !fs::is_directory(st.input_dir, ec)) {
      s.problem = row_problem(path, w.line, input_column,
                              st.input_dir.substr(0, st.input_dir.size() - 1) +
                                  " is not a folder");
      return s;
    }
    // An empty cell keeps the default of 3.
    if (components && !w.cells[*components].text.empty()) {
      const std::optional<int> c =
          components_option(w.cells[*components].text);
      if (!c) {
        s.problem = row_problem(path, w.line, table.head.cells[*components].text,
                                "components is 0, 1, 2 or 3");
        return s;
      }
      st.components = *c;
    }
    // The metadata as mtconv --sheet will read it, so that a cell it
    // refuses stops the survey here and not one station later.
    std::vector<std::string> written;
    known.clear();
    sheet_channel_names(product_formats(), st.components, quality, known,
                        written);
    sheet_reading r = read_station_sheet(table, st.name, known, written);
    // Response files are loaded only for a row that read well, so the first problem is the one
    // reported.
    if (!r.problem) r.problem = load_responses(path, r.station);
    if (r.problem) {
      s.problem = sheet_problem_text(path, st.name, *r.problem);
      return s;
    }
    // A response named by two channels is listed twice.
    for (const station_metadata::channel_values& c : r.station.channels)
      if (c.response) st.responses.push_back(c.response->name);
    st.row = std::move(r.station.row);
    s.stations.push_back(std::move(st));
  }
  return s;
}
