// The station sheet: a station's row read into header metadata, and the
// sheets run() refuses, each with its one line, before anything is read.
#include "driver/records/station_sheet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "driver/program/command_line.h"
#include "driver/formats/lemi424/lemi424.h"
#include "driver/formats/table.h"
#include "driver/output/set_metadata.h"
#include "driver/program/run.h"
#include "tests/support/lemi_record.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using strings = std::vector<std::string>;

// The LEMI-424 channel names, from its table: all of them, and those of
// components option `cmp` (no quality channels).
strings names(int cmp, bool quality) {
  const channel_list l = lemi424::descriptor.channels(cmp, quality);
  strings n;
  for (int k = 1; k <= l.size; ++k) n.emplace_back(l.channel(k).name);
  return n;
}

sheet_reading read(const std::string& text, int cmp = 1) {
  return read_station_sheet(text, "S01", names(3, true), names(cmp, false));
}

TEST(StationSheet, TheStationsRowInColumnOrder) {
  // A BOM, CR-LF, names in any case and with blanks, a blank line, quoted
  // cells (comma, doubled quote, a line feed in another station's row),
  // an empty unnamed column at the edge, cells with outer blanks.
  const std::string sheet =
      "\xEF\xBB\xBF Station ,SERIAL,Survey,ex_AZIMUTH, Ex_Dipole_m ,Bx,"
      "ex2_dipole_m,Te_sensor,fix_azimuth,input,Components,notes,empty,\r\n"
      "S02,1,\"a\nb\",x,,,,,,,,,,\r\n"
      "\r\n"
      "s01,2,,,,,,,,,,,,\r\n"
      "S01, 1024 ,\"Carpathians, 2019\",  -12.5e1 ,100,bx column,50,pt100,"
      "bad,in,3,\"say \"\"hi\"\"\",,\r\n";
  const sheet_reading r = read(sheet);
  ASSERT_FALSE(r.problem) << sheet_problem_text("s.csv", "S01", *r.problem);
  const station_metadata& m = r.station;
  EXPECT_EQ(m.serial, "1024");
  // "Bx" alone is a general column; input and components give no line;
  // Ex2, Te and Fix are not written with option 1, so their bad cells
  // do not count.
  EXPECT_EQ(m.lines, (std::vector<meta_line>{{"Survey", "Carpathians, 2019"},
                                             {"Bx", "bx column"},
                                             {"notes", "say \"hi\""}}));
  ASSERT_EQ(m.channels.size(), 1u);
  const auto* ex = m.channel("EX");
  ASSERT_NE(ex, nullptr);
  EXPECT_EQ(ex->name, "Ex");
  EXPECT_EQ(ex->azimuth, -125.0);
  EXPECT_EQ(ex->lines, (std::vector<meta_line>{{"Dipole_m", "100"}}));

  // With option 3 and the quality channels, Ex2 is told from Ex, Te and
  // Fix are channels; Fix's azimuth is then refused.
  const sheet_reading all =
      read_station_sheet(sheet, "S01", names(3, true), names(3, true));
  ASSERT_TRUE(all.problem);
  EXPECT_EQ(all.problem->what, sheet_problem::bad_azimuth);
  EXPECT_EQ(all.problem->column_name, "fix_azimuth");
  const sheet_reading no_fix = read_station_sheet(
      "station,ex2_dipole_m,Te_sensor,ex_\nS01,50,pt100,x\n", "S01",
      names(3, true), names(3, false));
  ASSERT_FALSE(no_fix.problem);
  EXPECT_EQ(no_fix.station.channel("Ex2")->lines,
            (std::vector<meta_line>{{"dipole_m", "50"}}));
  EXPECT_EQ(no_fix.station.channel("Ex"), nullptr);
  EXPECT_EQ(no_fix.station.channel("te")->lines,
            (std::vector<meta_line>{{"sensor", "pt100"}}));
  // "ex_" has no key behind the channel: a general column.
  EXPECT_EQ(no_fix.station.lines, (std::vector<meta_line>{{"ex_", "x"}}));
}

