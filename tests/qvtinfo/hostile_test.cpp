// Hostile data sets: headers and data files that a careless reader would
// wrap, overflow, block on, run out of memory over or draw as garbage.
// One table, each row a data set written by write_raw, a mode, and what
// the program must answer; every run has a timeout far below the CI's,
// so a blocking read fails its row instead of hanging the suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "helpers.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

#ifdef MTCONV_TEST_RUN_POSIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace qvtinfo_test;
namespace fs = std::filesystem;

// One channel section of a raw header.
struct raw_channel {
  std::string entries;   // e.g. " offset{0} length{60}"; code f4 unless given
  std::vector<float> samples;  // written as f4 to NAME.k
};

// Writes NAME.qvt with the given sampling and channel sections, and each
// channel's samples to NAME.k (k counting from 1), as the library would
// lay them out; no library check stands in the way of what a row needs.
void write_raw(const std::string& base, const std::string& sampling,
               const std::vector<raw_channel>& chans,
               const std::string& file_of_all = "") {
  const std::string name = fs::path(base).filename().string();
  std::string h = "#qvtTXT0\n[info]\n date{05.05.2019 12:00:00.000000}\n";
  h += " sampling{" + sampling + "}\n file{" + name + "}\n";
  for (std::size_t k = 0; k < chans.size(); ++k) {
    const std::string file =
        file_of_all.empty() ? name + "." + std::to_string(k + 1) : file_of_all;
    h += "[channel]\n channel{" + std::to_string(k + 1) + "} name{C" +
         std::to_string(k + 1) + "} unit{nT} file{" + file + "}";
    h += chans[k].entries;
    if (chans[k].entries.find("code{") == std::string::npos) h += " code{f4}";
    h += '\n';
    if (file_of_all.empty() || k == 0) {
      std::string bytes(chans[k].samples.size() * 4, '\0');
      for (std::size_t i = 0; i < chans[k].samples.size(); ++i)
        std::memcpy(&bytes[i * 4], &chans[k].samples[i], 4);  // little-endian hosts
      write_file(fs::path(base).parent_path() / file, bytes);
    }
  }
  h += "[]\n";
  write_file(base + ".qvt", h);
}

std::vector<float> ramp(int n) {
  std::vector<float> v;
  for (int i = 0; i < n; ++i) v.push_back(static_cast<float>(i));
  return v;
}

std::vector<float> with(std::vector<float> v, std::size_t at, float x) {
  v[at] = x;
  return v;
}

constexpr float inf = __builtin_huge_valf();

// Sixteen channels of one sample each, at the last indices a channel may
// hold, sharing one file of one sample.
std::vector<raw_channel> far_apart() {
  std::vector<raw_channel> chans;
  for (int k = 0; k < 16; ++k)
    chans.push_back({" offset{" + std::to_string(2147483646 - k) + "} length{1}", {1}});
  return chans;
}

struct hostile {
  const char* what;
  std::function<void(const std::string& base)> make;
  std::vector<std::string> mode;  // options before the data set; {} summary
  int status;
  std::string err;                // whole text; BASE stands for the base path
  std::vector<std::string> out_has;  // in the output or, for a plot, the SVG
  bool to_full = false;              // standard output is /dev/full
};

// The message with BASE and PLOT put for the row's paths.
std::string expand(std::string s, const std::string& base,
                   const std::string& plot) {
  for (const auto& [mark, path] : {std::pair{"BASE", base}, {"PLOT", plot}})
    for (std::size_t p = 0; (p = s.find(mark, p)) != std::string::npos;
         p += path.size())
      s.replace(p, 4, path);
  return s;
}

