// The built mtconv with a station sheet (--sheet): the examples against
// the header kept in tests/golden/sheet/, with channel files and console
// byte for byte those of the same run without the sheet; and runs of
// files (-r), each data set with the station's row.
//
// tests/golden/sheet/vocabulary/ holds a sheet of the whole vocabulary,
// its response files (cal/: one JSON, one text table) and what the 13:00
// example becomes with it: the header and the response copies of Bx and
// Ex. Made again, after a change on purpose, with
//   cd tests/golden/sheet/vocabulary &&
//   mtconv --sheet stations.csv ../../../../examples/ OUT/ S01 1
// and OUT/S01_201905051300.{qvt,1.rsp,4.rsp} copied over the kept ones.
//
// The sheet, tests/golden/sheet/stations.csv (CR-LF, a UTF-8 cell), holds
// every kind of column: the serial, general columns, the survey program's
// (input, components), azimuths (one with more digits than the header
// keeps), channel lines, a channel not written with option 1 (Te), a
// quality channel (Fix), an unnamed empty column. After a change that
// alters the header on purpose it is made again with
//   mtconv --qc --sheet tests/golden/sheet/stations.csv examples/ OUT/ S01 1
// and OUT/S01_201905051300.qvt copied over the kept one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "driver/records/json.h"
#include "qvt/chan.h"
#include "qvt/iqvt.h"
#include "tests/support/run.h"
#include "tests/support/slurp.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path source = MTCONV_SOURCE_DIR;
const fs::path kept = source / "tests/golden/sheet";
const std::string sheet = (kept / "stations.csv").string();
const std::string examples = (source / "examples").string() + "/";

std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> n;
  for (const auto& e : fs::directory_iterator(dir))
    n.insert(e.path().filename().string());
  return n;
}

// The examples converted into out/ of `dir`, run from there: the runs
// compared print the same paths.
program_result convert(const std::vector<std::string>& options,
                       const temp_dir& dir) {
  fs::create_directory(dir.path() / "out");
  program_options o;
  o.args = {MTCONV_BIN};
  o.args.insert(o.args.end(), options.begin(), options.end());
  o.args.insert(o.args.end(), {examples, "out/", "S01", "1"});
  o.working_dir = dir.path();
  return run_program(o);
}

// Every file of the two folders the same, but the headers.
void same_channel_files(const fs::path& a, const fs::path& b) {
  ASSERT_EQ(names(a), names(b));
  for (const std::string& n : names(a)) {
    if (n.ends_with(".qvt")) continue;
    EXPECT_TRUE(slurp(a / n) == slurp(b / n)) << n << " differs";
  }
}

const std::string comment =
    "LEMI-424 no 1024\n"
    "survey: Carpathians 2019\n"
    "operator: O. Kovalenko\n"
    "notes: \xC3\x9CTF-8 {a}}, [x]";

// The station's row in the data set at `base`, read back by the library.
void carries_the_row(const std::string& base) {
  SCOPED_TRACE(base);
  iqvt d;
  ASSERT_TRUE(d.open(base)) << d.status;
  EXPECT_EQ(d.comment, comment);
  ASSERT_EQ(d.chans.size(), 9u);
  const auto& c = d.chans;
  EXPECT_EQ(c[0]->comment, "sensor: LEMI-120 no 12");
  EXPECT_EQ(c[3]->rotation, 12.5);
  EXPECT_EQ(c[3]->comment, "dipole_m: 100");
  EXPECT_EQ(c[4]->rotation, 102.257);  // six significant digits
  EXPECT_EQ(c[4]->comment, "dipole_m: 98");
  EXPECT_EQ(c[7]->comment, "note: GPS \"ok\"");
  for (const std::size_t k : {1, 2, 5, 6, 8}) {
    EXPECT_EQ(c[k]->rotation, 0) << k;
    EXPECT_EQ(c[k]->comment, "") << k;
  }
}

