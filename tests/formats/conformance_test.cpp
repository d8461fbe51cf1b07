// Every logger format through the same checks. Each row of the product's
// format table and of the tests' own writes one file with the same
// damage, each piece in the format's own line form: a heading line, a
// gap, a record whose date is none, a record on a second taken before,
// a stray record two days on and a cut last line. Whatever the parts or
// threads, --repair or not, a data set there before or not, alone or as
// a run, the file becomes the data set its records give by the
// conversion's rules (a model of them below), the repair counts the same
// damage the same in every format, and no file is read more than twice.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "driver/formats/lemi424/lemi424.h"
#include "driver/formats/table.h"
#include "driver/engine/repair.h"
#include "driver/program/run.h"
#include "driver/engine/samples.h"
#include "driver/engine/scan_file.h"
#include "dts/calendar.h"
#include "qvt/encoding.h"
#include "qvt/iqvt.h"
#include "tests/formats/dual/dual.h"
#include "tests/support/lemi_record.h"
#include "tests/support/slurp.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr std::int64_t usec = 1'000'000;

// 12:00:00 on 5 May 2019 plus s seconds, as its calendar fields.
struct clock_fields {
  int y, mo, d, h, mi, s;
};
clock_fields fields_at(int s) {
  const int t = 12 * 3600 + s;
  return {2019, 5, 5 + t / 86400, t / 3600 % 24, t / 60 % 60, t % 60};
}
std::int64_t count_at(int s) {
  return (static_cast<std::int64_t>(DT::absDay(5, 5, 2019)) * 86400 + 12 * 3600 + s) * usec;
}

// The values of a record: nine, exact in three decimals and as singles.
using values = std::array<double, 9>;
values values_of(int seed) {
  values v{};
  for (std::size_t j = 0; j < v.size(); ++j)
    v[j] = static_cast<double>(seed % 4096) * 0.125 + static_cast<double>(j) * 1000.0;
  return v;
}

// A format as these checks write its files.
struct format_case {
  const char* name;
  const logger_format* format;
  const char* file;  // the file's name
  int components;
  // The value (in values_of's order) each channel of `components` reads.
  std::vector<std::size_t> channel_values;
  std::string (*record)(const clock_fields&, const values&);  // no line end
  const char* heading;  // a line that is no record
  int records;          // of the large file, about 4.5 MB
};

std::string lemi_line(const clock_fields& c, const values& v) {
  char t[64];
  std::snprintf(t, sizeof t, "%04d %02d %02d %02d %02d %02d", c.y, c.mo, c.d, c.h, c.mi, c.s);
  return lemi_record(t, v, site_a);
}

// Without GPS synchronisation the logger ends its line at the supply
// voltage: 16 fields.
std::string lemi_no_gps_line(const clock_fields& c, const values& v) {
  char t[64];
  std::snprintf(t, sizeof t, "%04d %02d %02d %02d %02d %02d", c.y, c.mo, c.d, c.h, c.mi, c.s);
  return lemi_record(t, v, "12.61");
}

std::string dual_line(const clock_fields& c, const values& v) {
  char t[96];
  std::snprintf(t, sizeof t, "%04d-%02d-%02dT%02d:%02d:%02d %.3f %.3f", c.y, c.mo, c.d, c.h,
                c.mi, c.s, v[0], v[1]);
  return t;
}

const format_case formats[] = {
    // Components 1: Bx By Bz Ex Ey, fields 6, 7, 8, 11 and 12.
    {"LEMI-424", &lemi424::descriptor, "201905051200.TXT", 1, {0, 1, 2, 5, 6}, lemi_line,
     "YEAR MONTH DAY HOUR MINUTE SECOND BX BY BZ", 30000},
    {"LEMI-424 without GPS", &lemi424::descriptor, "201905051200.TXT", 1, {0, 1, 2, 5, 6},
     lemi_no_gps_line, "YEAR MONTH DAY HOUR MINUTE SECOND BX BY BZ", 40000},
    {"DUAL-2", &dual::descriptor, "201905051200.dat", 1, {0, 1}, dual_line, "time H Z nT",
     120000},
};

// One line of a file: a record (at a second, or at none) or another line.
struct line {
  bool record;
  int second;  // -1: a date that is none
  int seed;
  std::string text;
};

