// Runs the real qvtinfo program: exit statuses, whole messages, and that
// each report reaches its destination unchanged.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "helpers.h"
#include "known.h"
#include "qvtinfo/cli.h"
#include "tests/support/run.h"
#include "tests/support/slurp.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace qvtinfo_test;
namespace fs = std::filesystem;

// What one run of the program left behind. The member order matters, since run() fills it by
// position.
struct result {
  int status;
  std::string out, err;
};

// Starts the built program as a child process, so the tests see what a shell would see: the exit
// status and the two output streams, kept apart. GoogleTest constructs a new fixture object for
// each test, so the tests share no files through tmp_.
class Program : public ::testing::Test {
 protected:
  // Takes the arguments without the program's own name, which is put in front here. An empty list
  // therefore still starts the program, as the first usage case needs.
  result run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {QVTINFO_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    const program_result r = run_program(argv);
    return {r.status, r.out, r.err};
  }

  // Keep this order: members are initialised as declared, dir_ refers into tmp_ and base_ is built
  // from it. base_ is a path without ".qvt", and nothing exists there until a test calls
  // write_known.
  temp_dir tmp_;
  const fs::path& dir_ = tmp_.path();
  const std::string base_ = tmp_ / "S01_fx";
};

// Wrong command lines end with status 2, and the message is followed by the whole usage text on
// standard error. The data sets named here (a, b, x) and the folder r are not created by the test,
// so the arguments have to be judged before anything is opened; otherwise an error about a file,
// with status 1, would come first.
TEST_F(Program, UsageErrors) {
  const std::string u = qvtinfo::usage_text;
  // Several values are near misses on purpose. 2019-02-29 has the right form but 2019 is no leap
  // year, "--survey=" has an empty value and counts as having none, and "+2" and "1.5h" are
  // refused although a lenient number parser would take them.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{}, "qvtinfo: no data set given\n"},
      {{"--csv"}, "qvtinfo: no data set given\n"},
      {{"--bogus", "x"}, "qvtinfo: unknown option --bogus\n"},
      {{"x", "--plot"}, "qvtinfo: --plot needs the name of the SVG file to write\n"},
      {{"--csv", "a", "b"},
       "qvtinfo: only one data set may be given with --csv, not b too\n"},
      {{"--from", "2019-05-05T12:00:00Z", "a", "b"},
       "qvtinfo: only one data set may be given with --from, not b too\n"},
      {{"a", "--from"},
       "qvtinfo: --from needs a time, e.g. 2019-05-05T12:00:00Z\n"},
      {{"a", "--to", "05.05.2019 12:00:00"},
       "qvtinfo: --to takes a time like 2019-05-05T12:00:00Z, not "
       "05.05.2019 12:00:00\n"},
      {{"a", "--from", "2019-02-29T00:00:00Z"},
       "qvtinfo: --from takes a time like 2019-05-05T12:00:00Z, not "
       "2019-02-29T00:00:00Z\n"},
      {{"a", "--from", "2019-05-05T12:00:01Z", "--to", "2019-05-05T12:00:00Z"},
       "qvtinfo: --from must not lie after --to\n"},
      {{"--csv", "--plot", "p.svg", "x"},
       "qvtinfo: only one of --csv and --plot may be given, not --plot too\n"},
      {{"--survey"}, "qvtinfo: --survey needs the survey's folder\n"},
      {{"--survey="}, "qvtinfo: --survey needs the survey's folder\n"},
      {{"--survey", "r", "x"},
       "qvtinfo: no data set may be given with --survey, not x too\n"},
      {{"--survey", "r", "--csv"}, "qvtinfo: only one of --csv and --survey may be given\n"},
      {{"--survey", "r", "--to", "2019-05-05T12:00:00Z"},
       "qvtinfo: --to does not cut a survey\n"},
      {{"--min-window=2h", "x"}, "qvtinfo: --min-window needs --survey\n"},
      {{"--survey", "r", "--min-stations"},
       "qvtinfo: --min-stations needs a number of stations\n"},
      {{"--survey", "r", "--min-stations=0"},
       "qvtinfo: --min-stations takes a whole number of stations, 1 or more, not 0\n"},
      {{"--survey", "r", "--min-stations", "+2"},
       "qvtinfo: --min-stations takes a whole number of stations, 1 or more, not +2\n"},
      {{"--survey", "r", "--min-window", "1.5h"},
       "qvtinfo: --min-window takes a span such as 1h, 30m or 1d 12h, not 1.5h\n"},
  };
  for (const auto& c : cases) {
    const result r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.err, c.err + u);
    EXPECT_EQ(r.out, "");
  }
  // The loop above compares with usage_text itself and would pass whatever that says. This literal
  // pins the wording, so a change to the options has to be made here as well.
  EXPECT_EQ(u,
            "usage: qvtinfo [--from TIME] [--to TIME] DATASET\n"
            "       qvtinfo DATASET DATASET...\n"
            "       qvtinfo --csv [--from TIME] [--to TIME] DATASET\n"
            "       qvtinfo --plot FILE.svg [--from TIME] [--to TIME] DATASET...\n"
            "       qvtinfo --survey ROOT [--min-stations N] [--min-window SPAN]\n"
            "               [--plot FILE.svg]\n"
            "       qvtinfo -h | --help | -V | --version\n"
            "DATASET is the data set's base path, with or without \".qvt\", or a\n"
            "folder: the data sets in it (FOLDER/*.qvt) as a season.\n"
            "Several data sets give one line each, in time order, their coverage,\n"
            "and the gaps and overlaps against all the data sets before; with --plot\n"
            "one overview of the season.\n"
            "--from and --to keep the samples from and to a time, both included;\n"
            "TIME is UTC as every report prints it, e.g. 2019-05-05T12:00:00Z; a\n"
            "date alone, e.g. 2019-05-05, is that day's 00:00:00Z, for both.\n"
            "--survey lists the stations (header sites) of the data sets in ROOT and\n"
            "in its folders, and the windows in which at least N of them (default 2)\n"
            "recorded at once for at least SPAN (default 1h); with --plot one row a\n"
            "station. Each of these options also takes its value after \"=\".\n");
  // Help that was asked for is a result, not an error: the same text goes to standard output with
  // status 0.
  for (const char* h_opt : {"-h", "--help"}) {
    const result h = run({h_opt});
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.out, u);
    EXPECT_EQ(h.err, "");
  }
  for (const char* v_opt : {"-V", "--version"}) {
    const result v = run({v_opt});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "qvtinfo 1.0.0\n");
    EXPECT_EQ(v.err, "");
  }
}