TEST(Hostile, DataSetsTheProgramMustWithstand) {
#ifndef MTCONV_TEST_RUN_POSIX
  GTEST_SKIP() << "needs POSIX FIFOs and run_program";
#else
  const std::string dates =
      "its sample times leave the range of dates, 0000-03-01T00:00:00Z to "
      "292277-03-10T04:00:54Z\n";
  const auto make_fifo = [](const std::string& path) {
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  };
  const std::vector<std::string> summary{}, csv{"--csv"},
      plot{"--plot", "PLOT"};

  const std::vector<hostile> rows = {
      {"block starts beyond the int range",
       [](const std::string& b) {
         write_raw(b, "1s", {{" offset{2147483600} length{60}", ramp(60)}});
       },
       summary, 1,
       "qvtinfo: cannot read data set BASE.qvt: channel 1 holds samples up to "
       "index 2147483659, beyond the last index the QVT library can read, "
       "2147483647\n", {}},
      {"a sampling interval of 292 thousand years",
       [](const std::string& b) {
         write_raw(b, "106751991d", {{" offset{0} length{60}", ramp(60)}});
       },
       summary, 1, "qvtinfo: cannot read data set BASE.qvt: " + dates, {}},
      {"the same, as CSV", [](const std::string& b) {
         write_raw(b, "106751991d", {{" offset{0} length{60}", ramp(60)}});
       },
       csv, 1, "qvtinfo: cannot read data set BASE.qvt: " + dates, {}},
      {"the same, as a plot", [](const std::string& b) {
         write_raw(b, "106751991d", {{" offset{0} length{60}", ramp(60)}});
       },
       plot, 1, "qvtinfo: cannot read data set BASE.qvt: " + dates, {}},
      {"a large offset of days", [](const std::string& b) {
         write_raw(b, "1d", {{" offset{2000000000} length{60}", ramp(60)}});
       },
       summary, 1, "qvtinfo: cannot read data set BASE.qvt: " + dates, {}},
      {"a FIFO as the header",
       [&](const std::string& b) { make_fifo(b + ".qvt"); }, summary, 1,
       "qvtinfo: cannot open data set BASE.qvt: not a regular file\n", {}},
      {"a FIFO as the header, CSV",
       [&](const std::string& b) { make_fifo(b + ".qvt"); }, csv, 1,
       "qvtinfo: cannot open data set BASE.qvt: not a regular file\n", {}},
      {"a FIFO as the header, plot",
       [&](const std::string& b) { make_fifo(b + ".qvt"); }, plot, 1,
       "qvtinfo: cannot open data set BASE.qvt: not a regular file\n", {}},
      {"a FIFO as a channel file",
       [&](const std::string& b) {
         write_raw(b, "1s", {{" length{60}", ramp(60)}});
         make_fifo(b + ".1");
       },
       summary, 1,
       "qvtinfo: cannot read channel 1 of BASE.qvt from BASE.1: not a regular "
       "file\n", {}},
      {"a FIFO as a channel file, CSV",
       [&](const std::string& b) {
         write_raw(b, "1s", {{" length{60}", ramp(60)}});
         make_fifo(b + ".1");
       },
       csv, 1,
       "qvtinfo: cannot read channel 1 of BASE.qvt from BASE.1: not a regular "
       "file\n", {}},
      {"a FIFO behind a link as a channel file, plot",
       [&](const std::string& b) {
         write_raw(b, "1s", {{" length{60}", ramp(60)}});
         make_fifo(b + ".fifo");
         fs::remove(b + ".1");
         fs::create_symlink(b + ".fifo", b + ".1");
       },
       plot, 1,
       "qvtinfo: cannot read channel 1 of BASE.qvt from BASE.1: not a regular "
       "file\n", {}},
      {"40,000 channel sections of 60 samples",
       [](const std::string& b) {
         write_raw(b, "1s",
                   std::vector<raw_channel>(40000, {" length{60}", ramp(60)}),
                   "shared.1");
       },
       summary, 0, "", {"  40000  C40000  nT    f4         60        0"}},
      {"40,000 channels, plot", [](const std::string& b) {
         write_raw(b, "1s",
                   std::vector<raw_channel>(40000, {" length{60}", ramp(60)}),
                   "shared.1");
       },
       plot, 1,
       "qvtinfo: cannot plot BASE.qvt: 40000 channels, more than the 100 "
       "panels a plot holds\n", {}},
      // A small header over the whole index range: the reports walk the
      // samples held, not the range (sixteen channels of it took minutes).
      {"16 channels of one sample at the end of the index range",
       [](const std::string& b) { write_raw(b, "1s", far_apart(), "shared.1"); },
       summary, 0, "",
       {"     16  C16   nT    f4          1        0     0%        1        1     1\n",
        "gaps: 1 run of samples missing on every channel, 2147483631 samples "
        "(>99.99%)\n"}},
      {"the same, plot",
       [](const std::string& b) { write_raw(b, "1s", far_apart(), "shared.1"); },
       plot, 0, "", {"2147483647 samples", "<rect class=\"gap\""}},
      {"a season of two data sets 68 years apart, plot",
       [](const std::string& b) {
         write_raw(b, "1s", std::vector<raw_channel>(16, {" length{1}", {1}}),
                   "shared.1");
         write_raw(fs::path(b).parent_path() / "LATER", "1s",
                   std::vector<raw_channel>(16, {" offset{2147483000} length{1}", {2}}),
                   "shared.1");
       },
       {"--plot", "PLOT", "LATER"}, 0, "", {"2147483001 samples"}},
      {"one -inf sample", [](const std::string& b) {
         write_raw(b, "1s", {{" length{60}", with(ramp(60), 7, -inf)}});
       },
       summary, 0, "",
       {"channel  name  unit  code  samples  missing  share  infinite  "
        "minimum  maximum       mean\n"
        "      1  C1    nT    f4         60        0     0%         1        "
        "0       59  29.881355\n"
        "minimum, maximum and mean are over the finite samples\n"}},
      {"one -inf sample, plot", [](const std::string& b) {
         write_raw(b, "1s", {{" length{60}", with(ramp(60), 7, -inf)}});
       },
       plot, 0, "",
       // Drawn as two pieces around it; marked at the bottom edge.
       {"<path class=\"ln\" d=\"M", "<path class=\"inf\" d=\"M220.5 154v-6\"/>",
        "(infinite samples marked at the edges)"}},
      {"+inf samples, CSV", [](const std::string& b) {
         write_raw(b, "1s", {{" length{3}", {1, inf, -inf}}});
       },
       csv, 0, "", {",1\n", ",inf\n", ",-inf\n"}},
      // Every sample infinite (a code of 0 would give 0 times infinity,
      // which decodes as missing).
      {"a scale that overflows every sample", [](const std::string& b) {
         write_raw(b, "1s",
                   {{" length{3} scale{1e300} sensitivity{1e300}", {1, -2, 3}}});
       },
       summary, 0, "",
       {"      1  C1    nT    f4          3        0     0%         3        "
        "-        -     -\n"}},
      {"a scale that overflows every sample, plot", [](const std::string& b) {
         write_raw(b, "1s",
                   {{" length{3} scale{1e300} sensitivity{1e300}", {1, -2, 3}}});
       },
       plot, 0, "", {">no finite samples</text>", "<path class=\"inf\" d=\"M"}},
      {"a scale beyond a single, plot", [](const std::string& b) {
         write_raw(b, "1s",
                   {{" length{3} scale{1e300} sensitivity{1e8}", {1, -2, 1}}});
       },
       plot, 0, "", {"<path class=\"ln\" d=\"M", "1e+308"}},
      // A flat channel at the largest double: padding its one value must
      // not reach infinity, whose share of the range is not a number.
      {"samples at the largest double, plot", [](const std::string& b) {
         write_raw(b, "1s", {{" length{60} base{-1.79769e308}", ramp(60)}});
       },
       plot, 0, "", {"<path class=\"ln\" d=\"M", ">-1.79e+308<"}},
      // A flat channel of denormal values: a pad of 1% rounds to nothing.
      {"denormal samples, plot", [](const std::string& b) {
         write_raw(b, "1s",
                   {{" length{3} scale{1e-300} sensitivity{1e-23}", {1, 1, 1}}});
       },
       plot, 0, "", {"<path class=\"ln\" d=\"M"}},
      // Blanks before the end line carry it past the first 64 MiB, the
      // most either reader takes of a header.
      {"the end line past the header limit",
       [](const std::string& b) {
         write_raw(b, "1s", {{" length{3}", ramp(3)}});
         std::string h = slurp(b + ".qvt");
         h.insert(h.size() - 3, std::string(std::size_t{64} << 20, ' '));
         write_file(b + ".qvt", h);
       },
       summary, 1,
       "qvtinfo: cannot open data set BASE.qvt: no end line in the first 64 MiB "
       "(67108864 bytes) of the header; a longer header is not read (status 26)\n",
       {}},
      {"the summary into a full disk",
       [](const std::string& b) {
         write_raw(b, "1s", {{" length{3}", ramp(3)}});
       },
       summary, 1,
       "qvtinfo: cannot write the summary to standard output: No space left "
       "on device\n",
       {}, true},
      {"the CSV into a full disk",
       [](const std::string& b) {
         write_raw(b, "1s", {{" length{3}", ramp(3)}});
       },
       csv, 1,
       "qvtinfo: cannot write the CSV text to standard output: No space left "
       "on device\n",
       {}, true},
      {"the plot onto a channel file by another name",
       [](const std::string& b) {
         write_raw(b, "1s", {{" length{3}", ramp(3)}});
         fs::create_hard_link(b + ".1", fs::path(b).parent_path() / "PLOT");
       },
       plot, 1,
       "qvtinfo: will not write the plot to PLOT: it is the data file of "
       "channel 1 of BASE.qvt\n", {}},
      {"the plot onto the header through a link",
       [](const std::string& b) {
         write_raw(b, "1s", {{" length{3}", ramp(3)}});
         fs::create_symlink(b + ".qvt", fs::path(b).parent_path() / "PLOT");
       },
       plot, 1,
       "qvtinfo: will not write the plot to PLOT: it is the header of "
       "BASE.qvt\n", {}},
  };

  for (const hostile& h : rows) {
    SCOPED_TRACE(h.what);
    temp_dir dir;
    const std::string base = dir / "H";
    h.make(base);
    if (::testing::Test::HasFatalFailure()) return;
    program_options o;
    o.args = {QVTINFO_BIN};
    for (const std::string& m : h.mode)
      o.args.push_back(m == "PLOT" || m == "LATER" ? dir / m : m);
    o.args.push_back(base);
    o.timeout = std::chrono::seconds(10);
    if (h.to_full)
      o.in_child = []() -> const char* {
        const int fd = ::open("/dev/full", O_WRONLY);
        if (fd < 0 || ::dup2(fd, 1) < 0) return "/dev/full";
        ::close(fd);
        return nullptr;
      };
    const program_result r = run_program(o);
    ASSERT_TRUE(r.started) << r.why;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, h.status);
    EXPECT_EQ(r.err, expand(h.err, base, dir / "PLOT"));
    // Memory stays bounded whatever the header says.
    EXPECT_LT(r.max_rss_kb, 1024u * 1024u);
    const bool plotting = !h.mode.empty() && h.mode[0] == "--plot";
    const std::string shown =
        plotting && h.status == 0 ? slurp(dir.path() / "PLOT") : r.out;
    for (const std::string& part : h.out_has)
      EXPECT_NE(shown.find(part), std::string::npos) << part << "\n" << shown;
    if (plotting && h.status == 0) {
      std::string error;
      parse_xml(shown, error);
      EXPECT_EQ(error, "");
      // No coordinate that is not a number.
      for (const char* bad : {"nan", "inf ", "infV", "infL", "inf\"/>"})
        EXPECT_EQ(shown.find(bad), std::string::npos) << bad;
    }
  }