TEST(StationSheet, EmptyCellsGiveNothing) {
  const sheet_reading r = read("station,serial,survey,ex_azimuth,ex_x\nS01,,,,\n");
  ASSERT_FALSE(r.problem);
  EXPECT_TRUE(r.station.serial.empty());
  EXPECT_TRUE(r.station.lines.empty());
  EXPECT_TRUE(r.station.channels.empty());
  // The last line may go without its line end; LF alone ends lines too.
  const sheet_reading lf = read("station,survey\nS02,a\nS01,b");
  ASSERT_FALSE(lf.problem);
  EXPECT_EQ(lf.station.lines, (std::vector<meta_line>{{"survey", "b"}}));
}

// The columns of numbers keep the cell's text for their lines; a
// response's line waits, at its column's place, for the copy's name.
TEST(StationSheet, NumbersAndResponsesKeepTheirPlaces) {
  const sheet_reading r = read(
      "station,declination,Ex_dipole_length,Ex_response,ex_sensor,Te_response\n"
      "S01,-3.50,100,cal/ex.txt,P,cal/te.txt\n");
  ASSERT_FALSE(r.problem) << sheet_problem_text("s.csv", "S01", *r.problem);
  EXPECT_EQ(r.station.lines, (std::vector<meta_line>{{"declination", "-3.50"}}));
  ASSERT_EQ(r.station.channels.size(), 1u);  // Te is not written
  const auto& ex = r.station.channels[0];
  ASSERT_TRUE(ex.response);
  EXPECT_EQ(ex.response->name, "cal/ex.txt");
  EXPECT_EQ(ex.response->column, 4);
  EXPECT_EQ(channel_comment(ex, "S01_x.4.rsp"),
            "dipole_length: 100\nresponse: S01_x.4.rsp\nsensor: P");
}

// A sheet saved where the decimal mark is a comma has semicolons between
// its cells, or tabs: the header row's first separator outside quotes
// tells which. A decimal comma is still no number.
TEST(StationSheet, SemicolonsOrTabsSeparateCellsAsTheHeaderRowTells) {
  const struct {
    std::string sheet;
    std::string survey;  // the survey cell of S01
  } cases[] = {
      {"station;survey;ex_azimuth\nS01;Carpathians, 2019;12.5\n", "Carpathians, 2019"},
      {"\"notes, or not\";station;survey;ex_azimuth\nx;S01;\"a;b\";12.5\n", "a;b"},
      {"\xEF\xBB\xBF\r\nstation\tsurvey\tex_azimuth\r\nS01\t a, b \t12.5\r\n", "a, b"},
      {"station\tsurvey\tex_azimuth\nS01\t\t12.5\n", ""},
      {"station,survey,ex_azimuth\nS01,a;b,12.5\n", "a;b"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.sheet);
    const sheet_reading r = read(k.sheet);
    ASSERT_FALSE(r.problem) << sheet_problem_text("s.csv", "S01", *r.problem);
    std::string survey;
    for (const meta_line& l : r.station.lines)
      if (l.first == "survey") survey = l.second;
    EXPECT_EQ(survey, k.survey);
    ASSERT_NE(r.station.channel("Ex"), nullptr);
    EXPECT_EQ(r.station.channel("Ex")->azimuth, 12.5);
  }
  // A sheet of one column, and a decimal comma between semicolons.
  EXPECT_FALSE(read("station\nS01\n").problem);
  const sheet_reading comma = read("station;ex_azimuth\nS01;12,5\n");
  ASSERT_TRUE(comma.problem);
  EXPECT_EQ(comma.problem->what, sheet_problem::bad_azimuth);
}

