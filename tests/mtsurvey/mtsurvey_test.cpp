// The built mtsurvey on a small survey: every station's output is the
// one-by-one mtconv conversion of that station, whether the stations go
// one by one, side by side or as the shares of array tasks; a second run
// skips what is up to date; failed stations are told and counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "driver/output/set_claims.h"
#include "tests/support/lemi_record.h"
#include "tests/support/run.h"
#include "tests/support/slurp.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Records of seconds [from, to) after 12:00:00, values moving with the
// second so that every file differs.
std::string records(int from, int to) {
  std::string text;
  for (int s = from; s < to; ++s) {
    lemi_values v = typical_values;
    for (double& x : v) x += s / 8.0;
    text += lemi_record(lemi_time(s), v) + "\n";
  }
  return text;
}

// Every file below `dir`, by path relative to it, with its bytes.
std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> t;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file())
      t[fs::relative(e.path(), dir).string()] = slurp(e.path());
  return t;
}

std::map<std::string, fs::file_time_type> times(const fs::path& dir) {
  std::map<std::string, fs::file_time_type> t;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) t[fs::relative(e.path(), dir).string()] = e.last_write_time();
  return t;
}

class SurveyProgram : public ::testing::Test {
 protected:
  // Eight stations: one to three hourly files each, every components
  // option, a gap in one, metadata in the sheet.
  void SetUp() override {
    std::string sheet = "station,input,components,serial,Ex_azimuth,notes\n";
    for (int k = 0; k < 8; ++k) {
      const std::string name = "S0" + std::to_string(k + 1);
      const fs::path in = dir_.path() / "LEMI" / name;
      fs::create_directories(in);
      for (int h = 0; h <= k % 3; ++h) {
        const int from = h * 3600 + k, to = from + 40 + 10 * h;
        std::string text = records(from, to);
        if (k == 4 && h == 0) text = records(from, from + 10) + records(from + 20, to);
        // 201905051200.TXT, 201905051210.TXT ...
        write_file(in / ("2019050512" + std::to_string(h) + "0.TXT"), text);
      }
      stations_.push_back(name);
      sheet += name + ",LEMI/" + name + "," + std::to_string(k % 4) + "," +
               std::to_string(1000 + k) + "," + std::to_string(k * 10) +
               ",\"row " + std::to_string(k) + ", quoted\"\n";
    }
    write_file(sheet_path(), sheet);
  }
  std::string sheet_path() const { return (dir_.path() / "sheet.csv").string(); }
  std::string root(const std::string& name) const {
    return (dir_.path() / name).string() + "/";
  }
  static int components(std::size_t k) { return static_cast<int>(k % 4); }

  program_result survey(std::vector<std::string> options, const std::string& out,
                        const std::string& sheet = {}) {
    std::vector<std::string> args{MTSURVEY_BIN};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(sheet.empty() ? sheet_path() : sheet);
    args.push_back(out);
    return run_program(args);
  }
  // Each station through mtconv on its own, into REF/STATION/.
  void one_by_one(const std::string& ref, std::vector<std::string> options = {}) {
    for (std::size_t k = 0; k < stations_.size(); ++k) {
      const std::string out = ref + stations_[k] + "/";
      fs::create_directories(out);
      std::vector<std::string> args{MTCONV_BIN};
      args.insert(args.end(), options.begin(), options.end());
      for (const std::string& a :
           {std::string("--sheet"), sheet_path(),
            (dir_.path() / "LEMI" / stations_[k]).string() + "/", out,
            stations_[k], std::to_string(components(k))})
        args.push_back(a);
      const program_result r = run_program(args);
      ASSERT_EQ(r.status, 0) << ::testing::PrintToString(r);
    }
  }
  // ROOT holds REF's files, each station's log and report besides.
  void expect_same_sets(const std::string& ref, const std::string& root) {
    std::map<std::string, std::string> got = tree(root);
    for (const std::string& s : stations_) {
      EXPECT_EQ(got.erase(s + "/mtconv.log"), 1u) << s;
      EXPECT_EQ(got.erase(s + "/report.json"), 1u) << s;
    }
    const std::map<std::string, std::string> want = tree(ref);
    EXPECT_EQ(got.size(), want.size());
    for (const auto& [name, bytes] : want) {
      const auto g = got.find(name);
      ASSERT_NE(g, got.end()) << name;
      EXPECT_TRUE(g->second == bytes) << name;
    }
  }

  temp_dir dir_;
  std::vector<std::string> stations_;
};