#endif
}


// True when the whole text is a finite number.
bool finite_number(const std::string& t) {
  char* e = nullptr;
  const double v = std::strtod(t.c_str(), &e);
  return !t.empty() && *e == '\0' && std::isfinite(v);
}

// Bases and scales at either end of the doubles: every sample is finite,
// so every figure of the summary and every coordinate and scale label of
// the plot must be too, for both signs alike.
TEST(Hostile, ExtremeBasesAndScalesKeepFiguresFinite) {
#ifndef MTCONV_TEST_RUN_POSIX
  GTEST_SKIP() << "needs run_program";
#else
  std::vector<float> from_1(60), unit(61);  // 1 .. 60; -1 .. 1
  for (int i = 0; i < 60; ++i) from_1[std::size_t(i)] = static_cast<float>(i + 1);
  for (int i = 0; i <= 60; ++i) unit[std::size_t(i)] = static_cast<float>(i - 30) / 30;
  struct row {
    const char* entries;
    std::vector<float> samples;
    double mean;  // the samples' mean, to six digits of the largest
  };
  const std::vector<row> rows = {
      {" base{1.79769e308}", from_1, 1.79769e308},
      {" base{-1.79769e308}", from_1, -1.79769e308},
      {" scale{1.79769e308}", unit, 0},
      {" scale{-1.79769e308}", unit, 0},
      {" sensitivity{7e307} base{1e308}", unit, 1e308},
  };
  for (const row& w : rows) {
    SCOPED_TRACE(w.entries);
    temp_dir dir;
    const std::string base = dir / "H";
    write_raw(base, "1s",
              {{" length{" + std::to_string(w.samples.size()) + "}" + w.entries,
                w.samples}});

    const program_result s = run_program({QVTINFO_BIN, base});
    ASSERT_EQ(s.status, 0) << s.err;
    // The channel's row ends in minimum, maximum and mean.
    const std::size_t row_at = s.out.find("      1  C1");
    ASSERT_NE(row_at, std::string::npos) << s.out;
    std::vector<std::string> fields;
    std::string line = s.out.substr(row_at, s.out.find('\n', row_at) - row_at);
    for (std::size_t p = 0; p < line.size();) {
      const std::size_t q = std::min(line.find(' ', p), line.size());
      if (q > p) fields.push_back(line.substr(p, q - p));
      p = q + 1;
    }
    ASSERT_GE(fields.size(), 3u) << line;
    const std::string mean = fields.back(), max = fields[fields.size() - 2],
                      min = fields[fields.size() - 3];
    for (const std::string& f : {min, max, mean})
      EXPECT_TRUE(finite_number(f)) << line;
    if (finite_number(min) && finite_number(max) && finite_number(mean)) {
      const double lo = std::stod(min), hi = std::stod(max), m = std::stod(mean);
      EXPECT_TRUE(lo <= m && m <= hi) << line;
      EXPECT_LE(std::fabs(m - w.mean), std::max(-lo, hi) * 1e-6) << line;
    }

    const program_result p = run_program({QVTINFO_BIN, "--plot", dir / "PLOT", base});
    ASSERT_EQ(p.status, 0) << p.err;
    std::string error;
    const std::vector<element> els = parse_xml(slurp(dir.path() / "PLOT"), error);
    ASSERT_EQ(error, "");
    int lines = 0, labels = 0;
    for (const element& e : els) {
      for (const auto& [name, value] : e.attrs) {
        if (name == "d") {
          EXPECT_EQ(value.find("inf"), std::string::npos) << value;
          EXPECT_EQ(value.find("nan"), std::string::npos) << value;
        } else if (name.size() <= 2 && (name[0] == 'x' || name[0] == 'y')) {
          EXPECT_TRUE(finite_number(value)) << e.name << ' ' << name << '=' << value;
        }
      }
      if (e.name == "line" && e.attrs.count("y1")) {
        // Scale lines stay inside the one panel, y 44 .. 154.
        const double y = std::stod(e.attrs.at("y1"));
        EXPECT_TRUE(y >= 44 && y <= 154) << y;
        ++lines;
      }
      if (e.name == "text" && e.attrs.count("class") && e.attrs.at("class") == "sc") {
        EXPECT_TRUE(finite_number(e.text)) << e.text;
        ++labels;
      }
    }
    EXPECT_GE(labels, 2);
    EXPECT_LE(lines, 40);
  }
#endif
}

}  // namespace
