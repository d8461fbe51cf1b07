// The survey's sheet: the station sheet of mtconv --sheet, one row a
// station, with two columns more that say what to convert:
//
//   station,input,components,serial,Ex_azimuth
//   S01,LEMI/S01,3,1024,12.5
//   S02,/data/LEMI/S02,,1025,0
//
//   input        the station's folder of logger files; a relative path is
//                taken from the sheet's folder (required, not empty)
//   components   mtconv's components option, 0 to 3 (empty: 3)
//
// Every other column is metadata, as mtconv --sheet reads it. The sheet is
// checked whole before anything is converted, the response files its rows
// name among it: a problem in any row stops the survey, so that no half
// of it runs on a sheet that is wrong.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct survey_station {
  std::string name;       // the station cell
  std::string input_dir;  // the input folder as mtconv takes it
  int components = 3;
  int line = 0;           // the row's line in the sheet
  // Every named cell of the row as mtconv's report gives it back.
  std::vector<std::pair<std::string, std::string>> row;
  // The response files its conversion reads, as the sheet names them, in
  // the order its report lists them (response_file_path gives each file).
  std::vector<std::string> responses;
};

struct survey_sheet {
  std::vector<survey_station> stations;  // in the sheet's order
  std::string problem;  // the one line that tells why the sheet cannot be used
};

// Reads and checks the sheet at `path`; `quality`: the conversion writes
// the quality channels too, whose columns a row may then fill.
survey_sheet read_survey_sheet(const std::string& path, bool quality);
