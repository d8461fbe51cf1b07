// A day of 1 Hz samples on 9 f4 channels, as the converter writes it, with
// a few gaps; every run reopens the data set, as the program does.
//
// Targets: the summary in under 50 ms, CSV text at 20 MB/s or more.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <system_error>
#include <filesystem>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "qvt/iqvt.h"
#include "qvt/qvt.h"
#include "qvtinfo/csv.h"
#include "qvtinfo/dataset.h"
#include "qvtinfo/plot.h"
#include "qvtinfo/summary.h"

namespace {

constexpr int day = 86400;

// The data set lives in a temporary directory for the whole run and is
// removed when the program ends.
struct day_files {
  std::filesystem::path dir;
  std::string base;

  day_files() {
    dir = std::filesystem::temp_directory_path() /
          ("qvtinfo_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    base = (dir / "S01_day").string();
    qvt q;
    if (!q.create(base)) std::abort();
    q.date.set("05.05.2019 00:00:00");
    q.sampling = DT::time{1000000};
    q.length = day;
    q.site = "S01";
    std::vector<double> v(day);
    for (int c = 1; c <= 9; ++c) {
      chan* ch = q.add(c, 3, 0);
      ch->name = {'C', static_cast<char>('0' + c)};
      ch->unit = "nT";
      for (int i = 0; i < day; ++i)
        v[std::size_t(i)] = 48000.0 + c * 10 + 25 * std::sin(i * 0.001 * c) +
                            (i % 97) * 0.013;
      for (int g = 0; g < 12; ++g)  // a dozen lost minutes in the day
        for (int i = 0; i < 60; ++i) v[std::size_t(g * 7000 + 300 + i)] = 2e38;
      if (q.write(c, day, v.data()) > 0) std::abort();
    }
    if (!q.close(0)) std::abort();
  }
  ~day_files() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const std::string& day_set() {
  static const day_files files;
  return files.base;
}

// Counts the text and drops it, so that only producing it is measured.
class counting_buf : public std::streambuf {
 public:
  std::size_t n = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize k) override {
    n += static_cast<std::size_t>(k);
    return k;
  }
  int overflow(int c) override {
    ++n;
    return c;
  }
};

void BM_Summary(benchmark::State& state) {
  const std::string& base = day_set();
  for (auto _ : state) {
    iqvt set;
    if (!set.open(base)) state.SkipWithError("open failed");
    const qvtinfo::dataset d = qvtinfo::view(set);
    qvtinfo::summary s;
    if (qvtinfo::summarize(d, s)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(s.gap_runs);
  }
  state.SetLabel("one day, 9 channels, open + summary");
}
BENCHMARK(BM_Summary)->Unit(benchmark::kMillisecond);

void BM_Csv(benchmark::State& state) {
  const std::string& base = day_set();
  std::size_t bytes = 0;
  for (auto _ : state) {
    iqvt set;
    if (!set.open(base)) state.SkipWithError("open failed");
    const qvtinfo::dataset d = qvtinfo::view(set);
    counting_buf buf;
    std::ostream os(&buf);
    if (qvtinfo::write_csv(os, d)) state.SkipWithError("read failed");
    bytes += buf.n;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetLabel("CSV text out");
}
BENCHMARK(BM_Csv)->Unit(benchmark::kMillisecond);

void BM_Plot(benchmark::State& state) {
  const std::string& base = day_set();
  std::size_t size = 0;
  for (auto _ : state) {
    iqvt set;
    if (!set.open(base)) state.SkipWithError("open failed");
    const qvtinfo::dataset d = qvtinfo::view(set);
    std::string svg;
    if (qvtinfo::render_svg(svg, d)) state.SkipWithError("read failed");
    size = svg.size();
  }
  state.counters["svg_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_Plot)->Unit(benchmark::kMillisecond);

// A header's worth of channels of one sample each, at the last indices
// of a range of 2^31: the reports walk what the channels hold, so the
// time follows the channels, not the range (before, minutes a channel).
qvtinfo::dataset sparse_set(int channels) {
  qvtinfo::dataset d;
  d.path = "sparse";
  d.date = DT::date{63719092800000000LL};
  d.sampling = DT::time{1000000};
  d.length = 2147483647;
  for (int k = 0; k < channels; ++k) {
    qvtinfo::channel_info c;
    c.number = k + 1;
    c.name = "C";
    c.name += std::to_string(k + 1);
    c.code = "f4";
    c.offset = 2147483646 - k;
    c.length = 1;
    d.chans.push_back(c);
  }
  d.read = [&d](std::size_t k, int n, double* v, int start) {
    for (int i = 0; i < n; ++i)
      v[i] = std::int64_t{start} + i == d.chans[k].offset ? 1.0 : NAN;
    return 0;
  };
  return d;
}

void BM_SparseSummary(benchmark::State& state) {
  const qvtinfo::dataset d = sparse_set(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    qvtinfo::summary s;
    if (qvtinfo::summarize(d, s)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(s.gap_runs);
  }
  state.SetLabel("channels of one sample over 2^31 indices");
}
BENCHMARK(BM_SparseSummary)->Arg(16)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_SparsePlot(benchmark::State& state) {
  const qvtinfo::dataset d = sparse_set(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::string svg;
    if (qvtinfo::render_svg(svg, d)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(svg.size());
  }
}
BENCHMARK(BM_SparsePlot)->Arg(16)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
