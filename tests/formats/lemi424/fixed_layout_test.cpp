// The logger's fixed layout (driver/formats/lemi424/fixed_layout.h)
// against the scanner it stands in for: the lines it takes give the
// scanner's records bit for bit, and the lines it leaves are the
// scanner's to take; on every level of vector code the processor has.
#include "driver/formats/lemi424/fixed_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "driver/formats/lemi424/lemi424.h"
#include "driver/formats/lemi424/sample_sink.h"
#include "driver/engine/samples.h"
#include "driver/engine/scanner.h"
#include "driver/engine/simd.h"
#include "qvt/encoding.h"
#include "tests/formats/lemi424/records.h"

namespace {

// The levels of the line loops; a test of one the processor lacks is
// skipped.
const simd::level loop_levels[] = {simd::level::sse2, simd::level::ssse3,
                                   simd::level::avx2};

const char* name_of(simd::level l) {
  switch (l) {
    case simd::level::scalar: return "scalar";
    case simd::level::sse2: return "sse2";
    case simd::level::ssse3: return "ssse3";
    case simd::level::avx2: return "avx2";
  }
  return "?";
}

// Each test of the layout on the level it names, forced for the layouts
// the test learns.
class FixedLayout : public ::testing::TestWithParam<simd::level> {
 protected:
  void SetUp() override {
    if (!simd::has(GetParam())) GTEST_SKIP() << "no " << name_of(GetParam()) << " here";
    lemi424::fixed_layout::force(GetParam());
  }
  void TearDown() override { lemi424::fixed_layout::unforce(); }
};

// How the sink reads: repairing, and the valid record whose site is kept.
struct reading {
  bool repair = false;
  std::size_t site_record = 0;
};

// The records of `text` as the converter's sink takes them, with the
// fixed layout or the scanner alone, handed over `chunk` bytes at a time.
template <class Format>
file_samples samples_as(const std::string& text, const channel_list& channels,
                        bool fixed, std::size_t chunk, reading r) {
  file_samples s(channels.size);
  s.dated_only = r.repair;  // as the reading sets it
  lemi424::sample_sink<Format> sink(s, channels, r.repair, r.site_record);
  sink.fixed = fixed;
  scanner::parse_text(text, sink, chunk);
  return s;
}

// Repairing, every field is located, as the reader does.
file_samples samples_of(const std::string& text, const channel_list& channels,
                        bool fixed, std::size_t chunk = 1 << 18,
                        reading r = {}) {
  bool quality = r.repair;
  for (int k = 1; k <= channels.size; ++k)
    if (channels.channel(k).field > 14) quality = true;
  return quality ? samples_as<lemi424::quality_format>(text, channels, fixed, chunk, r)
                 : samples_as<lemi424::format>(text, channels, fixed, chunk, r);
}

// The record fields the channels read, as the sink learns a layout.
std::vector<std::size_t> fields_of(const channel_list& c) {
  std::vector<std::size_t> fields;
  for (int k = 1; k <= c.size; ++k) fields.push_back(c.channel(k).field);
  return fields;
}

// The components and quality channels a layout is learnt for.
const channel_list tested_channels[] = {lemi424::channels_of(0, false),
                                        lemi424::channels_of(3, false),
                                        lemi424::channels_of(3, true)};

// Samples that say they hold no invalid code hold none: the writers then
// count no missing value among them.
void expect_invalid_booked(const file_samples& s) {
  if (s.may_hold_invalid()) return;
  for (int k = 1; k <= s.channels(); ++k)
    for (std::size_t i = 0; i < s.size(); ++i)
      ASSERT_NE(s.stored(k)[i], qvt_enc::f4_invalid) << "record " << i << ", channel " << k;
}

// The records alike (lemi_check::expect_same), and what was counted of
// the lines on the way.
void expect_same(const file_samples& a, const file_samples& b) {
  expect_invalid_booked(a);
  expect_invalid_booked(b);
  EXPECT_EQ(a.bad_values(), b.bad_values());
  EXPECT_EQ(a.counts.lines_not_records, b.counts.lines_not_records);
  lemi_check::expect_same(a, b);
}

// A logger's line, right-aligned columns of the given values.
std::string line(int second, const double (&v)[9], double ubat = 12.6) {
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "2019 05 05 12 %02d %02d %10.3f %10.3f %10.3f %6.2f %6.2f "
                "%9.3f %9.3f %9.3f %9.3f %5.2f 179.3 5027.1234 N 03030.5678 E "
                "2 09 0\n",
                second / 60 % 60, second % 60, v[0], v[1], v[2], v[3], v[4],
                v[5], v[6], v[7], v[8], ubat);
  return buf;
}

