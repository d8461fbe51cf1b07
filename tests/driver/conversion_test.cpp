// The conversion as a library call: a request of values converts as the
// command line that says the same, and is refused as that command line
// would be.
#include "driver/program/conversion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/formats/table.h"
#include "driver/program/run.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct printed {
  int status;
  std::string out, err;
  bool operator==(const printed&) const = default;
};

void PrintTo(const printed& p, std::ostream* os) {
  *os << "{" << p.status << ", \"" << p.out << "\", \"" << p.err << "\"}";
}

printed run_with(std::vector<std::string> a) {
  a.insert(a.begin(), "mtconv");
  std::ostringstream out, err;
  std::string converting;
  const int status = run(a, out, err, product_formats(), converting);
  return {status, out.str(), err.str()};
}

printed convert_with(const conversion_request& r, conversion_result& result) {
  std::ostringstream out, err;
  std::string converting;
  result = convert_folder(r, out, err, product_formats(), converting);
  return {result.status, out.str(), err.str()};
}

// Every file below `dir` with its bytes.
std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> t;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) t[fs::relative(e.path(), dir).string()] = slurp(e.path());
  return t;
}

class Conversion : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(out_);
    write_file(sheet_, "station,serial,Ex_azimuth\nS01,1024,12.5\n");
  }
  // A request of the examples into out_ with the sheet and a report; the
  // caller sets the values its options' text stands for.
  conversion_request request(std::vector<std::string> option_text) const {
    conversion_request r;
    r.input = MTCONV_EXAMPLES;  // no separator at its end
    r.output = out_.string() + "/";
    r.station = "S01";
    r.components = 1;
    r.option_text = std::move(option_text);
    r.options.sheet.path = sheet_.string();
    r.options.report = report_.string();
    return r;
  }
  // The command line that says what `r` says, its options `options`.
  std::vector<std::string> args(const conversion_request& r,
                                std::vector<std::string> options) const {
    options.insert(options.end(), {"--report", report_.string(), r.input,
                                   r.output, r.station, "1"});
    return options;
  }

  temp_dir dir_;
  const fs::path out_ = dir_.path() / "out";
  const fs::path sheet_ = dir_.path() / "sheet.csv";
  const fs::path report_ = dir_.path() / "report.json";
};

// A request built of values, not parsed, converts as the command line of
// its options' text: the console, the exit status, the data sets and the
// report; and the record returned is the one the report was written from.
TEST_F(Conversion, ARequestConvertsAsItsCommandLine) {
  const struct {
    std::vector<std::string> options;
    void (*set)(conversion_options&);
  } cases[] = {
      {{"-r", "--max-gap", "2h", "--threads", "2", "--sheet", sheet_.string()},
       [](conversion_options& o) {
         o.runs = true;
         o.max_gap.usec = 2 * 3600 * sampling_usec;
         o.threads = 2;
       }},
      {{"-k", "--repair", "--qc", "-q", "--sheet=" + sheet_.string()},
       [](conversion_options& o) { o.keep_going = o.repair = o.quality = o.quiet = true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    conversion_request r = request(c.options);
    c.set(r.options);
    const printed by_line = run_with(args(r, c.options));
    ASSERT_EQ(by_line.status, 0) << testing::PrintToString(by_line);
    const std::map<std::string, std::string> written = tree(dir_.path());
    fs::remove_all(out_);
    fs::remove(report_);
    fs::create_directories(out_);

    conversion_result result;
    EXPECT_EQ(convert_with(r, result), by_line);
    EXPECT_EQ(tree(dir_.path()), written);
    EXPECT_TRUE(result.reported);
    EXPECT_EQ(report_json(result.about, result.record), slurp(report_));
    fs::remove_all(out_);
    fs::remove(report_);
    fs::create_directories(out_);
  }
}

TEST_F(Conversion, TheRecordTellsTheRunsDataSetAndFiles) {
  conversion_request r = request({});
  r.options.runs = true;
  r.options.max_gap.usec = 2 * 3600 * sampling_usec;
  r.options.report.clear();
  conversion_result result;
  const printed p = convert_with(r, result);
  ASSERT_EQ(p.status, 0) << testing::PrintToString(p);
  EXPECT_FALSE(result.reported);
  EXPECT_FALSE(fs::exists(report_));
  ASSERT_EQ(result.record.sets.size(), 1u);
  const set_record& set = result.record.sets[0];
  EXPECT_EQ(set.base, r.output + "S01_201905051200");
  EXPECT_EQ(set.files, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(set.missing.size(), 5u);  // components 1: five channels
  ASSERT_EQ(result.about.inputs.size(), 3u);
  EXPECT_EQ(result.about.inputs[0].path,
            std::string(MTCONV_EXAMPLES) + "/201905051200.TXT");
  EXPECT_EQ(result.about.input, MTCONV_EXAMPLES);
  for (const file_record& f : result.record.files) {
    EXPECT_EQ(f.state, file_record::converted) << f.path;
    EXPECT_EQ(f.data_set, 0) << f.path;
  }
}

// Values a command line cannot hold are refused as the command line that
// comes nearest: nothing is read, made or reported.
TEST_F(Conversion, RefusedAsItsCommandLine) {
  const struct {
    void (*set)(conversion_request&);
    std::vector<std::string> line;
  } cases[] = {
      {[](conversion_request& r) { r.station.clear(); }, {"in", "out", "", "1"}},
      {[](conversion_request& r) { r.station = "a/b"; }, {"in", "out", "a/b", "1"}},
      {[](conversion_request& r) { r.station = " S01"; }, {"in", "out", " S01", "1"}},
      {[](conversion_request& r) { r.input.clear(); }, {"", "out", "S01", "1"}},
      {[](conversion_request& r) { r.output.clear(); }, {"in", "", "S01", "1"}},
      {[](conversion_request& r) { r.components = 4; }, {"in", "out", "S01", "4"}},
      {[](conversion_request& r) { r.components = -1; }, {"in", "out", "S01", "-1"}},
      {[](conversion_request& r) { r.options.threads = 257; },
       {"--threads", "257", "in", "out", "S01", "1"}},
      {[](conversion_request& r) { r.options.report = "-"; },
       {"--report", "-", "in", "out", "S01", "1"}},
      // mtsurvey's requests too: the report never takes an input's place.
      {[](conversion_request& r) {
         r.options.report = std::string(MTCONV_EXAMPLES) + "/201905051200.TXT";
       },
       {"--report", std::string(MTCONV_EXAMPLES) + "/201905051200.TXT",
        MTCONV_EXAMPLES, "out", "S01", "1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.line));
    conversion_request r = request({});
    c.set(r);
    const printed by_line = run_with(c.line);
    ASSERT_EQ(by_line.status, 2);
    conversion_result result;
    EXPECT_EQ(convert_with(r, result), by_line);
    EXPECT_FALSE(result.reported);
    EXPECT_TRUE(result.record.files.empty());
    EXPECT_TRUE(fs::is_empty(out_));
    EXPECT_FALSE(fs::exists(report_));
  }
}

}  // namespace
