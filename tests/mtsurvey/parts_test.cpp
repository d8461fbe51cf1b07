// mtsurvey's parts as functions: the command line with Slurm's variables,
// the survey sheet's checks, the batch script's quoting and the reader
// of mtconv's reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mtsurvey/cli.h"
#include "driver/records/json.h"
#include "mtsurvey/report_reader.h"
#include "mtsurvey/sbatch.h"
#include "mtsurvey/survey_sheet.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Drives the survey tool's parts in process: command lines and Slurm variables go in as plain
// values, and the results are compared field by field or as exact text. The helper here puts the
// program name in front, so a test lists just the arguments, and a default slurm_task stands for a
// run outside an array. The report tests build a record, write it with report_json and read it
// back with parse_report, so writer and reader are held to the same text. The sheet tests share a
// fixture that lays out a small folder tree and writes the sheet to be read. Messages are compared
// whole, so a change of wording in the parser or the sheet reader has to be made here too.
survey_command parse(std::vector<std::string> args, slurm_task slurm = {}) {
  args.insert(args.begin(), "mtsurvey");
  return parse_survey_command(args, slurm);
}

TEST(SurveyCommand, ConversionOptionsAndShares) {
  // The options for the conversion are collected in the order given, and a value in its own
  // argument is joined on: --max-gap 30m becomes --max-gap=30m. The station jobs, threads and task
  // share go to their own fields and stay out of that list.
  const survey_command c = parse({"-r", "--max-gap", "30m", "-k", "--qc",
                                  "-j3", "--threads=2", "--task", "1",
                                  "--tasks", "4", "s.csv", "out"});
  ASSERT_EQ(c.action, survey_command::convert) << c.problem;
  EXPECT_EQ(c.conversion,
            (std::vector<std::string>{"-r", "--max-gap=30m", "-k", "--qc"}));
  EXPECT_EQ(c.jobs, 3u);
  EXPECT_EQ(c.threads, 2u);
  EXPECT_EQ(c.task, 1u);
  EXPECT_EQ(c.tasks, 4u);
  EXPECT_EQ(c.sheet, "s.csv");
  EXPECT_EQ(c.root, "out");
}

// Every station goes on past a file that cannot be converted, -k or
// not; --stop stops it there.
TEST(SurveyCommand, StationsGoOnPastAFailingFileUnlessStop) {
  const struct {
    std::vector<std::string> args;
    bool keep_going, prune;
  } cases[] = {
      {{"s", "o"}, true, false},
      {{"-k", "s", "o"}, true, false},
      {{"--keep-going", "--prune", "s", "o"}, true, true},
      {{"--stop", "-r", "s", "o"}, false, false},
  };
  for (const auto& k : cases) {
    const survey_command c = parse(k.args);
    ASSERT_EQ(c.action, survey_command::convert) << c.problem;
    EXPECT_EQ(c.options.keep_going, k.keep_going) << k.args[0];
    // stop is expected to be the exact opposite of keep_going, so the table needs no column for
    // it.
    EXPECT_EQ(c.stop, !k.keep_going) << k.args[0];
    EXPECT_EQ(c.prune, k.prune) << k.args[0];
  }
  const survey_command c = parse({"-r", "--max-gap", "2h", "--threads", "3", "s", "o"});
  EXPECT_TRUE(c.options.runs);
  // 2h is 2 * 3600 = 7200 seconds, or 7,200,000,000 microseconds. That does not fit in 32 bits,
  // hence the 64-bit factor.
  EXPECT_EQ(c.options.max_gap.usec, 2 * 3600 * std::int64_t{1000000});
  EXPECT_EQ(c.threads, 3u);
}

TEST(SurveyCommand, SlurmArrayGivesTheShare) {
  // Shares count from 0 while an array may start anywhere, so the lowest index is taken off: id 7
  // with min 5 is task 2 of 3.
  slurm_task t;
  t.id = "7";
  t.min = "5";
  t.count = "3";
  survey_command c = parse({"s.csv", "out"}, t);
  ASSERT_EQ(c.action, survey_command::convert) << c.problem;
  EXPECT_EQ(c.task, 2u);
  EXPECT_EQ(c.tasks, 3u);
  // The command line wins over the variables.
  c = parse({"--task", "0", "--tasks", "1", "s.csv", "out"}, t);
  EXPECT_EQ(c.task, 0u);
  EXPECT_EQ(c.tasks, 1u);
  // Without an array, the one task.
  c = parse({"s.csv", "out"});
  EXPECT_EQ(c.task, 0u);
  EXPECT_EQ(c.tasks, 1u);
}