TEST_F(SurveyProgram, OneByOneSideBySideOrAsTasksGiveMtconvsOutput) {
  const std::string ref = root("ref");
  one_by_one(ref, {"-r"});
  for (const std::vector<std::string>& jobs :
       {std::vector<std::string>{"-j", "1"}, std::vector<std::string>{"-j3"}}) {
    const std::string out = root("out" + jobs.back());
    std::vector<std::string> options{"-r"};
    options.insert(options.end(), jobs.begin(), jobs.end());
    const program_result r = survey(options, out);
    ASSERT_EQ(r.status, 0) << ::testing::PrintToString(r);
    EXPECT_NE(r.out.find("8 stations: 8 converted, 0 up to date, 0 failed\n"),
              std::string::npos) << ::testing::PrintToString(r);
    expect_same_sets(ref, out);
  }
  // Three array tasks, each its share: stations 0, 3, 6 to task 0 ...
  const std::string out = root("tasks");
  for (int task = 0; task < 3; ++task) {
    const program_result r = survey({"-r", "--task", std::to_string(task), "--tasks", "3"}, out);
    ASSERT_EQ(r.status, 0) << ::testing::PrintToString(r);
    const std::string first = "S0" + std::to_string(task + 1) + ": converted\n";
    EXPECT_NE(r.out.find(first), std::string::npos) << ::testing::PrintToString(r);
    EXPECT_NE(r.out.find(task < 2 ? "3 stations: 3 converted" : "2 stations: 2 converted"),
              std::string::npos) << ::testing::PrintToString(r);
  }
  expect_same_sets(ref, out);
  // Slurm's variables give the same shares.
  const std::string arrayed = root("array");
  for (int id = 4; id < 7; ++id) {
    program_options o;
    o.args = {MTSURVEY_BIN, "-r", sheet_path(), arrayed};
    o.env = {"SLURM_ARRAY_TASK_ID=" + std::to_string(id), "SLURM_ARRAY_TASK_MIN=4",
             "SLURM_ARRAY_TASK_COUNT=3"};
    const program_result r = run_program(o);
    ASSERT_EQ(r.status, 0) << ::testing::PrintToString(r);
  }
  expect_same_sets(ref, arrayed);
}

TEST_F(SurveyProgram, TheLogIsWhatMtconvPrints) {
  const std::string out = root("out");
  ASSERT_EQ(survey({"-k"}, out).status, 0);
  // The same conversion again by mtconv, into the same folder: the same
  // data sets, and on its two streams what the log holds (the closing
  // count comes with the report).
  program_options o;
  o.merge_output = true;
  o.args = {MTCONV_BIN, "-k", "--sheet", sheet_path(), "--report",
            (dir_.path() / "report.json").string(),
            (dir_.path() / "LEMI" / "S03").string() + "/", out + "S03/", "S03", "2"};
  const program_result r = run_program(o);
  ASSERT_EQ(r.status, 0) << ::testing::PrintToString(r);
  EXPECT_EQ(slurp(out + "S03/mtconv.log"), r.out);
  EXPECT_NE(r.out.find("--- Start time"), std::string::npos);  // both streams
  EXPECT_NE(r.out.find("Done!"), std::string::npos);
}

// The log is opened as mtconv opens its outputs. A link planted at its
// path, symbolic (dangling or not) or hard, is replaced by a log of its
// own and what it named is left as it was; a FIFO there fails that
// station at once, naming it, where the survey used to wait for a reader.
TEST_F(SurveyProgram, TheLogIsNeverWrittenThroughALinkNorWaitsOnAFifo) {
  const std::string out = root("out");
  const fs::path outside = dir_.path() / "outside.txt";
  const fs::path nowhere = dir_.path() / "nowhere.txt";
  write_file(outside, "not the survey's\n");
  for (const char* st : {"S01", "S02", "S03", "S04"}) fs::create_directories(out + st);
  fs::create_symlink(outside, out + "S01/mtconv.log");
  fs::create_symlink(nowhere, out + "S02/mtconv.log");
  fs::create_hard_link(outside, out + "S03/mtconv.log");
  ASSERT_EQ(::mkfifo((out + "S04/mtconv.log").c_str(), 0666), 0);

  program_options o;
  o.args = {MTSURVEY_BIN, sheet_path(), out};
  o.timeout = std::chrono::seconds(20);
  const program_result r = run_program(o);
  ASSERT_FALSE(r.timed_out) << ::testing::PrintToString(r);
  EXPECT_EQ(r.status, 1) << ::testing::PrintToString(r);
  EXPECT_NE(r.out.find("S04: failed: cannot write the log " + out +
                       "S04/mtconv.log: it is no regular file (a FIFO, a device or a "
                       "folder)\n"),
            std::string::npos) << ::testing::PrintToString(r);
  EXPECT_NE(r.out.find("8 stations: 7 converted, 0 up to date, 1 failed\n"),
            std::string::npos) << ::testing::PrintToString(r);
  EXPECT_EQ(slurp(outside), "not the survey's\n");
  EXPECT_EQ(fs::hard_link_count(outside), 1u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(nowhere)));
  for (const char* st : {"S01", "S02", "S03"}) {
    const std::string log = out + st + "/mtconv.log";
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(log))) << st;
    EXPECT_EQ(fs::hard_link_count(log), 1u) << st;
    EXPECT_NE(slurp(log).find("Done!"), std::string::npos) << st;
  }
  EXPECT_FALSE(fs::exists(out + "S04/report.json"));
  EXPECT_EQ(fs::symlink_status(out + "S04/mtconv.log").type(), fs::file_type::fifo);
}

