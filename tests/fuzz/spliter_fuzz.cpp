// Fuzz target: field splitting and the input pass on any bytes.
//
// spliter must cut a line into the non-empty runs of non-blank bytes,
// losing or adding nothing; split_fields must give the same fields into a
// span and stop when the span is full; and the fast input pass over a
// whole file must give exactly the records that splitting it line by
// line gives: the 24-field lines, their time texts, their values read by
// str2double where the whole field is one number (NaN where it is not),
// the quality fields likewise when asked for, and the position from a
// first line that is a record. The conversion's samples of the same text
// (times and stored values, read in chunks of any size, with and without
// the quality channels, the logger's fixed layout on each level of vector
// code the processor has, or off) must be those of these records.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "driver/formats/lemi424/fixed_layout.h"
#include "driver/formats/lemi424/lemi424.h"
#include "tests/support/line_route.h"
#include "driver/engine/samples.h"
#include "driver/engine/simd.h"
#include "driver/engine/text.h"
#include "qvt/encoding.h"
#include "tests/support/numbers.h"
#include "fuzz_check.h"

namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void check_fields(const std::string& line) {
  const std::vector<std::string> fields = spliter(line);
  std::string joined, kept;
  for (const std::string& f : fields) {
    FUZZ_CHECK(!f.empty());
    for (char c : f) FUZZ_CHECK(!is_space(c));
    joined += f;
  }
  for (char c : line)
    if (!is_space(c)) kept += c;
  FUZZ_CHECK(joined == kept);
  // Fields are maximal: their number is the number of runs.
  std::size_t runs = 0;
  for (std::size_t i = 0; i < line.size(); ++i)
    if (!is_space(line[i]) && (i == 0 || is_space(line[i - 1]))) ++runs;
  FUZZ_CHECK(runs == fields.size());

  std::vector<std::string_view> all(fields.size() + 1);
  FUZZ_CHECK(split_fields(line, all) == fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) FUZZ_CHECK(all[i] == fields[i]);
  std::string_view few[lemi424::record_fields + 1];
  const std::size_t n = split_fields(line, few);
  FUZZ_CHECK(n == std::min(fields.size(), lemi424::record_fields + 1));
  for (std::size_t i = 0; i < n; ++i) FUZZ_CHECK(few[i] == fields[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  lemi_columns cols;
  parse_lines(text, cols);
  lemi_columns with_quality;
  parse_lines(text, with_quality, 4096, true);
  const auto value = [](const std::string& field) {
    return is_decimal_number(field) ? str2double(field)
                                    : std::numeric_limits<double>::quiet_NaN();
  };

  std::size_t records = 0;
  std::size_t begin = 0;
  for (std::size_t index = 0;; ++index) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    check_fields(line);
    const std::vector<std::string> f = spliter(line);
    if (f.size() == lemi424::record_fields) {
      FUZZ_CHECK(records < cols.size());
      const std::size_t r = records++;
      FUZZ_CHECK(cols.year[r] == f[0] && cols.month[r] == f[1] &&
                 cols.day[r] == f[2] && cols.hour[r] == f[3] &&
                 cols.minute[r] == f[4] && cols.second[r] == f[5]);
      const double* values[] = {&cols.bx[r], &cols.by[r], &cols.bz[r],
                                &cols.te[r], &cols.tf[r], &cols.ex[r],
                                &cols.ey[r], &cols.ex2[r], &cols.ey2[r]};
      for (std::size_t k = 0; k < 9; ++k)
        FUZZ_CHECK(same_bits(*values[k], value(f[6 + k])));
      FUZZ_CHECK(r < with_quality.size());
      const double quality[] = {with_quality.ubat[r], with_quality.nsat[r],
                                with_quality.fix[r], with_quality.tdiff[r]};
      const std::size_t quality_fields[] = {15, 21, 22, 23};
      for (std::size_t k = 0; k < 4; ++k)
        FUZZ_CHECK(same_bits(quality[k], value(f[quality_fields[k]])));
      if (index == 0)
        for (std::size_t k = 0; k < 5; ++k)
          FUZZ_CHECK(cols.position[k] == f[16 + k]);
    } else if (index == 0) {
      for (const std::string& p : cols.position) FUZZ_CHECK(p.empty());
    }
    if (end == text.size()) break;
    begin = end + 1;
  }
  FUZZ_CHECK(records == cols.size());
  for (const text_column* c : {&cols.year, &cols.month, &cols.day, &cols.hour,
                               &cols.minute, &cols.second})
    FUZZ_CHECK(c->size() == records);

  FUZZ_CHECK(with_quality.size() == records && cols.ubat.empty());

  for (const bool quality : {false, true}) {
    const auto channels = lemi424::channels_of(3, quality);
    const file_samples want =
        to_samples(quality ? with_quality : cols, channels);
    for (const std::size_t chunk : {std::size_t{4096}, 1 + size % 97}) {
      for (const simd::level level : {simd::level::scalar, simd::level::sse2,
                                      simd::level::ssse3, simd::level::avx2}) {
        if (!simd::has(level)) continue;
        lemi424::fixed_layout::force(level);
        file_samples s(channels.size);
        parse_lines(text, s, channels, chunk);
        lemi424::fixed_layout::unforce();
        FUZZ_CHECK(s.size() == want.size() && s.site == want.site &&
                   s.one_per_second() == want.one_per_second());
        for (std::size_t r = 0; r < s.size(); ++r) {
          FUZZ_CHECK(s.time(r) == want.time(r));
          for (int k = 1; k <= channels.size; ++k)
            FUZZ_CHECK(s.stored(k)[r] == want.stored(k)[r] &&
                       (s.may_hold_invalid() || s.stored(k)[r] != qvt_enc::f4_invalid));
        }
      }
    }
  }
  return 0;
}