// The bad sheets: run() in-process on a folder with a file to convert;
// each stops at its one line with status 2, before the folder is listed.
TEST(StationSheet, BadSheetsAreAWrongCommandLine) {
  const temp_dir dir;
  fs::create_directory(dir.path() / "in");
  fs::create_directory(dir.path() / "out");
  write_file(dir.path() / "in" / "201905051200.TXT",
             lemi_record(lemi_time(0)) + "\n" + lemi_record(lemi_time(1)) + "\n");
  const std::string sheet = dir / "sheet.csv";
  const struct {
    std::string text;  // the sheet's bytes
    std::string line;  // what follows "Station sheet PATH"
  } cases[] = {
      {"", ", line 1: no column named station"},
      {"name,serial\nS01,1\n", ", line 1: no column named station"},
      {"station,Serial,SERIAL\nS01,1,2\n",
       ", line 1, column 3 (SERIAL): a second column of this name (names "
       "are compared case aside)"},
      {"station,a: b\nS01,1\n",
       ", line 1, column 2: a column name may not hold \": \" or a control "
       "character, it begins a comment line"},
      {"station,\"a\tb\"\nS01,1\n",
       ", line 1, column 2: a column name may not hold \": \" or a control "
       "character, it begins a comment line"},
      {"station,serial\nS02,1,2\nS01,1\n",
       ", line 2: 3 cells, the header row has 2"},
      {"station,serial\nS01,1\nS03\n", ", line 3: 1 cell, the header row has 2"},
      {"station\nS02\ns01\n S01x\n", ": no row for station S01"},
      {"station,serial\nS01,1\nS02,2\n\"S01\",3\n",
       ", line 4, column 1 (station): a second row for station S01 (the "
       "first is line 2)"},
      {"station,Ex_azimuth\nS01,north\n",
       ", line 2, column 2 (Ex_azimuth): the azimuth is not a finite decimal "
       "number of degrees"},
      {"station,ey_azimuth\nS01,inf\n",
       ", line 2, column 2 (ey_azimuth): the azimuth is not a finite decimal "
       "number of degrees"},
      {"station,ey_azimuth\nS01,1e999\n",
       ", line 2, column 2 (ey_azimuth): the azimuth is not a finite decimal "
       "number of degrees"},
      {"station,ey_azimuth\nS01,\"1,5\"\n",
       ", line 2, column 2 (ey_azimuth): the azimuth is not a finite decimal "
       "number of degrees"},
      // The line feed of another row's cell counts in the line numbers.
      {"station,notes,ex_azimuth\nS02,\"a\nb\",1\nS01,x,0x10\n",
       ", line 4, column 3 (ex_azimuth): the azimuth is not a finite decimal "
       "number of degrees"},
      {"station,declination\nS01,7.9E\n",
       ", line 2, column 2 (declination): the declination is not a finite decimal "
       "number of degrees"},
      {"station,Ex_Dipole_Length\nS01,0\n",
       ", line 2, column 2 (Ex_Dipole_Length): the dipole length is not a finite "
       "decimal number of metres above 0"},
      {"station,ex2_dipole_length,ey_dipole_length\nS01,x,-5\n",
       ", line 2, column 3 (ey_dipole_length): the dipole length is not a finite "
       "decimal number of metres above 0"},
      {"station,notes\r\nS01,\"two\r\nlines\"\r\n",
       ", line 2, column 2 (notes): the cell holds a line feed, which would "
       "split its comment line"},
      {"station,bx_sensor\nS01,\"a\rb\"\n",
       ", line 2, column 2 (bx_sensor): the cell holds a control character, "
       "which a comment line cannot show"},
      {"station,serial\nS01,a\tb\n",
       ", line 2, column 2 (serial): the cell holds a control character, "
       "which a comment line cannot show"},
      {"station,notes\nS01,\"abc\n", ", line 2, column 2: a quoted cell is not closed"},
      {"station,notes\nS01,\"abc\"x\n",
       ", line 2, column 2: text after the closing quote of a cell"},
      {"station,,serial\nS01,x,1\n",
       ", line 2, column 2: a value in a column without a name"},
      // The position's columns: numbers in range, both coordinates or
      // neither.
      {"station,latitude,longitude\nS01,90.5,10\n",
       ", line 2, column 2 (latitude): the latitude is not a finite decimal "
       "number of degrees from -90 to 90"},
      {"station,Latitude,longitude\nS01,34\xC2\xB0" "04.8' S,10\n",
       ", line 2, column 2 (Latitude): the latitude is not a finite decimal "
       "number of degrees from -90 to 90"},
      {"station,latitude,longitude\nS01,10,-180.5\n",
       ", line 2, column 3 (longitude): the longitude is not a finite decimal "
       "number of degrees from -180 to 180"},
      {"station,elevation\nS01,nan\n",
       ", line 2, column 2 (elevation): the elevation is not a finite decimal "
       "number of metres"},
      {"station,latitude,longitude,elevation\nS01,,5,100\n",
       ", line 2, column 3 (longitude): a latitude and a longitude go "
       "together, the row gives one of them"},
      {"station,latitude\nS01,5\n",
       ", line 2, column 2 (latitude): a latitude and a longitude go "
       "together, the row gives one of them"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write_file(sheet, c.text);
    std::ostringstream out, err;
    std::string converting;
    const std::vector<std::string> args = {
        "mtconv", "--sheet", sheet, dir / "in", dir / "out", "S01", "1"};
    EXPECT_EQ(run(args, out, err, product_formats(), converting), 2);
    EXPECT_EQ(err.str(), "Station sheet " + sheet + c.line + "\n");
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(fs::is_empty(dir.path() / "out"));
  }
  // A sheet that is not there, or a folder, cannot be read; and the
  // input folder is not looked at (it is missing here).
  for (const std::string& path : {dir / "none.csv", dir / "out"}) {
    std::ostringstream out, err;
    std::string converting;
    const std::vector<std::string> args = {"mtconv", "--sheet=" + path,
                                           dir / "missing", dir / "out", "S01",
                                           "1"};
    EXPECT_EQ(run(args, out, err, product_formats(), converting), 2);
    EXPECT_EQ(err.str(), "Station sheet " + path + ": cannot be read\n");
  }
}

// The position's columns in the logger's text forms, and as comment
// lines as before.
TEST(StationSheet, ThePositionInTheLoggersTextForms) {
  const struct {
    double degrees;
    std::string latitude, longitude;
  } forms[] = {
      {-34.0807, "3404.84200 S", "03404.84200 W"},
      {107.21408, "", "10712.84480 E"},
      {0, "0000.00000 N", "00000.00000 E"},
      {-0.5, "0030.00000 S", "00030.00000 W"},
      // Minutes that round to 60 carry into the degrees.
      {10.9999999999, "1100.00000 N", "01100.00000 E"},
      {-90, "9000.00000 S", "09000.00000 W"},
      {180, "", "18000.00000 E"},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.degrees);
    if (!f.latitude.empty()) {
      EXPECT_EQ(latitude_text(f.degrees), f.latitude);
    }
    EXPECT_EQ(longitude_text(f.degrees), f.longitude);
  }
  const sheet_reading r = read(
      "station,Latitude,longitude,ELEVATION\nS01, -34.0807 ,107.21408,2199\n");
  ASSERT_FALSE(r.problem);
  ASSERT_TRUE(r.station.position);
  EXPECT_EQ(r.station.position->latitude, "3404.84200 S");
  EXPECT_EQ(r.station.position->longitude, "10712.84480 E");
  EXPECT_EQ(r.station.position->height, "2199.0");
  EXPECT_EQ(r.station.lines, (std::vector<meta_line>{{"Latitude", "-34.0807"},
                                                     {"longitude", "107.21408"},
                                                     {"ELEVATION", "2199"}}));
  // An elevation alone; no column at all gives no position.
  const sheet_reading e = read("station,elevation\nS01,-3.04\n");
  ASSERT_TRUE(e.station.position);
  EXPECT_EQ(e.station.position->latitude, "");
  EXPECT_EQ(e.station.position->height, "-3.0");
  EXPECT_FALSE(read("station,latitude,longitude\nS01,,\n").station.position);
}

TEST(StationSheet, TheOptionOnTheCommandLine) {
  const auto parsed = [](std::vector<std::string> a) {
    a.insert(a.begin(), "mtconv");
    a.insert(a.end(), {"in", "out", "S01", "1"});
    return parse_command(a);
  };
  EXPECT_EQ(parsed({"--sheet", "s.csv"}).options.sheet.path, "s.csv");
  EXPECT_EQ(parsed({"--sheet=a=b.csv", "-k"}).options.sheet.path, "a=b.csv");
  EXPECT_EQ(parsed({}).options.sheet.path, "");
  EXPECT_EQ(parsed({"--sheet="}).action, command::bad_usage);
  EXPECT_EQ(parsed({"--sheet", ""}).action, command::bad_usage);
  // The last four arguments are the operands: "--sheet" lacks its file.
  EXPECT_EQ(parsed({"--sheet"}).action, command::bad_usage);
}

}  // namespace