constexpr double typical[9] = {21453.123, 1732.456, 43612.789, 21.40, 24.90,
                               35.0,      -28.0,    33.95,     -28.56};

const std::string base = line(0, typical);

// The line at `at` of `s` with `n` bytes replaced by `by`.
std::string with(std::string s, std::size_t at, std::size_t n,
                 const std::string& by) {
  return s.replace(at, n, by);
}

TEST_P(FixedLayout, TakesTheLoggersLinesAndLeavesTheRestToTheScanner) {
  // Ex's column, "    35.000": its blank in front and three of its own.
  const std::size_t ex = base.find("35.000") - 4;
  const std::size_t ey = base.find("-28.000");  // Ey's sign
  const std::size_t bx = base.find("21453.123");  // behind one blank of its own
  struct example {
    const char* what;
    std::string text;
    bool taken;
    bool ex_only = false;  // only Ex's number is changed
  };
  const example examples[] = {
      {"the next second", line(1, typical), true},
      {"a sign comes", with(base, ex, 4, "   -"), true},
      {"a plus sign", with(base, ex, 4, "   +"), true},
      {"a digit more", with(base, ex, 4, "  12"), true},
      {"eight digits", with(base, ex + 1, 3, "123"), true},
      {"a sign goes", with(base, ey, 1, " "), true},
      {"a sign at the column's first place", with(base, ex + 1, 9, "-1234.567"), true},
      {"a minus zero", with(base, ex + 4, 2, "-0"), true},
      {"no whole digits", with(base, ex + 4, 2, " -"), true},
      {"an hour out of range", with(base, 11, 2, "24"), true},
      {"a new date", with(base, 8, 2, "06"), true},
      {"the supply voltage's width", with(base, base.find("12.60"), 5, " 9.90"), true},
      {"nine digits", with(base, bx - 1, 1, "1"), false},
      {"two signs", with(base, ex, 4, "  --"), false, true},
      {"a sign inside", with(base, ex + 1, 3, "3-5"), false, true},
      {"a sign behind the point", with(base, ex + 7, 1, "-"), false, true},
      {"a sign first behind the point", with(base, ex + 4, 4, "  .-"), false, true},
      {"a point too many", with(base, ex, 4, "  1."), false, true},
      {"the point elsewhere", with(base, ex + 4, 6, "350.00"), false, true},
      {"a letter", with(base, ex + 3, 1, "x"), false, true},
      {"an exponent", with(base, ex, 4, " 1e3"), false, true},
      {"a tab for a blank", with(base, ex, 1, "\t"), false},
      {"a carriage return inside", with(base, ex, 1, "\r"), false},
      {"a control byte", with(base, ex + 5, 1, "\x01"), false},
      {"a field more", with(base, ex, 4, " 1 2"), false},
      {"a field less", with(base, base.find(" N "), 2, "  "), false},
      {"fields joined", with(base, 10, 1, "0"), false},
      {"a month out of range", with(base, 5, 2, "13"), false},
      {"a minute of letters", with(base, 14, 2, "x1"), false},
      {"a longer line", with(base, 0, 0, " "), false},
      {"a shorter line", with(base, ex, 1, ""), false},
      {"a line end of two bytes", with(base, base.size() - 1, 1, "\r\n"), false},
  };
  for (const example& e : examples)
    for (const channel_list& c : tested_channels) {
      SCOPED_TRACE(e.what);
      const std::vector<std::size_t> fields = fields_of(c);
      lemi424::fixed_layout layout;
      ASSERT_TRUE(layout.learn(base.data(), base.size(), fields));
      // Readable bytes behind the line, as the scanner's buffer has them.
      std::string padded = e.text + std::string(64, '\0');
      std::int64_t t = 0;
      std::uint32_t stored[max_channels] = {};
      const std::size_t n =
          layout.take(padded.data(), padded.data() + e.text.size(), t, stored);
      // Ex's number is not read without the electric channels.
      EXPECT_EQ(n != 0, e.taken || (e.ex_only && c.size < 4));
      // Taken, the record is the scanner's.
      const file_samples want = samples_of(base + e.text, c, false);
      if (n != 0) {
        EXPECT_EQ(n, e.text.size());
        ASSERT_EQ(want.size(), 2u);
        EXPECT_EQ(t, want.time(1));
        for (int k = 1; k <= c.size; ++k)
          EXPECT_EQ(stored[k - 1], want.stored(k)[1]) << "channel " << k;
      }
      // Taken or not, the sink gives what the scanner gives.
      expect_same(samples_of(base + e.text, c, true), want);
    }
}