// Each failure to open has its own message, and all of them exit with 1 and without the usage
// text. The "(status N)" inside a message is a separate number from the exit status.
TEST_F(Program, DataSetThatCannotBeOpened) {
  {
    // Three ways to be no header: junk.qvt has 20 bytes, enough for the first 8 to be read and
    // then rejected; short.qvt has 4, so that read itself fails; empty.qvt has none and is
    // reported as an unfinished conversion. Each stream is a temporary, closed at the end of its
    // statement, so the bytes are on disk before the program starts.
    std::ofstream(dir_ / "junk.qvt") << "not a header at all\n";
    std::ofstream(dir_ / "short.qvt") << "#qvt";
    std::ofstream(dir_ / "empty.qvt");
  }
  const std::string d = dir_.string();
  // The argument may carry the suffix or not, and ".QVT" counts as the suffix too: none.QVT is
  // reported as none.qvt, not as none.QVT.qvt.
  const struct {
    std::string arg, err;
  } cases[] = {
      {d + "/none", "qvtinfo: cannot open data set " + d +
                        "/none.qvt: the header file cannot be opened for "
                        "reading: No such file or directory (status 3)\n"},
      {d + "/none.QVT", "qvtinfo: cannot open data set " + d +
                            "/none.qvt: the header file cannot be opened for "
                            "reading: No such file or directory (status 3)\n"},
      {d + "/empty", "qvtinfo: cannot open data set " + d +
                         "/empty.qvt: not finished: the conversion that "
                         "wrote it did not complete\n"},
      {d + "/short", "qvtinfo: cannot open data set " + d +
                         "/short.qvt: the first 8 bytes of the header cannot "
                         "be read (status 4)\n"},
      {d + "/junk.qvt", "qvtinfo: cannot open data set " + d +
                            "/junk.qvt: not a QVT header, or data set "
                            "abandoned (status 6)\n"},
  };
  for (const auto& c : cases)
    for (const char* mode : {"", "--csv"}) {
      std::vector<std::string> args;
      // The empty mode stands for the plain summary. It must not be passed on, as the program
      // would receive an empty string as an argument of its own.
      if (*mode) args.push_back(mode);
      args.push_back(c.arg);
      const result r = run(args);
      EXPECT_EQ(r.status, 1) << c.arg;
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.out, "");
    }
}