// Options that mtconv would refuse, checked as mtconv checks them, and
// options of mtsurvey's own: one line, status 2, and nothing made, for a
// conversion, a batch script or the status alike. mtconv itself refuses
// the same conversion options with its usage, as ever.
TEST_F(SurveyProgram, BadOptionsAreOneLineAndMakeNothing) {
  using words = std::vector<std::string>;
  const std::string gap_alone =
      "--max-gap is the longest gap inside a run: it goes with -r (--runs)\n";
  const std::string threads = "--threads takes a number from 1 to 256\n";
  const std::string opposites = "--stop and -k (--keep-going) ask for opposites: give one\n";
  const struct {
    words options;
    std::string err;
    bool mtconv;  // mtconv refuses the options too
  } cases[] = {
      {{"--max-gap", "2h"}, gap_alone, true},
      {{"--sbatch", "--max-gap=2h"}, gap_alone, true},
      {{"--status", "--max-gap", "2h", "--qc"}, gap_alone, true},
      {{"-r", "--max-gap", "bogus"},
       "--max-gap takes a span such as 30s, 10m or 2h, not 'bogus'\n", true},
      {{"-r", "--max-gap=", "-k"}, "--max-gap takes a span such as 30s, 10m or 2h, not ''\n",
       true},
      {{"--threads", "0"}, threads, true},
      {{"--threads=257", "-r"}, threads, true},
      {{"--threads", "0004"}, threads, true},
      {{"--stop", "-k"}, opposites, false},
      {{"--keep-going", "--repair", "--stop"}, opposites, false},
      {{"-j", "0"}, "-j takes a number of stations from 1 on\n", false},
  };
  const std::string out = root("out");
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::PrintToString(k.options));
    const program_result r = survey(k.options, out);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(r);
    EXPECT_EQ(r.err, k.err);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(out));
    if (!k.mtconv) continue;
    words args{MTCONV_BIN};
    for (const std::string& o : k.options)
      if (o != "--sbatch" && o != "--status") args.push_back(o);
    args.insert(args.end(), {(dir_.path() / "LEMI" / "S01").string(), out, "S01", "1"});
    const program_result mtconv = run_program(args);
    EXPECT_EQ(mtconv.status, 2) << ::testing::PrintToString(mtconv);
    EXPECT_TRUE(mtconv.err == threads ||
                mtconv.err.ends_with("        3 - Bx, BY, Bz, Ex, Ey, Ex2, Ey2, Te,Tf\n"))
        << mtconv.err;
  }
  // -k alone changes nothing: a survey with it is up to date with one
  // without it.
  ASSERT_EQ(survey({"-k"}, out).status, 0);
  EXPECT_NE(survey({}, out).out.find("8 stations: 0 converted, 8 up to date"),
            std::string::npos);
}

