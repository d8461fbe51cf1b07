// Writes the data sets the Python reader's tests read, through the qvt
// library itself, and beside each channel the values the library's own
// decoder reads back: DIR/NAME.expect.N, one little-endian double per
// sample index of the data set (NaN where the library gives NaN).
//
//   every_encoding  u2, u3, u4 and f4 channels with scale, sensitivity and
//                   base, a gap left by a rewrite past the end, a channel
//                   that starts at index 7, channels of different lengths,
//                   values beyond an encoding's range, missing samples, a
//                   start with a fraction and a sampling of half a second,
//                   strings holding "}" and a comment of two lines;
//   long_sampling   one f4 channel every 1m 30s from the last microsecond
//                   of 29 February 2020.
//
// Usage: qvt_write_fixture DIR. Exit status 0 when both were written.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "dts/date.h"
#include "dts/span.h"
#include "qvt/iqvt.h"
#include "qvt/qvt.h"

namespace {

constexpr double missing = 2e38;

struct channel_plan {
  int number;
  int code;  // 0 u2, 1 u3, 2 u4, 3 f4
  int offset;
  const char* name;
  const char* unit;
  double scale;
  double sensitivity;
  double base;
  std::vector<double> first;  // appended from the offset on
  int gap;                    // samples left unwritten after `first`
  std::vector<double> second; // written behind the gap by rewrite
};

// A sweep over a channel's range: the values fall between codes, on both
// sides of the base, at the edges of the range and beyond it.
std::vector<double> sweep(int n, double base, double step, double phase) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i)
    v.push_back(base + step * (i - n / 2) * (1.0 + 0.37 * std::sin(phase + i)));
  return v;
}

bool write_expect(const std::string& base) {
  iqvt h;
  if (!h.open(base)) return false;
  std::vector<double> v(static_cast<std::size_t>(h.length));
  for (const auto& c : h.chans) {
    if (c->read(h.length, v.data(), 0) != 0) return false;
    std::ofstream out(base + ".expect." + std::to_string(c->channel),
                      std::ios::binary | std::ios::trunc);
    for (double x : v) {
      const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
      for (int k = 0; k < 8; ++k) out.put(static_cast<char>(bits >> (8 * k)));
    }
    if (!out) return false;
  }
  return true;
}

bool write_set(const std::string& base, const char* date, std::int64_t sampling,
               const char* site, const char* comment,
               const std::vector<channel_plan>& plans) {
  {
    qvt q;
    if (!q.create(base) || !q.date.set(date)) return false;
    q.sampling = DT::time{sampling};
    q.site = site;
    q.latitude = "5027.1234 N";
    q.longitude = "03030.5678 E";
    q.height = "179.3";
    q.comment = comment;
    for (const channel_plan& p : plans) {
      chan* c = q.add(p.number, p.code, p.offset);
      if (c == nullptr) return false;
      c->name = p.name;
      c->unit = p.unit;
      c->scale = p.scale;
      c->sensitivity = p.sensitivity;
      c->base = p.base;
      const int n = static_cast<int>(p.first.size());
      if (q.write(p.number, n, p.first.data()) != 0) return false;
      if (!p.second.empty() &&
          q.rewrite(p.number, static_cast<int>(p.second.size()), p.second.data(),
                    p.offset + n + p.gap) != 0)
        return false;
    }
    if (!q.close(0)) return false;
  }
  return write_expect(base);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qvt_write_fixture DIR\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";

  std::vector<double> u2 = sweep(40, 10, 0.75, 0.0);
  u2[3] = missing;
  u2[4] = 10 + 32767.4;  // the largest u2 code, 65534
  u2[5] = 10 + 32768;    // beyond the range: invalid
  u2[6] = 10 - 32767;    // code 0
  std::vector<double> u3 = sweep(25, -5, 1e-3 * 1234.5, 1.0);
  u3[0] = std::nan("");
  std::vector<double> u4 = sweep(50, 43000, 1e-6 * 98765.25, 2.0);
  u4[10] = 43000 + 2147.483648;  // (2^31 - 1) / 1e6 past the centre: invalid
  std::vector<double> f4 = sweep(45, 0, 21.375, 3.0);
  f4[1] = 1e38;   // above the single 1e38: invalid
  f4[2] = -1e38;  // no lower bound
  f4[3] = 9.999999680285692e37;
  std::vector<double> f4b = sweep(30, 1.5, 0.3 * 7.25, 4.0);

  const std::vector<channel_plan> every = {
      {1, 0, 0, "Bx", "nT", 0.5, 2, 10, u2, 9, sweep(6, 10, 0.5, 5.0)},
      {2, 1, 7, "By", "nT", 1e-3, 1, -5, u3, 0, {}},
      {3, 2, 0, "Bz", "nT", 1e-6, 1, 43000, u4, 0, {}},
      {4, 3, 0, "Ex", "mV/km", 1, 1, 0, f4, 3, {missing, 1.25}},
      {5, 3, 2, "Ey", "mV/km", 0.1, 3, 1.5, f4b, 0, {}},
  };
  if (!write_set(dir + "every_encoding", "05.05.2019 12:00:00.250000", 500000,
                 "S}01", "two\nlines }", every))
    return 1;

  const std::vector<channel_plan> slow = {
      {1, 3, 0, "Te", "deg", 1, 1, 0, sweep(12, 21.5, 0.125, 0.5), 0, {}},
  };
  if (!write_set(dir + "long_sampling", "29.02.2020 23:59:59.999999", 90000000,
                 "S02", "", slow))
    return 1;
  std::printf("written to %s\n", dir.c_str());
  return 0;
}
