// Runs the built mtconv: the command line, the listing and the input pass,
// with standard output, standard error and the exit status compared whole.
//
// What a file prints after "Reading done!" belongs to the output pass; the
// expectations get it from output_pass() below, so that they follow that
// pass in one place.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/lemi_record.h"
#include "tests/support/run.h"
#include "tests/support/slurp.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct outcome {
  std::string out, err;
  int status = -1;
  bool operator==(const outcome&) const = default;
};

void PrintTo(const outcome& o, std::ostream* os) {
  *os << "{status " << o.status << ",\n stdout \"" << o.out
      << "\",\n stderr \"" << o.err << "\"}";
}

const std::string banner =
    "mtconv, V1.0.0\n"
    "Last modification: 2019-05-05\n\n"
    "Usage: mtconv /home/survey/LEMI/ /home/survey/qvt/ stn cmp\n"
    "  /home/survey/LEMI/ - input LEMI-424 directory\n"
    "  /home/survey/qvt/ - output QVT directory\n"
    "  stn - station name\n"
    "  cmp - components\n"
    "        0 - Bx, BY, Bz\n"
    "        1 - Bx, BY, Bz, Ex, Ey\n"
    "        2 - Bx, BY, Bz, Ex, Ey, Ex2, Ey2\n"
    "        3 - Bx, BY, Bz, Ex, Ey, Ex2, Ey2, Te,Tf\n";

const std::string components_message = "Select components : 0<cmp<4! \n";

std::string reading(const std::string& path) {
  return "0% ..........\nReading: " + path + "\n";
}
const std::string reading_done = "20% ..........\nReading done!\n";

// What the output pass prints for a file that it converts: records one a
// second from `start` to `end` (form 3 texts), n grid seconds, data set
// `base`.
outcome output_pass(const std::string& start, const std::string& end, int n,
                    const std::string& base) {
  return {"Sampling: 1s\nNumber of samples: " + std::to_string(n) +
              "\nOutput: " + base + "\nDone!\n",
          "--- Start time : " + start + "\n--- End time: " + end + "\n", 0};
}

// Messages of the files converted in one run, in order.
outcome converted(const std::vector<std::pair<std::string, outcome>>& files) {
  outcome all{"", "", 0};
  for (const auto& [path, pass] : files) {
    all.out += reading(path) + reading_done + pass.out;
    all.err += pass.err;
  }
  return all;
}

class InputPassRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "in");
    fs::create_directories(root_ / "out");
  }

  outcome run(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {MTCONV_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    const program_result r = run_program(argv);
    return {r.out, r.err, r.status};
  }
  // The usual run: input, output, station S01, components cmp.
  outcome run(const std::string& cmp = "0") const {
    return run({in(), out(), "S01", cmp});
  }

  std::string in() const { return (root_ / "in").string() + "/"; }
  std::string out() const { return (root_ / "out").string() + "/"; }
  void write(const std::string& name, const std::string& text) const {
    write_file(root_ / "in" / name, text);
  }
  // A file of n records, one a second from 12:00:00, lines ended by eol.
  void write_records(const std::string& name, int n,
                     const std::string& eol = "\n") const {
    std::string text;
    for (int i = 0; i < n; ++i) text += lemi_record(lemi_time(i)) + eol;
    write(name, text);
  }

  temp_dir dir_;
  const fs::path& root_ = dir_.path();
};

TEST_F(InputPassRun, WrongArgumentCountPrintsTheUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {in(), out(), "S01"}, {in(), out(), "S01", "0", "extra"}};
  for (const auto& args : cases)
    EXPECT_EQ(run(args), (outcome{"", banner, 2})) << args.size() << " arguments";
}

TEST_F(InputPassRun, ComponentsMustBeAWholeNumberFrom0To3) {
  write_records("201905051200.TXT", 3);
  // Refused before the directories are looked at.
  for (const char* cmp : {"4", "-1", "99", "abc", "2x", "", " ", "1.5", "0x1",
                          "3 3", "--1", "99999999999999999999", "-99999999999"})
    EXPECT_EQ(run({in() + "missing", out(), "S01", cmp}),
              (outcome{"", components_message, 2}))
        << '"' << cmp << '"';
  // Taken: the run goes on to the directory.
  for (const char* cmp : {"0", "3", " 3", "+2", "-0", "\t1\n", "2 ", "0003"})
    EXPECT_EQ(run({in() + "missing", out(), "S01", cmp}),
              (outcome{"", "LEMI-424 directory open error : " + in() + "missing/\n", 1}))
        << '"' << cmp << '"';
}

