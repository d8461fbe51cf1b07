// The date work the converter does per input record (parse the record's
// time) and per data set (print start and end in form 3), plus the span
// texts of the header.
#include <benchmark/benchmark.h>

#include <string>

#include "dts/date.h"
#include "dts/span.h"

namespace {

void BM_DateSet(benchmark::State& state) {
  const std::string text = "05.05.2019 12:00:00";
  DT::date d;
  for (auto _ : state) {
    benchmark::DoNotOptimize(d.set(text));
    benchmark::DoNotOptimize(d.usec);
  }
}
BENCHMARK(BM_DateSet);

void BM_DateSetMonthName(benchmark::State& state) {
  const std::string text = "5 May 2019 12:00:00.123456";
  DT::date d;
  for (auto _ : state) {
    benchmark::DoNotOptimize(d.set(text));
    benchmark::DoNotOptimize(d.usec);
  }
}
BENCHMARK(BM_DateSetMonthName);

void BM_DateGetstrForm3(benchmark::State& state) {
  DT::date d;
  d.set("05.05.2019 12:00:00.123456");
  for (auto _ : state) {
    std::string text = d.getstr(3);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_DateGetstrForm3);

// The same into a string that is reused, as a caller writing many dates
// would: no allocation per call.
void BM_DateGetForm3Reused(benchmark::State& state) {
  DT::date d;
  d.set("05.05.2019 12:00:00.123456");
  std::string text;
  for (auto _ : state) {
    d.get(text, 3);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_DateGetForm3Reused);

void BM_TimeSet(benchmark::State& state) {
  const std::string text = "1d 1h 1m 1.5s";
  DT::time t;
  for (auto _ : state) {
    benchmark::DoNotOptimize(t.set(text));
    benchmark::DoNotOptimize(t.usec);
  }
}
BENCHMARK(BM_TimeSet);

void BM_TimeGet(benchmark::State& state) {
  const DT::time t{90061500000};
  for (auto _ : state) {
    std::string text = t.get();
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_TimeGet);

}  // namespace

BENCHMARK_MAIN();