TEST_F(SurveyProgram, ASecondRunSkipsWhatIsUpToDate) {
  const std::string out = root("out");
  ASSERT_EQ(survey({}, out).status, 0);
  const auto before = times(out);
  program_result r = survey({"-j", "2", "--threads", "3"}, out);
  ASSERT_EQ(r.status, 0) << ::testing::PrintToString(r);
  EXPECT_NE(r.out.find("8 stations: 0 converted, 8 up to date, 0 failed\n"),
            std::string::npos) << ::testing::PrintToString(r);
  EXPECT_EQ(times(out), before);

  // A changed input file, a changed sheet row, another option: converted
  // again, the rest skipped.
  const fs::path changed = dir_.path() / "LEMI" / "S02" / "201905051200.TXT";
  write_file(changed, slurp(changed) + records(200, 201));
  r = survey({}, out);
  EXPECT_NE(r.out.find("S02: converted\n"), std::string::npos) << ::testing::PrintToString(r);
  EXPECT_NE(r.out.find("8 stations: 1 converted, 7 up to date"), std::string::npos) << ::testing::PrintToString(r);
  std::string sheet = slurp(sheet_path());
  sheet.replace(sheet.find("1004"), 4, "2004");
  write_file(sheet_path(), sheet);
  r = survey({}, out);
  EXPECT_NE(r.out.find("S05: converted\n"), std::string::npos) << ::testing::PrintToString(r);
  EXPECT_NE(r.out.find("8 stations: 1 converted, 7 up to date"), std::string::npos)
      << ::testing::PrintToString(r);
  r = survey({"--qc"}, out);
  EXPECT_NE(r.out.find("8 stations: 8 converted, 0 up to date"), std::string::npos) << ::testing::PrintToString(r);

  // --force converts everything again; so does a missing data set file.
  r = survey({"--qc", "--force"}, out);
  EXPECT_NE(r.out.find("8 stations: 8 converted"), std::string::npos) << ::testing::PrintToString(r);
  fs::remove(out + "S07/S07_201905051200.2");
  r = survey({"--qc"}, out);
  EXPECT_NE(r.out.find("S07: converted\n"), std::string::npos) << ::testing::PrintToString(r);
  EXPECT_NE(r.out.find("8 stations: 1 converted, 7 up to date"), std::string::npos)
      << ::testing::PrintToString(r);
  EXPECT_TRUE(fs::exists(out + "S07/S07_201905051200.2"));
}

// Up to date asks for each data set whole as its header tells it, not
// for its files alone: a header emptied or cut, or a channel file cut or
// grown by a sample, has its station converted again, back to the bytes
// of the first run.
TEST_F(SurveyProgram, AStationWhoseDataSetsAreNotWholeIsConvertedAgain) {
  const std::string out = root("out");
  ASSERT_EQ(survey({}, out).status, 0);
  const auto sets = [&] {
    std::map<std::string, std::string> t = tree(out);
    std::erase_if(t, [](const auto& e) { return !e.first.ends_with(".qvt") &&
                                                !e.first.ends_with(".1"); });
    return t;
  };
  const std::map<std::string, std::string> whole = sets();
  const auto file = [&](const std::string& st, const char* ext) {
    return out + st + "/" + st + "_201905051200" + ext;
  };
  const struct {
    std::string station;
    std::function<void(const std::string&)> harm;
  } cases[] = {
      {"S01", [&](const std::string& st) { fs::resize_file(file(st, ".qvt"), 0); }},
      {"S02", [&](const std::string& st) {
         fs::resize_file(file(st, ".qvt"), fs::file_size(file(st, ".qvt")) / 2);
       }},
      {"S03", [&](const std::string& st) {
         fs::resize_file(file(st, ".1"), fs::file_size(file(st, ".1")) - 4);
       }},
      {"S04", [&](const std::string& st) {
         fs::resize_file(file(st, ".1"), fs::file_size(file(st, ".1")) + 4);
       }},
  };
  for (const auto& k : cases) k.harm(k.station);
  const program_result r = survey({}, out);
  ASSERT_EQ(r.status, 0) << ::testing::PrintToString(r);
  for (const auto& k : cases)
    EXPECT_NE(r.out.find(k.station + ": converted\n"), std::string::npos) << k.station;
  EXPECT_NE(r.out.find("8 stations: 4 converted, 4 up to date, 0 failed\n"),
            std::string::npos) << ::testing::PrintToString(r);
  EXPECT_TRUE(sets() == whole);  // (the bytes would flood the message)
}