TEST(Sheet, TheExamplesWithTheSheetGiveTheKeptHeader) {
  const temp_dir a, b;
  const program_result with = convert({"--qc", "--sheet", sheet}, a);
  const program_result without = convert({"--qc"}, b);
  ASSERT_TRUE(with.started) << with.why;
  EXPECT_EQ(with.status, 0) << with.err;
  EXPECT_EQ(with.out, without.out);
  EXPECT_EQ(with.err, without.err);
  EXPECT_EQ(slurp(a.path() / "out/S01_201905051300.qvt"),
            slurp(kept / "S01_201905051300.qvt"));
  same_channel_files(a.path() / "out", b.path() / "out");
  for (const char* set : {"S01_201905051200", "S01_201905051400"})
    carries_the_row((a.path() / "out" / set).string());
}

TEST(Sheet, EveryRunCarriesTheRow) {
  // The examples are 50 and 45 minutes apart: a run of one file, then a
  // run of two.
  const temp_dir a, b;
  const std::vector<std::string> runs = {"--runs", "--max-gap", "48m", "--qc"};
  std::vector<std::string> with_sheet = runs;
  with_sheet.insert(with_sheet.end(), {"--sheet=" + sheet});
  const program_result with = convert(with_sheet, a);
  const program_result without = convert(runs, b);
  ASSERT_TRUE(with.started) << with.why;
  EXPECT_EQ(with.status, 0) << with.err;
  EXPECT_EQ(with.out, without.out);
  EXPECT_EQ(names(a.path() / "out").size(), 20u) << "two data sets";
  same_channel_files(a.path() / "out", b.path() / "out");
  for (const char* set : {"S01_201905051200", "S01_201905051300"})
    carries_the_row((a.path() / "out" / set).string());
}

const fs::path vocabulary = kept / "vocabulary";
const std::string full_sheet = (vocabulary / "stations.csv").string();

// The response copies' names of a data set of five channels: Bx's, Ex's
// and Ey's (Ey's table is Ex's).
const std::vector<std::pair<int, std::string>> copies = {
    {1, "S01_201905051300.1.rsp"}, {4, "S01_201905051300.4.rsp"}, {5, "S01_201905051300.4.rsp"}};

// The data set at `base` carries the kept response copies, each named by
// its channel's comment, the name alone.
void carries_the_responses(const std::string& base) {
  SCOPED_TRACE(base);
  iqvt d;
  ASSERT_TRUE(d.open(base)) << d.status;
  const std::string name = fs::path(base).filename().string();
  for (const auto& [k, kept_copy] : copies) {
    const std::string copy = name + "." + std::to_string(k) + ".rsp";
    const std::string& lines = d.chans[static_cast<std::size_t>(k - 1)]->comment;
    EXPECT_TRUE(lines.ends_with("\nresponse: " + copy)) << lines;
    EXPECT_EQ(slurp(base + "." + std::to_string(k) + ".rsp"), slurp(vocabulary / kept_copy));
  }
}

// Channel files written under the name aside, or the copies' names.
std::set<std::string> with_ending(const fs::path& dir, const std::string& ending) {
  std::set<std::string> n;
  for (const std::string& f : names(dir))
    if (f.ends_with(ending)) n.insert(f);
  return n;
}

}  // namespace