TEST_F(InputPassRun, DirectoryThatCannotBeListedIsAnError) {
  write("201905051200.TXT", lemi_record("2019 05 05 12 00 00"));
  const std::string file = in() + "201905051200.TXT";
  struct {
    std::string arg, shown;
  } const cases[] = {
      {in() + "missing", in() + "missing/"},
      {in() + "missing/", in() + "missing/"},
      {file, file + "/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run({c.arg, out(), "S01", "0"}),
              (outcome{"", "LEMI-424 directory open error : " + c.shown + "\n", 1}))
        << c.arg;
}

TEST_F(InputPassRun, DirectoryWithoutLemiFilesSaysSo) {
  for (const char* name : {"notes.TXT", "1905051200.TXT", "201905051200.Txt",
                           "201905051200.TXT.bak"})
    write(name, lemi_record("2019 05 05 12 00 00") + "\n");
  fs::create_directory(root_ / "in" / "201905051300.TXT");
  fs::create_symlink(root_ / "gone", root_ / "in" / "201905051400.TXT");
  const outcome want{"", "No LEMI-424 txt files in " + in() + "\n", 0};
  EXPECT_EQ(run(), want);
  // The same directory text with or without its final slash.
  EXPECT_EQ(run({(root_ / "in").string(), out(), "S01", "0"}), want);
}

TEST_F(InputPassRun, FileThatCannotBeOpenedStopsTheRun) {
  // Sorts first, so the good file after it must not be read.
  const fs::path locked = root_ / "in" / "000000000000.TXT";
  if (::geteuid() != 0) {
    write("000000000000.TXT", lemi_record("2019 05 05 12 00 00") + "\n");
    fs::permissions(locked, fs::perms::none);
  } else {
    // Permissions do not bind root; a write-only kernel attribute does.
    fs::path target;
    for (const char* p : {"/sys/bus/pci/rescan", "/sys/bus/platform/uevent",
                          "/sys/kernel/mm/ksm/run"}) {
      std::error_code ec;
      if (fs::is_regular_file(p, ec) && !std::ifstream(p)) {
        target = p;
        break;
      }
    }
    if (target.empty()) GTEST_SKIP() << "no file here that root cannot read";
    fs::create_symlink(target, locked);
  }
  write_records("201905051200.TXT", 3);
  EXPECT_EQ(run(), (outcome{reading(locked.string()),
                            "\n  Error opening LEMI-424 txt file \n", 1}));
}

TEST_F(InputPassRun, ConvertsTheFilesInByteOrderOfTheirNames) {
  // Written in another order than they are converted; the directory and
  // the odd names are not converted at all.
  write_records("b01905051200.txt", 4);
  write_records("B01905051200.TXT", 3);
  write_records("201905051200_TXT", 2);
  fs::create_directory(root_ / "in" / "101905051200.TXT");
  write("notes.TXT", "");
  EXPECT_EQ(run(),
            converted({
                {in() + "201905051200_TXT",
                 output_pass("05.05.2019 12:00:00.000", "05.05.2019 12:00:01.000",
                             2, out() + "S01_201905051200")},
                {in() + "B01905051200.TXT",
                 output_pass("05.05.2019 12:00:00.000", "05.05.2019 12:00:02.000",
                             3, out() + "S01_B01905051200")},
                {in() + "b01905051200.txt",
                 output_pass("05.05.2019 12:00:00.000", "05.05.2019 12:00:03.000",
                             4, out() + "S01_b01905051200")},
            }));
}

TEST_F(InputPassRun, LineEndsDoNotMatter) {
  write_records("201905051200.TXT", 120, "\r\n");
  // Junk and a heading between the records, no final line feed.
  write("201905051300.TXT", "LEMI-424 heading line\n" +
                                lemi_record("2019 05 05 12 00 00") + "\n\n" +
                                std::string("\0\xff\x01 junk \0\n", 11) +
                                lemi_record("2019 05 05 12 00 01") + " 25th\n" +
                                lemi_record("2019 05 05 12 00 02"));
  EXPECT_EQ(run(),
            converted({
                {in() + "201905051200.TXT",
                 output_pass("05.05.2019 12:00:00.000", "05.05.2019 12:01:59.000",
                             120, out() + "S01_201905051200")},
                {in() + "201905051300.TXT",
                 output_pass("05.05.2019 12:00:00.000", "05.05.2019 12:00:02.000",
                             3, out() + "S01_201905051300")},
            }));
}

TEST_F(InputPassRun, ConvertsTheExamples) {
  const std::string ex = std::string(MTCONV_EXAMPLES) + "/";
  EXPECT_EQ(run({MTCONV_EXAMPLES, out(), "S01", "3"}),
            converted({
                {ex + "201905051200.TXT",
                 output_pass("05.05.2019 12:00:00.000", "05.05.2019 12:09:59.000",
                             600, out() + "S01_201905051200")},
                {ex + "201905051300.TXT",  // 30 s missing: 900 seconds
                 output_pass("05.05.2019 13:00:00.000", "05.05.2019 13:14:59.000",
                             900, out() + "S01_201905051300")},
                {ex + "201905051400.TXT",  // CR-LF
                 output_pass("05.05.2019 14:00:00.000", "05.05.2019 14:09:59.000",
                             600, out() + "S01_201905051400")},
            }));
}

}  // namespace
