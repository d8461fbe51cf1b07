// What every fault test shares: a fresh input and output directory, the
// logger's record lines, the texts mtconv prints for a file, and a look
// at the data set a run left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>

#include "child.h"
#include "qvt/iqvt.h"
#include "tests/support/lemi_record.h"
#include "tests/support/slurp.h"
#include "tests/support/temp_dir.h"

namespace faults {

namespace fs = std::filesystem;

// A logger line at 12:00:00 + s seconds on 5 May 2019 (s below 43,200).
inline std::string record(int s) { return lemi_record(lemi_time(s)); }

// Records for seconds 0 .. n - 1, each line ended by `eol`.
inline std::string records(int n, const std::string& eol = "\n") {
  std::string text;
  for (int s = 0; s < n; ++s) text += record(s) + eol;
  return text;
}

// Form 3 text of 12:00:00 + s seconds on 5 May 2019.
inline std::string clock_text(int s) {
  char t[64];
  std::snprintf(t, sizeof t, "05.05.2019 %02d:%02d:%02d.000", 12 + s / 3600,
                s / 60 % 60, s % 60);
  return t;
}

// The data set as the QVT reader sees it.
struct read_back {
  bool opened = false;
  int status = 0, length = 0;
  std::size_t channels = 0;
};

inline read_back open_set(const fs::path& header) {
  iqvt h;
  read_back r;
  r.opened = h.open(header.string());
  r.status = h.status;
  r.length = h.length;
  r.channels = h.chans.size();
  return r;
}

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "in");
    fs::create_directories(root_ / "out");
  }

  std::string in() const { return (root_ / "in").string() + "/"; }
  std::string out() const { return (root_ / "out").string() + "/"; }

  // mtconv in/ out/ S01 cmp, under the given conditions.
  child_result run(child_options o, const std::string& out_dir,
                   const std::string& cmp = "0") const {
    o.args = {MTCONV_BIN, in(), out_dir, "S01", cmp};
    return run_child(o);
  }
  child_result run(const child_options& o = {}) const { return run(o, out()); }

  // Standard output of a file up to "Reading done!".
  std::string reading(const std::string& name) const {
    return "0% ..........\nReading: " + in() + name +
           "\n20% ..........\nReading done!\n";
  }
  // Standard output of the output pass up to "Output:", and its end.
  static std::string output(int n, const std::string& base) {
    return "Sampling: 1s\nNumber of samples: " + std::to_string(n) +
           "\nOutput: " + base + "\n";
  }
  static std::string range(int first, int last) {
    return "--- Start time : " + clock_text(first) +
           "\n--- End time: " + clock_text(last) + "\n";
  }

  temp_dir dir_;
  const fs::path& root_ = dir_.path();
};

}  // namespace faults