TEST_P(FixedLayout, LearnsTheLayoutOfTheLinesAtHand) {
  const std::vector<std::size_t> fields = fields_of(lemi424::channels_of(3, false));
  lemi424::fixed_layout layout;
  EXPECT_TRUE(layout.learn(base.data(), base.size(), fields));
  const std::string crlf = with(base, base.size() - 1, 1, "\r\n");
  EXPECT_TRUE(layout.learn(crlf.data(), crlf.size(), fields));
  // Of another form: no layout, and nothing taken until one is learnt.
  for (const std::string& other :
       {with(base, 4, 1, "\t"), with(base, 0, 4, "19"), with(base, 0, 4, "2019 1"),
        with(base, base.find("21453.123") - 1, 10, "0.12345678"),
        std::string("1 2 3\n")}) {
    EXPECT_FALSE(layout.learn(other.data(), other.size(), fields)) << other;
    std::string padded = base + std::string(64, '\0');
    std::int64_t t;
    std::uint32_t stored[max_channels];
    EXPECT_EQ(layout.take(padded.data(), padded.data() + base.size(), t, stored),
              0u);
  }
}

// A logger's line at a time of day on 5 May 2019 (or the day after),
// in the columns of line().
std::string line_at(int day, int hour, int minute, int second,
                    const double (&v)[9] = typical) {
  std::string l = line(0, v);
  char clock[32];
  std::snprintf(clock, sizeof clock, "2019 05 %02d %02d %02d %02d", 5 + day, hour,
                minute, second);
  return l.replace(0, 19, clock);
}

// Runs of lines taken at once: the clock read one second on from the
// last line's, the lines behind the line end read up to it, and what a
// run must leave to the scanner. Each text is a first line and the lines
// after it; `taken` tells whether the whole rest is a run of the fast path.
TEST_P(FixedLayout, RunsOfLinesAreTheScannersRecords) {
  double bz_south[9];
  for (int k = 0; k < 9; ++k) bz_south[k] = typical[k];
  bz_south[2] = -43612.789;  // a sign and eight digits
  const auto seconds = [](int day, int h, int m, int s, int n) {
    std::string t;
    for (int k = 0; k < n; ++k) {
      const int at = ((h * 60 + m) * 60 + s + k) % 86400;
      t += line_at(day + ((h * 60 + m) * 60 + s + k) / 86400, at / 3600, at / 60 % 60, at % 60);
    }
    return t;
  };
  const std::string crlf = [&] {
    // Nine blanks in front: the '\r' is the last byte of a chunk, the
    // line feed the first of the next.
    std::string t;
    for (int k = 0; k < 4; ++k) {
      std::string l = "         " + line_at(0, 7, 0, k);
      l.back() = '\r';  // the line feed behind a carriage return
      t += l + '\n';
    }
    return t;
  }();
  std::string high_byte = seconds(0, 1, 0, 0, 3), high_gap = high_byte,
              control_at_end = high_byte;
  high_byte[2 * base.size() + base.find(" N ") + 1] = '\xe9';  // a field no channel reads
  high_gap[2 * base.size() + base.find(" N ")] = '\xa0';      // between two fields
  control_at_end[3 * base.size() - 3] = '\x01';  // the last field's blank
  struct example {
    const char* what;
    std::string text;
    bool taken;
  };
  const example examples[] = {
      {"minutes, hours and a day end", seconds(0, 23, 58, 57, 190), true},
      {"an hour out of range and its next second",
       line_at(0, 23, 0, 0) + line_at(0, 24, 0, 0) + line_at(0, 24, 0, 1) +
           line_at(0, 23, 0, 3),
       true},
      {"a gap and a repeated second",
       seconds(0, 5, 0, 0, 2) + seconds(0, 5, 0, 5, 2) + seconds(0, 5, 0, 6, 2), true},
      {"a sign and eight digits", line_at(0, 2, 0, 0) + line_at(0, 2, 0, 1, bz_south), true},
      {"a carriage return closing a chunk", crlf, true},
      {"a high byte in a field", high_byte, true},
      {"a high byte for a blank", high_gap, false},
      {"a control byte before the line end", control_at_end, false},
  };
  for (const example& e : examples)
    for (const channel_list& c : tested_channels) {
      SCOPED_TRACE(e.what);
      const std::vector<std::size_t> fields = fields_of(c);
      const std::size_t first = e.text.find('\n') + 1;
      lemi424::fixed_layout layout;
      ASSERT_TRUE(layout.learn(e.text.data(), first, fields));
      const std::string padded = e.text + std::string(64, '\0');
      file_samples s(c.size);
      const std::size_t n = layout.take_run(padded.data() + first,
                                            padded.data() + e.text.size(), s);
      EXPECT_EQ(n == e.text.size() - first, e.taken);
      // The records taken are the scanner's, and so is the whole file.
      const file_samples want = samples_of(e.text, c, false);
      ASSERT_LE(s.size() + 1, want.size());
      for (std::size_t i = 0; i < s.size(); ++i) {
        ASSERT_EQ(s.time(i), want.time(i + 1)) << "record " << i + 1;
        for (int k = 1; k <= c.size; ++k)
          ASSERT_EQ(s.stored(k)[i], want.stored(k)[i + 1]) << "record " << i + 1;
      }
      expect_same(samples_of(e.text, c, true), want);
      // Repairing, the layout leaves the lines that are no record (an
      // hour out of range) to the scanner, which counts them.
      for (const std::size_t site : {0, 2}) {
        const reading r{true, site};
        expect_same(samples_of(e.text, c, true, 1 << 18, r),
                    samples_of(e.text, c, false, 1 << 18, r));
      }
    }
}