// A data set whose input files are gone (a trimmed folder, a partial
// copy) is kept as it was, listed under "kept" in the station's report;
// a run's data set too while any of its files remains. The station is
// done and up to date with it; --prune removes it.
TEST_F(SurveyProgram, DataSetsWhoseInputsAreGoneAreKeptUntilPruned) {
  const struct {
    std::vector<std::string> options;
    std::string gone, kept;  // the input file removed, the data set kept
  } cases[] = {
      {{}, "201905051220.TXT", "S03_201905051220"},
      // One run of the three hourly files: without its first, the run is
      // named after the second.
      {{"-r", "--max-gap", "2h"}, "201905051200.TXT", "S03_201905051200"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.kept + " " + ::testing::PrintToString(k.options));
    const std::string out = root("out" + std::to_string(k.options.size()));
    const fs::path in = dir_.path() / "LEMI" / "S03";
    ASSERT_EQ(survey(k.options, out).status, 0);
    const std::string kept = out + "S03/" + k.kept;
    const std::string bytes = slurp(kept + ".1");
    const fs::path saved = dir_.path() / "saved.TXT";
    fs::copy_file(in / k.gone, saved, fs::copy_options::overwrite_existing);
    fs::remove(in / k.gone);

    program_result r = survey(k.options, out);
    ASSERT_EQ(r.status, 0) << ::testing::PrintToString(r);
    EXPECT_NE(r.out.find("S03: kept 1 data sets whose input is gone\nS03: converted\n"),
              std::string::npos) << ::testing::PrintToString(r);
    EXPECT_EQ(r.out.find("removed"), std::string::npos) << ::testing::PrintToString(r);
    EXPECT_EQ(slurp(kept + ".1"), bytes);
    const std::string report = slurp(out + "S03/report.json");
    EXPECT_NE(report.find("\"kept\": [\n    {\"base\": \"" + kept + "\""), std::string::npos)
        << report;
    EXPECT_EQ(survey({"--status"}, out).status, 0);
    r = survey(k.options, out);
    EXPECT_NE(r.out.find("8 stations: 0 converted, 8 up to date"), std::string::npos)
        << ::testing::PrintToString(r);

    std::vector<std::string> pruning = k.options;
    pruning.emplace_back("--prune");
    r = survey(pruning, out);
    ASSERT_EQ(r.status, 0) << ::testing::PrintToString(r);
    EXPECT_NE(r.out.find("S03: removed 1 data sets of an earlier conversion\nS03: converted\n"),
              std::string::npos) << ::testing::PrintToString(r);
    EXPECT_NE(r.out.find("8 stations: 1 converted, 7 up to date"), std::string::npos)
        << ::testing::PrintToString(r);
    EXPECT_FALSE(fs::exists(kept + ".qvt"));
    EXPECT_FALSE(fs::exists(kept + ".1"));
    EXPECT_EQ(slurp(out + "S03/report.json").find("\"kept\""), std::string::npos);
    EXPECT_NE(survey(pruning, out).out.find("8 stations: 0 converted, 8 up to date"),
              std::string::npos);
    fs::copy_file(saved, in / k.gone);
  }
}

// The response files a row names count as its inputs do: one changed
// has its stations converted again, a copy gone its station; and a data
// set removed (pruned, its input gone) takes its copies along.
TEST_F(SurveyProgram, ResponseFilesAreInputsToo) {
  std::string sheet = slurp(sheet_path());
  sheet.replace(sheet.find('\n'), 0, ",Bx_response");
  for (const std::string& st : stations_) {
    const std::size_t row = sheet.find("\n" + st + ",");
    sheet.insert(sheet.find('\n', row + 1), st == "S02" ? ",cal/b.txt" : ",cal/a.txt");
  }
  write_file(sheet_path(), sheet);
  fs::create_directories(dir_.path() / "cal");
  write_file(dir_.path() / "cal" / "a.txt", "0.1 1 0\n1 1 0\n");
  write_file(dir_.path() / "cal" / "b.txt", "0.1 1 0\n1 1 0\n");
  const std::string out = root("out");
  ASSERT_EQ(survey({}, out).status, 0);
  ASSERT_EQ(slurp(out + "S03/S03_201905051220.1.rsp"),
            "# frequency_hz amplitude phase_deg\n0.1 1 0\n1 1 0\n");
  program_result r = survey({}, out);
  EXPECT_NE(r.out.find("8 stations: 0 converted, 8 up to date, 0 failed\n"), std::string::npos)
      << ::testing::PrintToString(r);
  // The sheet named from its own folder finds the same response files.
  program_options here;
  here.args = {MTSURVEY_BIN, "sheet.csv", out};
  here.working_dir = dir_.path();
  r = run_program(here);
  EXPECT_NE(r.out.find("8 stations: 0 converted, 8 up to date, 0 failed\n"), std::string::npos)
      << ::testing::PrintToString(r);

  write_file(dir_.path() / "cal" / "b.txt", "0.1 1 0\n1 2 0\n");
  fs::remove(out + "S04/S04_201905051200.1.rsp");
  r = survey({}, out);
  EXPECT_NE(r.out.find("S02: converted\n"), std::string::npos) << ::testing::PrintToString(r);
  EXPECT_NE(r.out.find("S04: converted\n"), std::string::npos) << ::testing::PrintToString(r);
  EXPECT_NE(r.out.find("8 stations: 2 converted, 6 up to date"), std::string::npos)
      << ::testing::PrintToString(r);
  EXPECT_EQ(slurp(out + "S02/S02_201905051200.1.rsp"),
            "# frequency_hz amplitude phase_deg\n0.1 1 0\n1 2 0\n");
  EXPECT_TRUE(fs::exists(out + "S04/S04_201905051200.1.rsp"));

  fs::remove(dir_.path() / "LEMI" / "S03" / "201905051220.TXT");
  ASSERT_EQ(survey({"--prune"}, out).status, 0);
  for (const auto& e : fs::directory_iterator(out + "S03"))
    EXPECT_EQ(e.path().filename().string().find("S03_201905051220"), std::string::npos)
        << e.path();
}