// The header opens but one channel's data is gone, so the failure comes later than in the test
// above. Channel 1 is still readable, yet standard output must stay empty: a report is not begun
// and then broken off.
TEST_F(Program, ChannelFileThatCannotBeRead) {
  ASSERT_TRUE(write_known(base_));
  // The samples of channel 2 are in the file with the suffix ".2"; the header beside it is left
  // intact.
  fs::remove(base_ + ".2");
  const std::string msg = "qvtinfo: cannot read channel 2 of " + base_ +
                          ".qvt from " + base_ +
                          ".2: the data file cannot be opened or created: "
                          "No such file or directory (status 9)\n";
  // The type is spelled out on the first element because the list's element type is deduced from
  // it; the second, a bare braced list, gives the compiler nothing to deduce from.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{base_},
        {"--plot", (dir_ / "p.svg").string(), base_}}) {
    const result r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, msg);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(fs::exists(dir_ / "p.svg"));  // no half plot left behind
}

// The summary and the CSV are compared whole with the fixture's texts, so a changed space or line
// end fails too. The plot is only checked for being well-formed XML here. The data set is named
// once without and once with ".qvt".
TEST_F(Program, ReportsReachTheirDestination) {
  ASSERT_TRUE(write_known(base_));
  result r = run({base_});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, known_summary(base_));
  EXPECT_EQ(r.err, "");

  r = run({"--csv", base_ + ".qvt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, known_csv);
  EXPECT_EQ(r.err, "");

  const std::string svg = (dir_ / "fx.svg").string();
  r = run({"--plot", svg, base_});
  EXPECT_EQ(r.status, 0);
  // The plot goes to its file alone: a successful run prints nothing on either stream.
  EXPECT_EQ(r.out + r.err, "");
  std::string err;
  parse_xml(slurp(svg), err);
  EXPECT_EQ(err, "");

  // Neither folder "no" nor "such" exists. The data set itself is readable, so the error is about
  // the output file, with status 1 and no usage text.
  const std::string nowhere = (dir_ / "no" / "such" / "p.svg").string();
  r = run({"--plot", nowhere, base_});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qvtinfo: cannot write the plot to " + nowhere +
                       ": No such file or directory\n");
}

// Several data sets: one line each in time order; one that cannot be
// opened is named, the others still listed, and the status says so.
TEST_F(Program, SeveralDataSetsInTimeOrder) {
  const std::string later = tmp_ / "S01_later";
  ASSERT_TRUE(write_known(base_));
  // Times are in microseconds: this set starts 60 s after the known one and has three samples,
  // 12:01:00 to 12:01:02.
  ASSERT_TRUE(write_set(later, may5_noon + 60000000, 1000000,
                        {{1, "Bx", "nT", 3, 0, 1, 1, 0, {1, 2, 3}}}));
  // The first column is as wide as the longest path, here that of `later`, and the heading "data
  // set" takes 8 characters of it. The subtractions cannot wrap below zero: `later` ends in the 9
  // characters of S01_later, and base_ lies in the same folder with a shorter name.
  const std::string table =
      "data set" + std::string(later.size() - 8, ' ') +
      "  start                 end                   samples  channels\n" +
      base_ + std::string(later.size() - base_.size(), ' ') +
      "  2019-05-05T12:00:00Z  2019-05-05T12:00:19Z       20         3\n" +
      later +
      "  2019-05-05T12:01:00Z  2019-05-05T12:01:02Z        3         1\n"
      "\n";
  // The later set is given first and with its suffix; the table must still put base_ first and
  // show both paths without ".qvt".
  result r = run({later + ".qvt", base_});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.substr(0, table.size()), table);
  // A gap runs from the first second without a sample to the next sample: 12:00:20 to 12:01:00 is
  // 40s, although the table gives 12:00:19, the last sample, as the end of the first set.
  EXPECT_NE(r.out.find("\ngap  " + base_ + "  " + later +
                       "  2019-05-05T12:00:20Z  2019-05-05T12:01:00Z  40s\n"),
            std::string::npos)
      << r.out;

  // The bad name stands between the good ones, so the program must go on after it: the table is
  // the same as before, and only the status and standard error differ.
  r = run({base_, tmp_ / "none", later});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qvtinfo: cannot open data set " + (tmp_ / "none") +
                       ".qvt: the header file cannot be opened for reading: "
                       "No such file or directory (status 3)\n");
  EXPECT_EQ(r.out.substr(0, table.size()), table);
}

