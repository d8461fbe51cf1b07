// One input pass, for instruction counts and pinned timings of the
// scanner alone (valgrind --tool=callgrind, perf stat):
//
//   driver_input_once write quiet|noisy FILE [DAYS [FIRST]]
//                                      # a day (or DAYS from day FIRST on)
//   driver_input_once read FILE [PARTS [LEVEL]]  # read_samples, 9 channels
//
// `read` prints the records taken, so that a pass that gives none shows.
// LEVEL (scalar, sse2, ssse3, avx2) forces the fixed layout's loop to
// that level of vector code, or the best the processor has below it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/driver/lemi_day.h"
#include "driver/formats/lemi424/fixed_layout.h"
#include "driver/formats/lemi424/lemi424.h"
#include "driver/engine/samples.h"
#include "tests/support/line_route.h"

int main(int argc, char** argv) {
  if (argc >= 4 && argc <= 6 && std::strcmp(argv[1], "write") == 0) {
    const bool noisy = std::strcmp(argv[2], "noisy") == 0;
    if (!noisy && std::strcmp(argv[2], "quiet") != 0) return 2;
    const int days = argc > 4 ? std::atoi(argv[4]) : 1;
    const int first = argc > 5 ? std::atoi(argv[5]) : 0;
    if (days < 1 || first < 0) return 2;
    return lemi_day::write(argv[3],
                           noisy ? lemi_day::kind::noisy : lemi_day::kind::quiet,
                           days, first)
               ? 0
               : 1;
  }
  if (argc >= 3 && argc <= 5 && std::strcmp(argv[1], "read") == 0) {
    const unsigned parts =
        argc >= 4 ? static_cast<unsigned>(std::atoi(argv[3])) : 1;
    if (argc == 5) {
      const char* const names[] = {"scalar", "sse2", "ssse3", "avx2"};
      int l = 0;
      while (l < 4 && std::strcmp(argv[4], names[l]) != 0) ++l;
      if (l == 4) return 2;
      lemi424::fixed_layout::force(static_cast<simd::level>(l));
    }
    file_samples s(9);
    if (read_samples(argv[2], s, parts) != read_status::ok) return 1;
    std::printf("%zu records\n", s.size());
    return 0;
  }
  std::fprintf(stderr,
               "usage: driver_input_once write quiet|noisy FILE [DAYS [FIRST]]\n"
               "       driver_input_once read FILE [PARTS [scalar|sse2|ssse3|avx2]]\n");
  return 2;
}