// A re-conversion stopped on either side of writing its new report
// leaves the old report aside, the one list of the data sets of the old
// options: the next run removes those, and --status calls the station
// done only once the folder holds exactly its report's data sets.
TEST_F(SurveyProgram, AnInterruptedReconversionIsCleanedUpByTheNextRun) {
  const std::vector<std::string> runs{"-r", "--max-gap", "2h"};
  const auto names = [](const std::string& dir) {
    std::set<std::string> n;
    for (const auto& e : fs::directory_iterator(dir)) n.insert(e.path().filename().string());
    return n;
  };
  // S03's three hourly files as one data set, beside its log and report.
  const std::string clean = root("clean");
  ASSERT_EQ(survey(runs, clean).status, 0);
  const std::set<std::string> want = names(clean + "S03");
  ASSERT_EQ(want.size(), 10u);
  ASSERT_TRUE(want.contains("S03_201905051200.7"));

  const fs::path saved = dir_.path() / "saved";
  for (const bool reported : {false, true}) {
    SCOPED_TRACE(reported ? "stopped after the new report" : "stopped before it");
    const std::string out = root(reported ? "reported" : "cut");
    const std::string s03 = out + "S03/";
    ASSERT_EQ(survey({}, out).status, 0);  // a data set an hour
    if (!reported) {
      fs::rename(s03 + "report.json", s03 + "report.earlier.json");
    } else {
      // The new report in place, the old one aside, its stale data sets
      // still there.
      fs::remove_all(saved);
      fs::copy(s03, saved);
      ASSERT_EQ(survey(runs, out).status, 0);
      for (const auto& e : fs::directory_iterator(saved))
        if (e.path().filename().string().starts_with("S03_20190505122") ||
            e.path().filename().string().starts_with("S03_20190505121"))
          fs::copy_file(e.path(), s03 + e.path().filename().string());
      fs::copy_file(saved / "report.json", s03 + "report.earlier.json");
    }
    program_result r = survey({"--status"}, out);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(reported ? "S03: not finished (data sets of an earlier "
                                    "conversion still to remove)\n"
                                  : "S03: not finished (a log and no report: "
                                    "interrupted, or converting now)\n"),
              std::string::npos) << r.out;

    r = survey(runs, out);
    ASSERT_EQ(r.status, 0) << ::testing::PrintToString(r);
    // S03_201905051210 and S03_201905051220, in one line.
    EXPECT_NE(r.out.find("S03: removed 2 data sets of an earlier conversion\n"),
              std::string::npos) << ::testing::PrintToString(r);
    EXPECT_NE(r.out.find(reported ? "S03: up to date\n" : "S03: converted\n"),
              std::string::npos) << ::testing::PrintToString(r);
    EXPECT_EQ(names(s03), want);
    EXPECT_EQ(survey({"--status"}, out).status, 0);
  }
}

// --status calls a station done only when its folder holds exactly its
// report's data sets, each whole.
TEST_F(SurveyProgram, StatusTellsAFolderThatIsNotAsReported) {
  const std::string out = root("out");
  ASSERT_EQ(survey({}, out).status, 0);
  fs::resize_file(out + "S02/S02_201905051210.3", 8);
  write_file(out + "S04/S04_201905051300.qvt", slurp(out + "S04/S04_201905051200.qvt"));
  const program_result r = survey({"--status"}, out);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "S01: done\n"
                   "S02: not finished (" + out + "S02/S02_201905051210.qvt is not whole)\n"
                   "S03: done\n"
                   "S04: not finished (" + out + "S04/S04_201905051300.qvt is no data set "
                   "of the report)\n"
                   "S05: done\nS06: done\nS07: done\nS08: done\n"
                   "8 stations: 6 done, 0 failed, 2 not finished, 0 not started\n");
}

