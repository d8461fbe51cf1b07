// Everything the library writes, it reads back: data sets with random
// header values and channels go through qvt::close and iqvt::open, and
// every field comes back within the losses the header format has (reals
// to six significant digits, white space of folded strings folded, the
// data set's length recomputed from its channels).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "qvt/iqvt.h"
#include "qvt/path_name.h"
#include "qvt/qvt.h"
#include "tests/support/temp_dir.h"

namespace {

class generator {
 public:
  explicit generator(std::uint64_t seed) : rng_(seed) {}

  std::int64_t between(std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng_);
  }
  bool chance(int percent) { return between(0, 99) < percent; }

  int any_int() {
    switch (between(0, 3)) {
      case 0:
        return static_cast<int>(between(-3, 3));
      case 1:
        return std::numeric_limits<int>::max() -
               static_cast<int>(between(0, 2));
      case 2:
        return std::numeric_limits<int>::min() +
               static_cast<int>(between(0, 2));
      default:
        return static_cast<int>(between(std::numeric_limits<int>::min(),
                                        std::numeric_limits<int>::max()));
    }
  }

  // Finite reals over the whole range of magnitudes a header may carry,
  // with some that sit on a rounding edge of the sixth digit.
  double real() {
    switch (between(0, 4)) {
      case 0:
        return static_cast<double>(between(-1000, 1000));
      case 1:
        return 0.0;
      case 2:
        return (chance(50) ? -1 : 1) *
               (0.1234565 + 1e-7 * static_cast<double>(between(0, 2)));
      default: {
        const double mantissa =
            std::uniform_real_distribution<double>(1, 10)(rng_);
        const int exponent = static_cast<int>(between(-300, 300));
        return (chance(50) ? -1 : 1) * mantissa * std::pow(10.0, exponent);
      }
    }
  }

  // Text with everything that needs care: "}" (doubled when written),
  // "{", white space of every kind, brackets, bytes above 127, NUL.
  std::string text(int max_len) {
    static const std::string pieces[] = {"a",        "Z",
                                         "9",        " ",
                                         "  ",       "\t",
                                         "\n",       "\r\n",
                                         "\v",       "\f",
                                         "}",        "}}",
                                         "{",        "[]",
                                         "[",        "*",
                                         "\\",       "/",
                                         ":",        ".",
                                         "\xC3\xA9", std::string(1, '\0')};
    std::string s;
    const auto n = between(0, max_len);
    for (std::int64_t i = 0; i < n; ++i)
      s += pieces[between(0, std::size(pieces) - 1)];
    return s;
  }

  DT::date date() {
    constexpr std::int64_t last = 128849011199999999;  // 23.03.4083, end
    switch (between(0, 5)) {
      case 0:
        return DT::date{0};
      case 1:
        return DT::date{last};
      default:
        return DT::date{between(0, last)};
    }
  }

  DT::time span(std::int64_t lo) {
    switch (between(0, 4)) {
      case 0:
        return DT::time{std::max<std::int64_t>(lo, 0)};
      case 1:
        return DT::time{1000000 *
                        between(std::max<std::int64_t>(lo, 1), 100000)};
      case 2:
        return DT::time{between(lo, 999999)};
      case 3:
        return DT::time{between(lo, std::int64_t{1} << 40)};
      default:
        return DT::time{between(lo, std::numeric_limits<std::int64_t>::max())};
    }
  }

 private:
  std::mt19937_64 rng_;
};

bool space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// What a string that is not verbatim looks like after a header.
std::string folded(const std::string& s) {
  std::string out;
  bool blank = true;
  for (char c : s) {
    if (!space(c)) {
      out += c;
      blank = false;
    } else if (!blank) {
      out += ' ';
      blank = true;
    }
  }
  if (blank && !out.empty()) out.pop_back();
  return out;
}

void expect_real(double back, double written) {
  EXPECT_LE(std::fabs(back - written), 5.000001e-6 * std::fabs(written))
      << "written " << written << " read " << back;
}