// A folder stands for the data sets in it, a season even of one; what is
// no header is left out. The season counts the seconds its data sets
// miss on some channel.
TEST_F(Program, FolderIsTheSeasonOfItsDataSets) {
  const std::string later = tmp_ / "S01_later";
  ASSERT_TRUE(write_known(base_));
  const std::vector<double> v = {1, 2, 3};
  // The same three channel names as the known set, because the season is also plotted below and a
  // plot refuses sets whose channels differ.
  ASSERT_TRUE(write_set(later, may5_noon + 60000000, 1000000,
                        {{1, "Bx", "nT", 3, 0, 1, 1, 0, v},
                         {2, "By", "nT", 3, 0, 1, 1, 0, v},
                         {3, "Ex", "mV/km", 3, 0, 1, 1, 0, v}}));
  // A directory whose name ends in .qvt and a file without that suffix: neither may turn up as a
  // data set.
  fs::create_directory(dir_ / "sub.qvt");
  std::ofstream(dir_ / "notes.txt") << "not a data set\n";
  // Naming the sets one by one gives the reference output for the folder runs. Its coverage is
  // worked out as 20 + 3 seconds less the 11 missing, 12 of the 63 from 12:00:00 to 12:01:03,
  // which is 19.0%.
  const result listed = run({base_, later});
  // The known set misses 0-3 (Ex holds none), 5-7, 12, 15, 18 and 19.
  EXPECT_NE(listed.out.find("\ncoverage  19.0% of 1m 3s, longest gap 40s "
                            "(2019-05-05T12:00:20Z to 2019-05-05T12:01:00Z), "
                            "11 missing seconds\n"),
            std::string::npos)
      << listed.out;
  // Equal output also means equal paths: a trailing slash on the folder must not show up as a
  // double one in the names listed.
  for (const std::string& folder : {dir_.string(), dir_.string() + "/"}) {
    const result r = run({folder});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, listed.out);
  }
  const std::string plot_dir = tmp_ / "plots", a = plot_dir + "/a.svg",
                    b = plot_dir + "/b.svg";
  fs::create_directory(plot_dir);
  EXPECT_EQ(run({"--plot", a, dir_.string()}).status, 0);
  EXPECT_EQ(run({"--plot", b, base_, later}).status, 0);
  // Byte for byte the same picture, so nothing in the plot may depend on how its data sets were
  // named on the command line.
  EXPECT_EQ(slurp(a), slurp(b));

  const std::string one = tmp_ / "one", empty = tmp_ / "empty";
  fs::create_directory(one);
  fs::create_directory(empty);
  ASSERT_TRUE(write_known(one + "/S01_fx"));
  EXPECT_EQ(run({one}).out.substr(0, 9), "data set ");
  const std::string d = dir_.string();
  // Options meant for one data set refuse a folder as a usage error, status 2, while a folder that
  // is empty or absent is a failure at run time, status 1. The trailing slash in "/none/" is what
  // marks it as a folder; without it the name would be taken as the data set none.qvt.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--csv", d}, 2,
       "qvtinfo: only one data set may be given with --csv, not the folder " +
           d + "\n" + qvtinfo::usage_text},
      {{"--to", "2019-05-05", d}, 2,
       "qvtinfo: only one data set may be given with --to, not the folder " +
           d + "\n" + qvtinfo::usage_text},
      {{empty}, 1,
       "qvtinfo: no data set in the folder " + empty + " (no file NAME.qvt)\n"},
      {{d + "/none/"}, 1,
       "qvtinfo: cannot read the folder " + d + "/none/: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const result r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

// A station name with ':' is no drive: the data set reads by its path and,
// from inside its directory, by its bare name.
TEST_F(Program, StationNameWithAColon) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test body, so on Windows no file with a colon in its name is ever
  // attempted.
  GTEST_SKIP() << "':' is a drive's mark here";
#endif
  const std::string base = tmp_ / "S:01_x";
  ASSERT_TRUE(write_known(base));
  EXPECT_EQ(run({base}).out, known_summary(base));
  // run() cannot set a working directory, so the options are filled in directly. From inside dir_
  // the argument starts with "S:", with no folder in front of it, which is the form most easily
  // taken for a drive.
  program_options o;
  o.args = {QVTINFO_BIN, "--csv", "S:01_x"};
  o.working_dir = dir_;
  const program_result r = run_program(o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, known_csv);
}

}  // namespace