TEST(SurveyCommand, ErrorCases) {
  // An id of 3 with min 0 gives task 3, but three tasks are numbered 0 to 2. The variables must be
  // refused with the same message as --task 3 --tasks 3.
  slurm_task beyond;
  beyond.id = "3";
  beyond.min = "0";
  beyond.count = "3";
  const struct {
    std::vector<std::string> args;
    slurm_task slurm;
    std::string problem;
  } cases[] = {
      {{"--task", "3", "--tasks", "3", "s", "o"}, {}, "task 3 is not below the 3 tasks"},
      {{"--task", "0", "--tasks", "0", "s", "o"}, {}, "--tasks takes a number of tasks from 1 on"},
      {{"--task", "1", "s", "o"}, {}, "--task and --tasks go together"},
      {{"s", "o"}, beyond, "task 3 is not below the 3 tasks"},
      {{"-j", "0", "s", "o"}, {}, "-j takes a number of stations from 1 on"},
      {{"-jx", "s", "o"}, {}, "-j takes a number of stations from 1 on"},
      {{"--threads", "257", "s", "o"}, {}, "--threads takes a number from 1 to 256"},
      {{"--max-gap", "5m", "s", "o"}, {},
       "--max-gap is the longest gap inside a run: it goes with -r (--runs)"},
      {{"--stop", "-k", "s", "o"}, {},
       "--stop and -k (--keep-going) ask for opposites: give one"},
      {{"--cpus-per-task", "0", "s", "o"}, {}, "--cpus-per-task takes a number from 1 on"},
      {{"", "o"}, {}, "SHEET is empty: name the station sheet"},
      {{"s", ""}, {}, "OUTPUT_ROOT is empty: name the output folder"},
      // The usage: an unknown option, operands missing or too many.
      {{"--frobnicate", "s", "o"}, {}, ""},
      {{"s"}, {}, ""},
      {{"s", "o", "x"}, {}, ""},
      {{"--sbatch", "--status", "s", "o"}, {}, ""},
  };
  // The first argument labels a failure, so a new row needs at least one argument. An empty
  // problem in the table is compared like the others: a usage error has to leave the text empty.
  for (const auto& k : cases) {
    const survey_command c = parse(k.args, k.slurm);
    EXPECT_EQ(c.action, survey_command::bad) << k.args[0];
    EXPECT_EQ(c.problem, k.problem) << k.args[0];
  }
}

TEST(SurveyCommand, SbatchAndStatusNeedNoShare) {
  // --tasks without --task is accepted here, because the script covers the whole array and no
  // single share is picked. For a conversion, half of the pair is an error.
  EXPECT_EQ(parse({"--sbatch", "--tasks", "5", "s", "o"}).action,
            survey_command::sbatch);
  EXPECT_EQ(parse({"--status", "s", "o"}).action, survey_command::status);
  // Help is recognised without the two operands that the other actions need.
  EXPECT_EQ(parse({"-h"}).action, survey_command::help);
}