// The damaged file of `n` seconds as its lines.
std::vector<line> damaged(const format_case& f, int n) {
  std::vector<line> lines;
  lines.push_back({false, 0, 0, f.heading});
  const auto record = [&](int s, int seed) {
    lines.push_back({true, s, seed, f.record(fields_at(s), values_of(seed))});
  };
  for (int s = 0; s < n; ++s) {
    if (s >= 100 && s < 105) continue;  // a gap of five seconds
    record(s, s);
    if (s == n / 3) {
      clock_fields none = fields_at(s);
      none.mo = 13;
      lines.push_back({true, -1, 7, f.record(none, values_of(7))});
    }
    if (s == n / 2) record(n / 2 - 10, 99);  // a second taken before
    if (s == 2 * n / 3) record(n - 1 + 2 * 86400, 5);  // a stray
  }
  std::string cut = f.record(fields_at(n), values_of(n));
  lines.push_back({false, 0, 0, cut.substr(0, 15)});
  return lines;
}

std::string text_of(const std::vector<line>& lines) {
  std::string t;
  for (const line& l : lines) t += l.text + (&l == &lines.back() ? "" : "\n");
  return t;
}

// The data set the rules give: a grid from the first record to the last
// (with repair, the earliest kept to the latest: the same here), each
// second the values of its last record in file order, missing where
// none; records outside it, the undated and the stray, are skipped.
struct model_set {
  std::int64_t start = 0;
  std::vector<std::vector<std::uint32_t>> channels;
};

model_set model(const format_case& f, const std::vector<line>& lines, int n) {
  model_set m;
  m.start = count_at(0);
  m.channels.assign(f.channel_values.size(),
                    std::vector<std::uint32_t>(static_cast<std::size_t>(n), qvt_enc::f4_invalid));
  for (const line& l : lines) {
    if (!l.record || l.second < 0 || l.second >= n) continue;
    const values v = values_of(l.seed);
    for (std::size_t k = 0; k < f.channel_values.size(); ++k)
      m.channels[k][static_cast<std::size_t>(l.second)] =
          std::bit_cast<std::uint32_t>(static_cast<float>(v[f.channel_values[k]]));
  }
  return m;
}

const logger_format* const both[] = {&lemi424::descriptor, &dual::descriptor};

TEST(EveryFormat, IsTableRowOfTheProductOrTheTests) {
  // A new product format is checked here once it is added to `both`.
  for (const logger_format* p : product_formats())
    EXPECT_NE(std::find(std::begin(both), std::end(both), p), std::end(both)) << p->name;
}

TEST(EveryFormat, ReadsTheSameRecordsInEveryPartCount) {
  for (const format_case& f : formats) {
    SCOPED_TRACE(f.name);
    temp_dir dir;
    const int n = 3000;
    const std::string path = (dir.path() / f.file).string();
    write_file(path, text_of(damaged(f, n)));
    const channel_list channels = f.format->channels(f.components, false);
    for (const bool repair : {false, true}) {
      SCOPED_TRACE(repair ? "repairing" : "plain");
      file_samples one(channels.size);
      read_request whole;
      whole.parts = 1;
      whole.repair = repair;
      ASSERT_EQ(f.format->read(path, channels, one, whole), read_status::ok);
      // Every line of the format's field count is a record, and
      // repairing only those whose date is one.
      EXPECT_EQ(one.size(), static_cast<std::size_t>(repair ? n - 5 + 2 : n - 5 + 3));
      for (const unsigned parts : {2u, 3u, 7u}) {
        SCOPED_TRACE(parts);
        file_samples s(channels.size);
        read_request request = whole;
        request.parts = parts;
        ASSERT_EQ(f.format->read(path, channels, s, request), read_status::ok);
        ASSERT_EQ(s.size(), one.size());
        EXPECT_EQ(s.counts.lines_not_records, one.counts.lines_not_records);
        for (std::size_t i = 0; i < s.size(); ++i) {
          ASSERT_EQ(s.time(i), one.time(i)) << i;
          for (int k = 1; k <= channels.size; ++k) ASSERT_EQ(s.stored(k)[i], one.stored(k)[i]);
        }
      }
      if (!repair) {
        EXPECT_EQ(one.counts.lines_not_records, 2u);  // the heading, the cut line
        continue;
      }
      repair_samples(one);
      EXPECT_EQ(one.counts.lines_not_records, 3u);  // and the undated record
      EXPECT_EQ(one.counts.repeated_seconds, 1u);
      EXPECT_EQ(one.counts.stray_records, 1u);
    }
  }
}