TEST_F(SurveyProgram, FailedStationsAreToldAndTheOthersConverted) {
  // S02's folder is gone, S04 holds a file that is no logger file, S06's
  // folder is empty.
  fs::remove_all(dir_.path() / "LEMI" / "S02");
  write_file(dir_.path() / "LEMI" / "S04" / "201905051200.TXT", "not a record\n");
  fs::remove_all(dir_.path() / "LEMI" / "S06");
  fs::create_directories(dir_.path() / "LEMI" / "S06");
  const std::string out = root("out");
  EXPECT_EQ(survey({"--status"}, out).out,
            "S01: not started\nS02: not started\nS03: not started\nS04: not started\n"
            "S05: not started\nS06: not started\nS07: not started\nS08: not started\n"
            "8 stations: 0 done, 0 failed, 8 not started\n");
  program_result r = survey({"-k", "-j", "4"}, out);
  EXPECT_EQ(r.status, 1) << ::testing::PrintToString(r);
  EXPECT_NE(r.out.find("8 stations: 5 converted, 0 up to date, 3 failed\n"),
            std::string::npos) << ::testing::PrintToString(r);
  const std::string lemi = (dir_.path() / "LEMI").string();
  r = survey({"--status"}, out);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "S01: done\n"
            "S02: failed: LEMI-424 directory open error : " + lemi + "/S02/\n"
            "S03: done\n"
            "S04: failed: 0 of 1 files converted; " + lemi +
                "/S04/201905051200.TXT: No valid records!\n"
            "S05: done\n"
            "S06: failed: no logger files in " + lemi + "/S06/\n"
            "S07: done\nS08: done\n"
            "8 stations: 5 done, 3 failed, 0 not started\n");
  // A conversion cut off leaves its log and no report.
  fs::remove(out + "S07/report.json");
  EXPECT_NE(survey({"--status"}, out).out.find(
                "S07: not finished (a log and no report: interrupted, or converting now)\n"
                "S08: done\n8 stations: 4 done, 3 failed, 1 not finished, 0 not started\n"),
            std::string::npos);
  // Mended, the failed ones are converted again and the rest skipped.
  fs::remove(dir_.path() / "LEMI" / "S04" / "201905051200.TXT");
  write_file(dir_.path() / "LEMI" / "S04" / "201905051200.TXT", records(0, 50));
  fs::create_directories(dir_.path() / "LEMI" / "S02");
  write_file(dir_.path() / "LEMI" / "S02" / "201905051200.TXT", records(0, 50));
  write_file(dir_.path() / "LEMI" / "S06" / "201905051200.TXT", records(0, 50));
  r = survey({"-k"}, out);
  EXPECT_EQ(r.status, 0) << ::testing::PrintToString(r);
  EXPECT_NE(r.out.find("8 stations: 4 converted, 4 up to date, 0 failed\n"),
            std::string::npos) << ::testing::PrintToString(r);
  EXPECT_EQ(survey({"--status"}, out).status, 0);
}

TEST_F(SurveyProgram, ASheetErrorConvertsNothing) {
  const std::string p = "Station sheet " + sheet_path();
  write_file(dir_.path() / "a_file", "x");
  const struct {
    std::string sheet;
    std::vector<std::string> options;
    std::string err;
  } cases[] = {
      {"station,input\nS01,LEMI/S01\nS02,\n", {},
       p + ", line 3 (input): station S02 has no input folder\n"},
      {"station,input\nS01,a_file\n", {},
       p + ", line 2 (input): " + (dir_.path() / "a_file").string() + " is not a folder\n"},
      {"station,input\nS01,LEMI/S01\nS01,LEMI/S02\n", {},
       p + ", line 3, column 1 (station): a second row for station S01 (the first is line 2)\n"},
      // A response file is read with its row, before any station.
      {"station,input,Bx_response\nS01,LEMI/S01,\nS02,LEMI/S02,none.txt\n", {},
       p + ", line 3, column 3 (Bx_response): response file " +
           (dir_.path() / "none.txt").string() + ": cannot be read\n"},
      {"", {"--task", "3", "--tasks", "3"}, "task 3 is not below the 3 tasks\n"},
      {"", {"--tasks", "0", "--task", "0"}, "--tasks takes a number of tasks from 1 on\n"},
  };
  const std::string out = root("out");
  for (const auto& k : cases) {
    if (!k.sheet.empty()) write_file(sheet_path(), k.sheet);
    const program_result r = survey(k.options, out);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(r);
    EXPECT_EQ(r.err, k.err);
    EXPECT_FALSE(fs::exists(out)) << k.err;
  }
}