TEST(SbatchScript, EveryPathIsOneShellWord) {
  // Single quotes keep $( ) and backticks as plain characters. A single quote cannot stand inside
  // them, so the word is closed, an escaped quote is added and the word is opened again: it's
  // becomes 'it'\''s'.
  EXPECT_EQ(shell_quoted("plain"), "'plain'");
  EXPECT_EQ(shell_quoted("it's $(rm -rf /) `x`"),
            "'it'\\''s $(rm -rf /) `x`'");
  // The paths hold a space, a single quote and a percent sign because the script has two readers
  // with different rules. sbatch expands % patterns in the log name, so 100% is doubled there,
  // while %A and %a stay single to be filled in. The shell gives % no meaning in the exec line, so
  // there it is left alone.
  sbatch_request r;
  r.program = "/opt/mt/bin/mtsurvey";
  r.sheet = "/data/a b/sheet's.csv";
  r.root = "/data/100%/qvt/";
  r.options = {"-r", "--max-gap=30m"};
  // Array indices start at 0, so 3 tasks become 0-2.
  r.tasks = 3;
  r.cpus_per_task = 4;
  EXPECT_EQ(sbatch_script(r),
            "#!/bin/sh\n"
            "#SBATCH --job-name=mtsurvey\n"
            "#SBATCH --array=0-2\n"
            "#SBATCH --cpus-per-task=4\n"
            "#SBATCH --output=\"/data/100%%/qvt/mtsurvey-%A_%a.log\"\n"
            "exec '/opt/mt/bin/mtsurvey' '-r' '--max-gap=30m' "
            "'/data/a b/sheet'\\''s.csv' '/data/100%/qvt/'\n");
  // A space is fine inside the double quotes of the --output line. A double quote would end the
  // value early, and a line end would cut the directive in two.
  EXPECT_TRUE(sbatch_path_fits("/data/a b/"));
  EXPECT_FALSE(sbatch_path_fits("/data/\"x\"/"));
  EXPECT_FALSE(sbatch_path_fits("/data/x\n/"));
  // sbatch takes a backslash inside the quotes as an escape.
  EXPECT_FALSE(sbatch_path_fits("/data/a\\tb/"));
}

TEST(ReportReader, ReadsWhatReportsHoldAndRefusesTheRest) {
  const std::optional<json> r = parse_json(
      "{\"a\": [1, -2.5e3, \"x\\\"\\u00e9\"], \"t\": true, \"n\": null,"
      " \"big\": 1798725237534682059}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->at("a").items.size(), 3u);
  EXPECT_EQ(r->at("a").items[1].num(), -2500);
  // Reports write a byte that is not UTF-8 as the code point of its value.
  EXPECT_EQ(r->at("a").items[2].text, "x\"\xE9");
  EXPECT_TRUE(r->at("t").flag);
  EXPECT_EQ(r->at("n").kind, json::null);
  // A missing key gives a null value instead of failing, so by its kind it looks the same as a key
  // that holds null.
  EXPECT_EQ(r->at("missing").kind, json::null);
  // Digits a double cannot hold come back exactly.
  EXPECT_EQ(r->at("big").text, "1798725237534682059");
  // A hundred arrays opened and never closed: the parser has to come back with a refusal however
  // deep it goes.
  const std::string deep(100, '[');
  for (const std::string& bad : {std::string(), std::string("{"), std::string("{\"a\": 1,}"),
                                 std::string("[1] 2"), std::string("{\"a\" 1}"),
                                 std::string("\"\\x\""), std::string("[tru]"), deep,
                                 // from_chars reads these, JSON has them not
                                 std::string("[nan]"), std::string("[-inf]"),
                                 std::string("[.5]"), std::string("[+1]")})
    EXPECT_FALSE(parse_json(bad)) << bad;
  // Where each value begins, and where a text stops being JSON: response
  // files are told by their lines.
  const std::optional<json> lines = parse_json("{\"a\":\n [1,\r\n\n  2]}");
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->line, 1);
  EXPECT_EQ(lines->at("a").line, 2);
  EXPECT_EQ(lines->at("a").items[1].line, 4);
  // On failure the line of the offending text is stored through the pointer, here the bare x on
  // the third line.
  int failed = 0;
  EXPECT_FALSE(parse_json("{\"a\": [1,\n 2,\n x]}", &failed));
  EXPECT_EQ(failed, 3);
}

