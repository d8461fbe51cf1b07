// Single-sample rewrites, the converter's pattern: one sample per channel
// per second of a day, interleaved over 9 f4 channels, each sample its own
// seek and write. The same done with std::fstream::seekp plus a 4-byte
// write per sample is the baseline that qvt::rewrite must beat by far.
//
// Two shapes: "fresh" rewrites empty channels (every sample extends the
// file), "filled" first fills each channel with no-data samples and then
// rewrites them in place, as the converter does after its fill block.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "qvt/byte_order.h"
#include "qvt/encoding.h"
#include "qvt/qvt.h"

namespace {

constexpr int samples = 86400;
constexpr int channels = 9;

class scratch {
 public:
  scratch()
      : path_(std::filesystem::temp_directory_path() /
              ("qvt_bench_" +
               std::to_string(std::chrono::steady_clock::now()
                                  .time_since_epoch()
                                  .count()))) {
    std::filesystem::create_directories(path_);
  }
  ~scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& n) const { return (path_ / n).string(); }

 private:
  std::filesystem::path path_;
};

double value(int i, int k) { return 0.001 * i + k; }

void run_qvt(benchmark::State& state, bool filled) {
  scratch dir;
  const std::vector<double> fill(samples, static_cast<double>(2e38f));
  for (auto _ : state) {
    qvt q;
    q.create(dir / "set");
    for (int k = 1; k <= channels; ++k) {
      q.add(k, 3, 0);
      if (filled) q.write(k, samples, fill.data());
    }
    for (int i = 0; i < samples; ++i)
      for (int k = 1; k <= channels; ++k) {
        const double x = value(i, k);
        q.rewrite(k, 1, &x, i);
      }
    if (!q.close(0)) state.SkipWithError("close failed");
  }
  state.SetItemsProcessed(state.iterations() * samples * channels);
}

void run_fstream(benchmark::State& state, bool filled) {
  scratch dir;
  for (auto _ : state) {
    std::vector<std::unique_ptr<std::fstream>> files;
    for (int k = 1; k <= channels; ++k) {
      files.push_back(std::make_unique<std::fstream>(
          dir / ("set." + std::to_string(k)),
          std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc));
      if (filled) {
        std::vector<unsigned char> block(samples * 4);
        for (int i = 0; i < samples; ++i)
          qvt_bytes::put_le(block.data() + 4 * i, qvt_enc::f4_invalid, 4);
        files.back()->write(reinterpret_cast<const char*>(block.data()),
                            static_cast<std::streamsize>(block.size()));
      }
    }
    for (int i = 0; i < samples; ++i)
      for (int k = 1; k <= channels; ++k) {
        unsigned char b[4];
        qvt_bytes::put_le(b, qvt_enc::encode_f4(value(i, k), 0, 1), 4);
        std::fstream& f = *files[static_cast<std::size_t>(k - 1)];
        f.seekp(static_cast<std::streamoff>(i) * 4);
        f.write(reinterpret_cast<const char*>(b), 4);
      }
    for (auto& f : files) {
      f->close();
      if (f->fail()) state.SkipWithError("close failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * samples * channels);
}

void BM_qvt_rewrite_fresh(benchmark::State& s) { run_qvt(s, false); }
void BM_fstream_seekp_fresh(benchmark::State& s) { run_fstream(s, false); }
void BM_qvt_rewrite_filled(benchmark::State& s) { run_qvt(s, true); }
void BM_fstream_seekp_filled(benchmark::State& s) { run_fstream(s, true); }

BENCHMARK(BM_qvt_rewrite_fresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fstream_seekp_fresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_qvt_rewrite_filled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fstream_seekp_filled)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
