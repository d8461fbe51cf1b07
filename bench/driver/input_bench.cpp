// The input pass over one day of records (86,400 lines, about 13 MB), a
// quiet day and a noisy one (bench/driver/lemi_day.h):
// read_columns against the line-by-line way, std::getline and
// std::istringstream for the fields and the numbers. Both fill the same
// lemi_columns; the program checks that the columns are equal before
// timing them.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/driver/lemi_day.h"
#include "driver/formats/lemi424/lemi424.h"
#include "tests/support/line_route.h"
#include "driver/engine/samples.h"
#include "tests/support/numbers.h"

namespace {

// The line-by-line pass: what read, spliter and str2double would be with
// the standard streams.
bool read_by_streams(const std::string& path, lemi_columns& cols) {
  cols = lemi_columns{};
  std::ifstream in(path);
  if (!in) return false;
  std::string line, field;
  std::vector<std::string> f;
  const auto number = [](const std::string& s) {
    std::istringstream is(s);
    double v = 0;
    is >> v;
    return v;
  };
  for (std::size_t index = 0; std::getline(in, line); ++index) {
    std::istringstream fields(line);
    f.clear();
    while (fields >> field) f.push_back(field);
    if (f.size() != 24) continue;
    text_column* times[] = {&cols.year, &cols.month,  &cols.day,
                            &cols.hour, &cols.minute, &cols.second};
    for (int k = 0; k < 6; ++k) times[k]->push_back(f[k]);
    std::vector<double>* values[] = {&cols.bx, &cols.by, &cols.bz,
                                     &cols.te, &cols.tf, &cols.ex,
                                     &cols.ey, &cols.ex2, &cols.ey2};
    for (int k = 0; k < 9; ++k) values[k]->push_back(number(f[6 + k]));
    if (index == 0)
      for (int k = 0; k < 5; ++k) cols.position[k] = f[16 + k];
  }
  return true;
}

bool same(const lemi_columns& a, const lemi_columns& b) {
  if (a.size() != b.size() || a.position != b.position) return false;
  const text_column lemi_columns::*times[] = {
      &lemi_columns::year, &lemi_columns::month,  &lemi_columns::day,
      &lemi_columns::hour, &lemi_columns::minute, &lemi_columns::second};
  const std::vector<double> lemi_columns::*values[] = {
      &lemi_columns::bx, &lemi_columns::by, &lemi_columns::bz,
      &lemi_columns::te, &lemi_columns::tf, &lemi_columns::ex,
      &lemi_columns::ey, &lemi_columns::ex2, &lemi_columns::ey2};
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (auto t : times)
      if ((a.*t)[i] != (b.*t)[i]) return false;
    for (auto v : values)
      if (std::bit_cast<std::uint64_t>((a.*v)[i]) !=
          std::bit_cast<std::uint64_t>((b.*v)[i]))
        return false;
  }
  return true;
}

// The day files, each written once for all benchmarks and checked.
const std::string& day_file(lemi_day::kind k = lemi_day::kind::quiet) {
  static std::string paths[2];
  std::string& path = paths[k == lemi_day::kind::noisy ? 1 : 0];
  if (!path.empty()) return path;
  path = (std::filesystem::temp_directory_path() /
          ("mtconv_day_" + std::string(k == lemi_day::kind::noisy ? "noisy_" : "") +
           std::to_string(::getpid()) + ".TXT"))
             .string();
  lemi_day::write(path, k);
  lemi_columns fast, slow;
  if (read_columns(path, fast) != read_status::ok ||
      !read_by_streams(path, slow) || fast.size() != lemi_day::records ||
      !same(fast, slow)) {
    std::fprintf(stderr, "the two input passes differ on %s\n", path.c_str());
    std::exit(1);
  }
  static const bool removed = [] {
    std::atexit([] {
      for (const std::string& p : paths)
        if (!p.empty()) std::filesystem::remove(p);
    });
    return true;
  }();
  (void)removed;
  return path;
}

// Benchmark argument 1 (after the parts): 0 the quiet day, 1 the noisy one.
lemi_day::kind kind_of(std::int64_t arg) {
  return arg == 1 ? lemi_day::kind::noisy : lemi_day::kind::quiet;
}

void BM_read_columns(benchmark::State& state) {
  const std::string& path = day_file();
  for (auto _ : state) {
    lemi_columns cols;
    read_columns(path, cols);
    benchmark::DoNotOptimize(cols.bx.data());
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_read_columns)->Unit(benchmark::kMillisecond);

// The conversion's input pass: samples of nine channels, the file read in
// one part or in two side by side; the quiet day and the noisy one.
void BM_read_samples(benchmark::State& state) {
  const std::string& path = day_file(kind_of(state.range(1)));
  const auto parts = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    file_samples s(9);
    read_samples(path, s, parts);
    benchmark::DoNotOptimize(s.stored(1));
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_read_samples)
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->ArgNames({"parts", "noisy"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_getline_istringstream(benchmark::State& state) {
  const std::string& path = day_file();
  for (auto _ : state) {
    lemi_columns cols;
    read_by_streams(path, cols);
    benchmark::DoNotOptimize(cols.bx.data());
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_getline_istringstream)->Unit(benchmark::kMillisecond);

// The parse alone, from text already in memory.
void BM_parse_lines(benchmark::State& state) {
  std::ifstream in(day_file(kind_of(state.range(0))), std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  for (auto _ : state) {
    lemi_columns cols;
    parse_lines(text, cols);
    benchmark::DoNotOptimize(cols.bx.data());
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_parse_lines)->Arg(0)->Arg(1)->ArgName("noisy")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