// A report of every kind of value: bytes that are no UTF-8, quotes and
// line ends, the largest size, a sheet row and channels in an order that
// is not the alphabet's, files of every status.
std::string varied_report() {
  report_about a;
  // A hex escape takes in every hex digit that follows it, so the character after \xE9 must not be
  // one. Here the space ends it.
  a.input = "LEMI/S\xE9 01";
  a.output = "/out/S\"1/";
  a.station = "S\"1";
  a.components = 2;
  a.options = {"-r", "--max-gap=30m", "--threads", "4", "--sheet", "s.csv"};
  a.sheet_row = {{{"station", "S\"1"}, {"serial", "1024"}, {"notes", "a, \"b\"\n"}}};
  a.responses = {{"cal/\xE9x.json", 198, 1717171717171717171}, {"cal/ey.txt", 0, -1}};
  a.exit_status = 1;
  // The first size is 2^64 - 1 and its time is negative. Read through a double, that size would be
  // rounded and the round trip would fail.
  a.inputs = {{"LEMI/S\xE9 01/a.TXT", 18446744073709551615u, -5},
              {"LEMI/S\xE9 01/b.TXT", 0, 1717171717171717171},
              {"LEMI/S\xE9 01/c.TXT", 7, 0}};
  conversion_record r;
  r.files.resize(3);
  r.files[0] = {a.inputs[0].path, file_record::converted, "", 900, 1, 2, 3, 4, {}, {}, 0};
  r.files[1] = {a.inputs[1].path, file_record::failed, "No valid records!", 0, 0, 0, 0, 0, {}, {}, -1};
  // This file gets just its path, so its other fields keep their defaults and are written that
  // way.
  r.files[2].path = a.inputs[2].path;
  // The closing 8 is the set's own figure and not the sum of its channels, which would be 0 + 3 +
  // 7 = 10. The report's total is checked against this 8.
  r.sets.push_back({"/out/S\"1/S_a", {0}, {}, 900, {{"Bx", 0}, {"Ey", 3}, {"Ex", 7}},
                    position_source::sheet, 8});
  r.kept.push_back({"/out/S\"1/S_gone", {"LEMI/S\xE9 01/gone.TXT", "LEMI/x.TXT"},
                    "2019-05-05T12:00:00.5Z", 60, "record", {{"Bx", 1}, {"Ey", 0}}, 1});
  return report_json(a, r);
}

TEST(ReportReader, GivesBackWhatTheWriterWasGiven) {
  const std::string text = varied_report();
  const std::optional<station_report> r = parse_report(text);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->as_written);
  // Everything but the times, which the report above leaves null.
  EXPECT_EQ(report_json(r->about, r->record), text);
  // Channels missing nothing are listed too: Bx with 0 counts among the three.
  EXPECT_EQ(r->record.sets[0].missing.size(), 3u);
  EXPECT_EQ(r->record.kept.at(0).start, "2019-05-05T12:00:00.5Z");
  // The seconds missing in all: those of the data sets written, not kept.
  EXPECT_NE(text.find("\n  \"missing_seconds\": 8\n}\n"), std::string::npos) << text;
}

// A report edited by hand is read as far as it goes, and never as the
// writer's: one that does not tell its status tells no success.
TEST(ReportReader, AValueTheWriterDoesNotWrite) {
  const std::string text = varied_report();
  // Each call starts from the untouched report and changes the first match, so edits do not add
  // up. If the writer's spelling changes and the text is not found, the check names it before
  // replace throws out_of_range.
  const auto edited = [&](const std::string& from, const std::string& to) {
    std::string t = text;
    const std::size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return t.replace(at, from.size(), to);
  };
  // These are still JSON, so they must parse. 2.0 and -5e0 even keep the value and differ from the
  // writer in spelling alone; the others change a type, use an unknown status or drop a field.
  for (const std::string& t :
       {edited("\"components\": 2", "\"components\": 2.0"),
        edited("\"size\": 0", "\"size\": \"0\""),
        edited("\"status\": \"failed\"", "\"status\": \"lost\""),
        edited("\"mtime_ns\": -5", "\"mtime_ns\": -5e0"),
        edited("\"serial\": \"1024\"", "\"serial\": 1024"),
        edited("\"size\": 198", "\"size\": null"),
        edited("\"exit_status\": 1,\n", "")}) {
    const std::optional<station_report> r = parse_report(t);
    ASSERT_TRUE(r) << t;
    EXPECT_FALSE(r->as_written) << t;
  }
  // A status that is absent reads as -1, so it cannot be taken for the 0 of a success.
  EXPECT_EQ(parse_report(edited("\"exit_status\": 1,\n", ""))->about.exit_status, -1);
  EXPECT_EQ(parse_report(edited("\"exit_status\": 1", "\"exit_status\": 0"))->about.exit_status, 0);
  // [1] is valid JSON but not an object, and the last text has lost its opening brace. Neither
  // gives a report at all, unlike the edited ones above.
  for (const std::string& t : {std::string(), std::string("[1]"), text.substr(1)})
    EXPECT_FALSE(parse_report(t)) << t;
}