TEST(RoundTrip, RandomDataSetsReadBackWithinTheHeadersLosses) {
  temp_dir dir;
  constexpr std::uint64_t seed = 20240611;
  generator gen(seed);
  std::set<int> codes_seen;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " +
                 std::to_string(round));
    // Names with "}" and "{" and a single blank survive the file entries;
    // a run of blanks would be folded and no longer name the file.
    const std::string base =
        dir / ((round % 3 == 0 ? "set}{ " : "set") + std::to_string(round));

    struct channel_values {
      int number, code, offset, length;
      std::string name, unit, comment;
      double sensitivity, scale, base, rotation;
      DT::time delay;
    };
    std::vector<channel_values> want;
    qvt q;
    ASSERT_TRUE(q.create(base));
    q.version = gen.any_int();
    q.date = gen.date();
    q.sampling = gen.span(1);
    q.length = gen.any_int();
    q.site = gen.text(12);
    q.latitude = gen.text(12);
    q.longitude = gen.text(12);
    q.height = gen.text(12);
    q.comment = gen.text(30);

    std::set<int> numbers;
    const auto channels = gen.between(0, 5);
    for (std::int64_t i = 0; i < channels; ++i) {
      channel_values v;
      do v.number = gen.any_int();
      while (!numbers.insert(v.number).second);
      v.code = static_cast<int>(gen.between(0, 4));
      v.offset = gen.any_int();
      v.length = gen.any_int();
      v.name = gen.text(10);
      v.unit = gen.text(6);
      v.comment = gen.text(20);
      v.sensitivity = gen.real();
      v.scale = gen.real();
      v.base = gen.real();
      v.rotation = gen.real();
      v.delay = gen.span(0);
      chan* c = q.add(v.number, v.code, v.offset);
      ASSERT_NE(c, nullptr);
      c->length = v.length;
      c->name = v.name;
      c->unit = v.unit;
      c->comment = v.comment;
      c->sensitivity = v.sensitivity;
      c->scale = v.scale;
      c->base = v.base;
      c->rotation = v.rotation;
      c->delay = v.delay;
      want.push_back(v);
      codes_seen.insert(v.code);
    }
    const int version = q.version;
    const DT::date date = q.date;
    const DT::time sampling = q.sampling;
    const std::string site = q.site, latitude = q.latitude,
                      longitude = q.longitude, height = q.height,
                      comment = q.comment;
    ASSERT_TRUE(q.close(0));

    iqvt r;
    ASSERT_TRUE(r.open(base + ".qvt")) << "status " << r.status;
    EXPECT_EQ(r.version, version);
    EXPECT_EQ(r.date, date);
    EXPECT_EQ(r.sampling, sampling);
    EXPECT_EQ(r.site, folded(site));
    EXPECT_EQ(r.latitude, folded(latitude));
    EXPECT_EQ(r.longitude, folded(longitude));
    EXPECT_EQ(r.height, folded(height));
    EXPECT_EQ(r.comment, comment);

    std::int64_t end = 0;
    for (const auto& v : want)
      end = std::max(end, std::int64_t{v.offset} + v.length);
    EXPECT_EQ(r.length,
              std::min<std::int64_t>(end, std::numeric_limits<int>::max()));

    ASSERT_EQ(r.chans.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      const chan& c = *r.chans[i];
      const channel_values& v = want[i];
      SCOPED_TRACE("channel " + std::to_string(v.number));
      EXPECT_EQ(c.status, -8);
      EXPECT_EQ(c.mode, 0);
      EXPECT_EQ(c.channel, v.number);
      EXPECT_EQ(c.code, v.code);
      EXPECT_EQ(c.offset, v.offset);
      EXPECT_EQ(c.length, v.length);
      EXPECT_EQ(c.file, base + "." + std::to_string(v.number));
      EXPECT_EQ(c.name, folded(v.name));
      EXPECT_EQ(c.unit, folded(v.unit));
      EXPECT_EQ(c.comment, v.comment);
      expect_real(c.sensitivity, v.sensitivity);
      expect_real(c.scale, v.scale);
      expect_real(c.base, v.base);
      expect_real(c.rotation, v.rotation);
      EXPECT_EQ(c.delay, v.delay);
    }
    if (HasFailure()) break;  // one broken round tells enough
  }
  EXPECT_EQ(codes_seen.size(), 5u);  // every encoding went through
}

// What the library writes under a name with ':' in it (a station
// "S:01") it reads back, by the path it was written under and by its bare
// name from inside its directory; on a system with drives such a name is
// no file name, so there is nothing to read back.
TEST(RoundTrip, NamesWithAColonReadBack) {
  if (qvt_path::drives) GTEST_SKIP() << "':' is a drive's mark here";
  temp_dir dir;
  for (const std::string name : {"S:01_201905051200", "a:b:c", "S:"}) {
    SCOPED_TRACE(name);
    const std::string base = dir / name;
    {
      qvt q;
      ASSERT_TRUE(q.create(base));
      chan* c = q.add(1, 3, 0);
      ASSERT_NE(c, nullptr);
      const double v[] = {1.5, -2.25};
      ASSERT_EQ(q.write(1, 2, v), 0);
      q.length = 2;
      ASSERT_TRUE(q.close(0));
    }
    EXPECT_NE(slurp(base + ".qvt").find(" file{" + name + ".1}\n"),
              std::string::npos);
    struct opening {
      std::filesystem::path cwd;
      std::string path, chan_file;
    } const ways[] = {{dir.path(), name, name + ".1"},
                      {{}, base + ".qvt", base + ".1"}};
    for (const opening& w : ways) {
      SCOPED_TRACE(w.path);
      const auto here = std::filesystem::current_path();
      if (!w.cwd.empty()) std::filesystem::current_path(w.cwd);
      iqvt r;
      const bool opened = r.open(w.path);
      double got[2] = {};
      const int st = opened && r.chans.size() == 1 ? r.chans[0]->read(2, got, 0) : -99;
      const std::string file = r.chans.empty() ? "" : r.chans[0]->file;
      r.close();
      std::filesystem::current_path(here);
      ASSERT_TRUE(opened) << "status " << r.status;
      EXPECT_EQ(file, w.chan_file);
      EXPECT_EQ(st, 0);
      EXPECT_EQ(got[0], 1.5);
      EXPECT_EQ(got[1], -2.25);
    }
  }
}

}  // namespace
