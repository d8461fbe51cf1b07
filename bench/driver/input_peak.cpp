// Peak memory of the input pass over one day of records.
//
//   driver_input_peak [FILE]
//
// Writes the day to FILE (a temporary file when none is given), reads it
// with read_columns and prints the file size and the process's peak
// resident memory before and after. Without a FILE argument the file is
// removed at the end.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/driver/lemi_day.h"
#include "driver/formats/lemi424/lemi424.h"
#include "tests/support/line_route.h"

namespace {

long peak_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;  // KiB on Linux
}

}  // namespace

int main(int argc, char** argv) {
  const bool temporary = argc < 2;
  const std::string path =
      temporary ? (std::filesystem::temp_directory_path() /
                   ("mtconv_peak_" + std::to_string(::getpid()) + ".TXT"))
                      .string()
                : argv[1];
  if (!lemi_day::write(path)) return 1;
  const double file_mib =
      static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);

  const long before = peak_kib();
  lemi_columns cols;
  if (read_columns(path, cols) != read_status::ok) return 1;
  const long after = peak_kib();

  std::printf("file %.1f MiB, %zu records\n", file_mib, cols.size());
  std::printf("peak resident before the pass %.1f MiB, after %.1f MiB\n",
              before / 1024.0, after / 1024.0);
  std::printf("peak / file %.2f (pass alone %.2f)\n",
              after / 1024.0 / file_mib, (after - before) / 1024.0 / file_mib);
  if (temporary) std::filesystem::remove(path);
  return 0;
}