// Every test gets a fresh fixture and so a temporary folder of its own. It holds LEMI/S01 as a
// usable input folder and notes.txt as a path that exists but is a plain file.
class SurveySheet : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "LEMI" / "S01");
    write_file((dir_.path() / "notes.txt").string(), "x");
  }
  // The sheet is always written to the same path, so successive calls in one test replace it and
  // the path in the messages stays the same.
  survey_sheet read(const std::string& text) {
    write_file(sheet().string(), text);
    return read_survey_sheet(sheet().string(), false);
  }
  fs::path sheet() const { return dir_.path() / "sheet.csv"; }
  temp_dir dir_;
};

TEST_F(SurveySheet, InputsFromTheSheetsFolderAndComponents) {
  // The headers are matched whatever their case. A relative input is resolved against the sheet's
  // folder, an absolute one is kept, and both end in a slash.
  const survey_sheet s = read(
      "Station,Input,Components,serial\n"
      "S01,LEMI/S01,1,1024\n"
      "S02,/elsewhere/S02,,\n");
  ASSERT_EQ(s.problem, "");
  ASSERT_EQ(s.stations.size(), 2u);
  EXPECT_EQ(s.stations[0].name, "S01");
  EXPECT_EQ(s.stations[0].input_dir, (dir_.path() / "LEMI/S01/").string());
  EXPECT_EQ(s.stations[0].components, 1);
  EXPECT_EQ(s.stations[0].line, 2);
  // The row keeps the header's own spelling, the column order and the cells as typed: the input
  // stays LEMI/S01 here although input_dir is resolved.
  EXPECT_EQ(s.stations[0].row,
            (std::vector<std::pair<std::string, std::string>>{
                {"Station", "S01"}, {"Input", "LEMI/S01"}, {"Components", "1"},
                {"serial", "1024"}}));
  // A folder that is not there yet fails that station, not the sheet.
  EXPECT_EQ(s.stations[1].input_dir, "/elsewhere/S02/");
  // An empty components cell means 3.
  EXPECT_EQ(s.stations[1].components, 3);
}

TEST_F(SurveySheet, ErrorCases) {
  // Start shared by the messages below; the table holds what follows it, and the closing line end
  // is added at the comparison.
  const std::string p = "Station sheet " + sheet().string();
  const struct {
    const char* text;
    std::string problem;
  } cases[] = {
      {"station,serial\nS01,1\n", ", line 1: no column named input (each station's folder)"},
      {"input\nLEMI/S01\n", ", line 1: no column named station"},
      {"station,input\nS01,\n", ", line 2 (input): station S01 has no input folder"},
      {"station,input\nS01,notes.txt\n",
       ", line 2 (input): " + (dir_.path() / "notes.txt").string() + " is not a folder"},
      {"station,input\nS01,LEMI/S01\nS01,LEMI/S01\n",
       ", line 3, column 1 (station): a second row for station S01 (the first is line 2)"},
      {"station,input\n..,LEMI/S01\n", ", line 2 (station): a station may not be named . or .."},
      {"station,input\n.,LEMI/S01\n", ", line 2 (station): a station may not be named . or .."},
      {"station,input\na/b,LEMI/S01\n",
       ", line 2 (station): STATION may not hold '/' or '\\': it is part of file names"},
      {"station,input\n,LEMI/S01\n", ", line 2 (station): a row without a station"},
      {"station,input,components\nS01,LEMI/S01,4\n",
       ", line 2 (components): components is 0, 1, 2 or 3"},
      {"station,input,Ex_azimuth\nS01,LEMI/S01,east\n",
       ", line 2, column 3 (Ex_azimuth): the azimuth is not a finite decimal number of degrees"},
      {"station,input\nS01,LEMI/S01,x\n", ", line 2: 3 cells, the header row has 2"},
  };
  for (const auto& k : cases) {
    const survey_sheet s = read(k.text);
    EXPECT_EQ(s.problem, p + k.problem + "\n") << k.text;
    EXPECT_TRUE(s.stations.empty()) << k.text;
  }
  // A sheet that cannot be opened is reported through the same problem text, without a line
  // number.
  const survey_sheet missing =
      read_survey_sheet((dir_.path() / "none.csv").string(), false);
  EXPECT_EQ(missing.problem,
            "Station sheet " + (dir_.path() / "none.csv").string() +
                ": cannot be read\n");
}

}  // namespace