// The whole vocabulary of the sheet, one response file of each form, and
// a response for a channel not written (Te with option 1) that is not
// there and so must not be read.
TEST(Sheet, TheWholeVocabularyGivesTheKeptHeaderAndResponseCopies) {
  const temp_dir a, b;
  const std::string report = a / "report.json";
  const program_result with = convert({"--sheet", full_sheet, "--report", report}, a);
  const program_result without = convert({"--report", b / "report.json"}, b);
  ASSERT_TRUE(with.started) << with.why;
  EXPECT_EQ(with.status, 0) << with.err;
  EXPECT_EQ(with.out, without.out);
  EXPECT_EQ(with.err, without.err);
  const fs::path out = a.path() / "out";
  EXPECT_EQ(slurp(out / "S01_201905051300.qvt"), slurp(vocabulary / "S01_201905051300.qvt"));
  for (const char* set : {"S01_201905051200", "S01_201905051300", "S01_201905051400"})
    carries_the_responses((out / set).string());
  // Three copies a data set and nothing else beside the channel files.
  EXPECT_EQ(with_ending(out, ".rsp").size(), 9u);
  std::set<std::string> others = names(out);
  for (const std::string& f : with_ending(out, ".rsp")) others.erase(f);
  EXPECT_EQ(others, names(b.path() / "out"));
  for (const std::string& n : others) {
    if (n.ends_with(".qvt")) continue;
    EXPECT_TRUE(slurp(out / n) == slurp(b.path() / "out" / n)) << n;
  }

  // The report: the row's names as the sheet gives them, and each
  // response file read once, with its stamp.
  const std::optional<json> r = parse_json(slurp(report));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->at("sheet_row").at("Bx_response").text, "cal/lemi120_12.json");
  EXPECT_EQ(r->at("sheet_row").at("Te_response").text, "cal/not_there.txt");
  const std::vector<json>& read = r->at("responses").items;
  ASSERT_EQ(read.size(), 2u);
  const fs::path folder = fs::path(full_sheet).parent_path();
  for (std::size_t i = 0; i < 2; ++i) {
    const fs::path file = folder / (i == 0 ? "cal/lemi120_12.json" : "cal/electrode.txt");
    EXPECT_EQ(read[i].at("path").text, file.string());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(read[i].at("size").text, std::to_string(st.st_size));
    EXPECT_EQ(read[i].at("mtime_ns").text,
              std::to_string(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec));
  }
  EXPECT_EQ(parse_json(slurp(b / "report.json"))->at("responses").kind, json::null);
}

TEST(Sheet, EveryRunHasResponseCopiesOfItsOwn) {
  const temp_dir a;
  const program_result r = convert({"-r", "--max-gap=48m", "--sheet", full_sheet}, a);
  ASSERT_TRUE(r.started) << r.why;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(with_ending(a.path() / "out", ".qvt").size(), 2u);
  EXPECT_EQ(with_ending(a.path() / "out", ".rsp").size(), 6u);
  for (const char* set : {"S01_201905051200", "S01_201905051300"})
    carries_the_responses((a.path() / "out" / set).string());
}