// A file of the logger's lines, quiet or noisy, with some lines damaged
// byte by byte.
std::string damaged_file(std::mt19937_64& rng, bool crlf) {
  const auto pick = [&](std::size_t n) {
    return static_cast<std::size_t>(rng() % n);
  };
  const bool noisy = pick(2) == 0;
  static const char bytes[] = {' ', '\t', '\r', '\v', '\x01', '\0', '-', '+',
                               '.', '0',  '5',  '9',  'e',    'x',  '*', '\xff',
                               '\n'};
  std::string text;
  double v[9];
  for (int k = 0; k < 9; ++k) v[k] = typical[k];
  const int lines = 20 + static_cast<int>(pick(200));
  for (int i = 0; i < lines; ++i) {
    for (int k = 0; k < 9; ++k) {
      const double step = noisy ? (static_cast<double>(pick(2001)) - 1000.0) *
                                      (pick(3) == 0 ? 10.0 : 0.01)
                                : (static_cast<double>(pick(3)) - 1.0) * 0.001;
      v[k] = noisy ? step : v[k] + step;
    }
    std::string l = line(i, v, pick(50) == 0 ? 9.5 : 12.6);
    if (crlf) {
      l.back() = '\r';  // the line feed behind a carriage return
      l += '\n';
    }
    if (pick(8) == 0) {
      const std::size_t at = pick(l.size());
      switch (pick(4)) {
        case 0: l[at] = bytes[pick(sizeof bytes)]; break;
        case 1: l.insert(at, 1, bytes[pick(sizeof bytes)]); break;
        case 2: l.erase(at, 1); break;
        default: l.insert(at, std::string(1 + pick(3), static_cast<char>('0' + pick(10))));
      }
    }
    if (pick(60) == 0) l = pick(2) == 0 ? "\n" : "not a record\n";
    text += l;
  }
  return text;
}

TEST_P(FixedLayout, AgreesWithTheScannerOnDamagedFiles) {
  std::mt19937_64 rng(2121);
  const channel_list channels[] = {lemi424::channels_of(0, false),
                                   lemi424::channels_of(3, false),
                                   lemi424::channels_of(1, true),
                                   lemi424::channels_of(3, true)};
  for (int round = 0; round < 400; ++round) {
    const std::string text = damaged_file(rng, round % 5 == 0);
    const channel_list& c = channels[round % 4];
    const file_samples want = samples_of(text, c, false);
    const reading repairing{true, static_cast<std::size_t>(round % 3)};
    const file_samples repaired = samples_of(text, c, false, 1 << 18, repairing);
    for (const std::size_t chunk : {std::size_t{97}, std::size_t{1} << 18}) {
      expect_same(samples_of(text, c, true, chunk), want);
      expect_same(samples_of(text, c, true, chunk, repairing), repaired);
    }
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "text: " << text;
      return;
    }
  }
}

// The same files through every level, the scanner alone among them:
// the samples of each are the same.
TEST(FixedLayoutLevels, EveryLevelGivesTheSameSamples) {
  std::mt19937_64 rng(3030);
  const channel_list c = lemi424::channels_of(3, true);
  for (int round = 0; round < 60; ++round) {
    const std::string text = damaged_file(rng, round % 4 == 0);
    lemi424::fixed_layout::force(simd::level::scalar);
    const file_samples want = samples_of(text, c, true);
    for (const simd::level l : loop_levels) {
      if (!simd::has(l)) continue;
      SCOPED_TRACE(name_of(l));
      lemi424::fixed_layout::force(l);
      expect_same(samples_of(text, c, true, 97), want);
    }
    lemi424::fixed_layout::unforce();
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "text: " << text;
      return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, FixedLayout, ::testing::ValuesIn(loop_levels),
                         [](const ::testing::TestParamInfo<simd::level>& i) {
                           return std::string(name_of(i.param));
                         });

}  // namespace
