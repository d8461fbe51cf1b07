// Fuzz target: one LEMI-424 file through the whole conversion.
//
// The bytes are the file 201905051200.TXT of an input directory; run()
// converts it into an output directory, both in a scratch directory of
// this process, with the components option taken from the input's size.
// Whatever the file holds, the run ends with status 0 or 1, and:
// - status 0: "Done!" ends standard output, and the header reads back
//   with status 0, with the channels the option selects;
// - status 1: an error was printed, no "Done!", and the header is either
//   missing (nothing was created) or the empty file create made.
//
// A file whose grid would hold 65,536 samples or more, but still few
// enough to be built, is not converted: it would cost the disk and memory
// of a long survey for every input. Ranges too long for a grid still run,
// since the program refuses them before it allocates anything.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/formats/table.h"
#include "driver/program/run.h"
#include "driver/formats/lemi424/record_time.h"
#include "tests/support/line_route.h"
#include "fuzz_check.h"
#include "qvt/iqvt.h"
#include "tests/support/slurp.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t max_samples = 65536;

// The records are the lines of the file's layout: as many fields as its
// first line of 16 or 24 (with GPS or without).
bool too_long(const std::string& text) {
  std::size_t layout = 0;
  std::int64_t first = -1, last = -1;
  std::size_t records = 0;
  std::string_view rest(text);
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    const std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    std::array<std::string_view, 25> f;
    const std::size_t n = split_fields(line, f);
    if (layout == 0 && (n == 16 || n == 24)) layout = n;
    if (n != layout) continue;
    const std::int64_t t = lemi424::record_time::of(f[0], f[1], f[2], f[3], f[4], f[5]);
    if (records++ == 0) first = t;
    last = t;
  }
  if (records < 2 || first < 0 || last <= first) return false;
  const std::int64_t n = (last - first) / 1000000 + 1;
  return n >= max_samples && n <= std::numeric_limits<std::int32_t>::max();
}

// Runs mtconv's run() with its console captured.
int convert(const std::string& in, const std::string& out, int cmp,
            std::string& printed, std::string& errors) {
  const std::vector<std::string> args = {"mtconv", in, out, "S01",
                                         std::to_string(cmp)};
  std::ostringstream o, e;
  std::string converting;
  const int status = run(args, o, e, product_formats(), converting);
  printed = o.str();
  errors = e.str();
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const temp_dir dir;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (too_long(text)) return 0;

  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  for (const fs::path& d : {in, out}) {
    fs::remove_all(d);
    fs::create_directories(d);
  }
  write_file(in / "201905051200.TXT", text);

  const int cmp = static_cast<int>(size % 4);
  std::string printed, errors;
  const int status =
      convert(in.string() + "/", out.string() + "/", cmp, printed, errors);

  const fs::path header = out / "S01_201905051200.qvt";
  const bool done = printed.ends_with("Done!\n");
  if (status == 0) {
    FUZZ_CHECK(done);
    iqvt h;
    FUZZ_CHECK(h.open(header.string()));
    FUZZ_CHECK(h.status == 0);
    const std::size_t channels[4] = {3, 5, 7, 9};
    FUZZ_CHECK(h.chans.size() == channels[cmp]);
    FUZZ_CHECK(h.length >= 2);
    for (const auto& c : h.chans)
      FUZZ_CHECK(fs::file_size(out / ("S01_201905051200." +
                                      std::to_string(c->channel))) ==
                 static_cast<std::uintmax_t>(h.length) * 4);
  } else {
    FUZZ_CHECK(status == 1);
    FUZZ_CHECK(!done);
    FUZZ_CHECK(!errors.empty() && errors.back() == '\n');
    FUZZ_CHECK(!fs::exists(header) || fs::file_size(header) == 0);
  }
  return 0;
}