// Converting again: the same sheet leaves every file as it was; a changed
// response file changes only the copies; a response gone from the sheet,
// or the sheet gone, takes the copies with it; and data sets replaced
// whole (the quality channels added) get theirs anew. Nothing is left
// aside.
TEST(Sheet, ConvertingAgainTakesTheResponseCopiesAlong) {
  const temp_dir a;
  const fs::path sheet_dir = a.path() / "sheet", out = a.path() / "out";
  fs::copy(vocabulary, sheet_dir, fs::copy_options::recursive);
  const std::string sheet_path = (sheet_dir / "stations.csv").string();
  const std::string bx = (out / "S01_201905051300.1.rsp").string();
  ASSERT_EQ(convert({"--sheet", sheet_path}, a).status, 0);
  const auto stamp = [](const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_nsec) + " " +
           std::to_string(st.st_mtim.tv_sec);
  };
  const auto stamps = [&] {
    std::map<std::string, std::string> m;
    for (const std::string& n : names(out)) m[n] = stamp(out / n);
    return m;
  };
  const auto before = stamps();
  ASSERT_EQ(convert({"--sheet", sheet_path}, a).status, 0);
  EXPECT_EQ(stamps(), before);

  const std::string header = slurp(out / "S01_201905051300.qvt");
  write_file(sheet_dir / "cal" / "electrode.txt", "1 2 3\n4 5 6\n");
  ASSERT_EQ(convert({"--sheet", sheet_path}, a).status, 0);
  EXPECT_EQ(slurp(out / "S01_201905051300.4.rsp"),
            "# frequency_hz amplitude phase_deg\n1 2 3\n4 5 6\n");
  EXPECT_EQ(slurp(out / "S01_201905051300.5.rsp"), slurp(out / "S01_201905051300.4.rsp"));
  EXPECT_EQ(slurp(out / "S01_201905051300.qvt"), header);
  EXPECT_EQ(stamp(bx), before.at("S01_201905051300.1.rsp"));
  EXPECT_EQ(stamp(out / "S01_201905051300.4"), before.at("S01_201905051300.4"));

  // Ex's response out of the sheet (its cell emptied), then the sheet.
  std::string text = slurp(sheet_path);
  text.replace(text.find("cal/electrode.txt,102.5"), 17, "");
  write_file(sheet_path, text);
  ASSERT_EQ(convert({"--sheet", sheet_path}, a).status, 0);
  EXPECT_EQ(with_ending(out, ".rsp").size(), 6u);
  EXPECT_FALSE(fs::exists(out / "S01_201905051300.4.rsp"));
  EXPECT_EQ(slurp(out / "S01_201905051300.qvt").find("4.rsp"), std::string::npos);
  ASSERT_EQ(convert({}, a).status, 0);
  EXPECT_EQ(with_ending(out, ".rsp").size(), 0u);

  write_file(sheet_path, slurp(vocabulary / "stations.csv"));
  ASSERT_EQ(convert({"--sheet", sheet_path}, a).status, 0);
  ASSERT_EQ(convert({"--qc", "--sheet", sheet_path}, a).status, 0);
  EXPECT_EQ(with_ending(out, ".rsp").size(), 9u);
  EXPECT_EQ(with_ending(out, ".partial").size(), 0u);
  iqvt d;
  ASSERT_TRUE(d.open((out / "S01_201905051300").string()));
  EXPECT_EQ(d.chans.size(), 9u);
  EXPECT_EQ(d.chans[3]->comment.substr(d.chans[3]->comment.rfind('\n') + 1),
            "response: S01_201905051300.4.rsp");
  EXPECT_EQ(slurp(out / "S01_201905051300.4.rsp"),
            "# frequency_hz amplitude phase_deg\n1 2 3\n4 5 6\n");
}

// Response files that cannot be used: the sheet's error naming the file
// and its line, before any input is read; nothing is written, not even
// the report.
TEST(Sheet, ABadResponseFileIsAWrongCommandLine) {
  const temp_dir a;
  fs::create_directories(a.path() / "cal");
  const std::string sheet_path = a / "stations.csv";
  write_file(sheet_path, "station,serial,Ex_response\nS01,1024,cal/ex\n");
  const std::string ex = (a.path() / "cal" / "ex").string();
  const struct {
    std::optional<std::string> text;  // none: no file
    std::string why;
  } cases[] = {
      {std::nullopt, ": cannot be read"},
      {"", ": no rows of frequency, amplitude and phase"},
      {"# f a p\n1e-3 1 0\n0.01 one 0\n",
       ", line 3: not three numbers (frequency in Hz, amplitude, phase in degrees)"},
      {"0.1 1 0\n0.01 1 0\n", ", line 2: the frequency is not above the one before (they must increase)"},
      {"0.1 NaN 0\n", ", line 1: a number that is not finite"},
      {"{\"Calibration\": {\"Freq\": [0.1, 1],\n \"Re\": [1, 1],\n \"Im\": [0]}}",
       ", line 3: Im has not as many numbers as Freq"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove(ex);
    if (c.text) write_file(ex, *c.text);
    const program_result r = convert({"--report", a / "report.json", "--sheet", sheet_path}, a);
    ASSERT_TRUE(r.started) << r.why;
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Station sheet " + sheet_path + ", line 2, column 3 (Ex_response): response file " +
                         ex + c.why + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(fs::is_empty(a.path() / "out"));
    EXPECT_FALSE(fs::exists(a.path() / "report.json"));
  }
}