TEST_F(SurveyProgram, SbatchScriptRunsTheSharesAsArrayTasks) {
  const std::string out = root("out dir's");
  program_result r = survey({"--sbatch", "-r"}, out);
  ASSERT_EQ(r.status, 0) << ::testing::PrintToString(r);
  EXPECT_NE(r.out.find("#SBATCH --array=0-1\n#SBATCH --cpus-per-task=2\n"),
            std::string::npos) << ::testing::PrintToString(r);  // 8 stations, 4 a task
  EXPECT_NE(r.out.find("exec '" + fs::canonical(MTSURVEY_BIN).string() + "' '-r' '" +
                       sheet_path() + "' '" + (dir_.path() / "out dir'\\''s").string() +
                       "/'\n"),
            std::string::npos) << ::testing::PrintToString(r);
  EXPECT_TRUE(fs::is_directory(out));  // where the tasks' logs go
  // The script as the tasks run it, without Slurm: each task its share.
  const std::string script = (dir_.path() / "job.sh").string();
  write_file(script, r.out);
  for (int id = 0; id < 2; ++id) {
    program_options o;
    o.args = {"/bin/sh", script};
    o.env = {"SLURM_ARRAY_TASK_ID=" + std::to_string(id), "SLURM_ARRAY_TASK_MIN=0",
             "SLURM_ARRAY_TASK_COUNT=2"};
    const program_result t = run_program(o);
    EXPECT_EQ(t.status, 0) << ::testing::PrintToString(t);
    EXPECT_NE(t.out.find("4 stations: 4 converted"), std::string::npos) << ::testing::PrintToString(t);
  }
  EXPECT_EQ(survey({"--status"}, out).status, 0);
}

// An OUTPUT_ROOT that no #SBATCH line can hold is refused with one line,
// before anything is made: sbatch would log the tasks elsewhere.
TEST_F(SurveyProgram, SbatchRefusesARootItCannotWrite) {
  for (const char* name : {"a\"b", "a\\tb", "a\nb"}) {
    const std::string out = root(name);
    const program_result r = survey({"--sbatch"}, out);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(r);
    EXPECT_EQ(r.err, "OUTPUT_ROOT " + out + " cannot be written in a batch script (it "
                     "holds a double quote, a backslash or a line end)\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(out)) << name;
  }
}

// Stations another run is converting: a survey that wants one of them
// stops before it touches any, a share without them goes on; a data set
// that mtconv holds in a station's folder fails that station alone.
TEST_F(SurveyProgram, WhatAnotherRunHoldsIsNotTouched) {
  const std::string out = root("out");
  const std::string pid = std::to_string(::getpid());
  fs::create_directories(out);
  {
    set_claims other;
    ASSERT_EQ(other.claim(out, {"S04"}), set_claims::outcome::taken);
    const program_result r = survey({}, out);
    EXPECT_EQ(r.status, 1) << ::testing::PrintToString(r);
    EXPECT_EQ(r.err, "Station being converted by another run : " + out + "S04/ (lock " +
                         out + ".mtconv.lock, held by process " + pid + ")\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(out + "S01"));
    // Task 1 of 3: S02, S05, S08.
    EXPECT_EQ(survey({"--task", "1", "--tasks", "3"}, out).status, 0);
  }
  {
    fs::create_directories(out + "S06");
    set_claims by_hand;
    ASSERT_EQ(by_hand.claim(out + "S06/", {"S06_201905051200"}), set_claims::outcome::taken);
    const program_result r = survey({}, out);
    EXPECT_EQ(r.status, 1) << ::testing::PrintToString(r);
    EXPECT_NE(r.out.find("S06: failed: QVT data set being written by another run : " + out +
                         "S06/S06_201905051200 (lock " + out +
                         "S06/.mtconv.lock, held by process " + pid + ")\n"),
              std::string::npos) << ::testing::PrintToString(r);
    EXPECT_NE(r.out.find("8 stations: 4 converted, 3 up to date, 1 failed\n"),
              std::string::npos) << ::testing::PrintToString(r);
  }
  EXPECT_EQ(survey({}, out).status, 0);
  EXPECT_FALSE(fs::exists(out + ".mtconv.lock"));
  EXPECT_FALSE(fs::exists(out + "S06/.mtconv.lock"));
}

}  // namespace