struct run_outcome {
  int status;
  std::string out, err;
};

run_outcome convert(std::vector<std::string> args) {
  args.insert(args.begin(), "mtconv");
  std::ostringstream out, err;
  std::string converting;
  run_outcome o;
  o.status = run(args, out, err, both, converting);
  o.out = out.str();
  o.err = err.str();
  return o;
}

std::string repaired_line(const std::string& text) {
  const std::size_t at = text.find("Repaired: ");
  return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
}

TEST(EveryFormat, ConvertsToTheDataSetOfItsRecordsOnEveryPath) {
  std::map<std::string, std::vector<std::string>> repair_lines;  // by path
  for (const format_case& f : formats) {
    SCOPED_TRACE(f.name);
    temp_dir dir;
    const auto in = dir.path() / "in", out = dir.path() / "out";
    std::filesystem::create_directories(in);
    const int n = f.records;
    const std::vector<line> lines = damaged(f, n);
    const std::string text = text_of(lines);
    const model_set want = model(f, lines, n);
    // The clean twin, shorter, of other values: the data set there before.
    std::string twin;
    for (int s = 0; s < n / 2; ++s) twin += f.record(fields_at(s), values_of(s + 3)) + "\n";
    const std::string base = (out / ("S01_" + std::string(f.file).substr(0, 12))).string();

    for (const char* threads : {"1", "7"})
      for (const bool repair : {false, true})
        for (const bool there : {false, true})
          for (const bool runs : {false, true}) {
            const std::string path = std::string("threads ") + threads +
                                     (repair ? ", repairing" : "") +
                                     (there ? ", over a data set" : "") + (runs ? ", a run" : "");
            SCOPED_TRACE(path);
            std::filesystem::remove_all(out);
            std::filesystem::create_directories(out);
            std::vector<std::string> args = {"--threads", threads};
            if (repair) args.push_back("--repair");
            if (runs) args.push_back("-r");
            const auto operands = [&](std::vector<std::string> a) {
              for (const std::string& o :
                   {in.string() + "/", out.string() + "/", std::string("S01"),
                    std::to_string(f.components)})
                a.push_back(o);
              return a;
            };
            if (there) {
              write_file(in / f.file, twin);
              ASSERT_EQ(convert(operands({})).status, 0);
            }
            write_file(in / f.file, text);
            const std::uint64_t read_before = scanner::bytes_read.load();
            const run_outcome o = convert(operands(args));
            const std::uint64_t read = scanner::bytes_read.load() - read_before;
            ASSERT_EQ(o.status, 0) << o.err;
            EXPECT_LE(static_cast<double>(read), 2.1 * static_cast<double>(text.size()));
            // This damage needs no second pass: what the first did not
            // write in order is mended from the record times it kept.
            EXPECT_LE(static_cast<double>(read), 1.1 * static_cast<double>(text.size()));
            if (repair) repair_lines[path].push_back(repaired_line(o.out + o.err));

            iqvt h;
            ASSERT_TRUE(h.open(base));
            EXPECT_EQ(h.status, 0);
            EXPECT_EQ(h.date.usec, want.start);
            EXPECT_EQ(h.length, n);
            ASSERT_EQ(h.chans.size(), want.channels.size());
            for (std::size_t k = 0; k < want.channels.size(); ++k) {
              const std::vector<unsigned char> bytes =
                  file_bytes(base + "." + std::to_string(k + 1));
              ASSERT_EQ(bytes.size(), want.channels[k].size() * 4) << "channel " << k + 1;
              for (std::size_t i = 0; i < want.channels[k].size(); ++i) {
                const std::uint32_t v = bytes[4 * i] | bytes[4 * i + 1] << 8 |
                                        bytes[4 * i + 2] << 16 |
                                        static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24;
                ASSERT_EQ(v, want.channels[k][i]) << "channel " << k + 1 << ", second " << i;
              }
            }
          }
  }
  // The same damage, the same counts, whatever the format.
  for (const auto& [path, told] : repair_lines) {
    SCOPED_TRACE(path);
    ASSERT_EQ(told.size(), std::size(formats));
    EXPECT_EQ(told[0], "Repaired: 1 repeated seconds, 1 stray records, 3 lines that are not records");
    for (const std::string& t : told) EXPECT_EQ(t, told[0]);
  }
}

}  // namespace
