// Fuzz target: the response file reader on any bytes.
//
// Any text is read or refused without a crash. A refusal names a line of
// the text; a table read holds rows of finite numbers whose frequencies
// rise from above 0, and its text form reads back to the same doubles
// (bit for bit) and writes the same bytes again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/records/response_file.h"
#include "fuzz_check.h"

namespace {

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  response_table t;
  if (const std::optional<response_problem> p = read_response(text, t)) {
    FUZZ_CHECK(p->line >= 0 && static_cast<std::size_t>(p->line) <= size + 1);
    FUZZ_CHECK(t.frequency.empty());
    FUZZ_CHECK(!response_problem_text(*p).empty());
    return 0;
  }
  FUZZ_CHECK(!t.frequency.empty());
  FUZZ_CHECK(t.amplitude.size() == t.frequency.size() && t.phase_deg.size() == t.frequency.size());
  for (std::size_t i = 0; i < t.frequency.size(); ++i) {
    FUZZ_CHECK(std::isfinite(t.frequency[i]) && std::isfinite(t.amplitude[i]) &&
               std::isfinite(t.phase_deg[i]));
    FUZZ_CHECK(t.frequency[i] > (i == 0 ? 0.0 : t.frequency[i - 1]));
  }
  const std::string written = response_text(t);
  response_table back;
  FUZZ_CHECK(!read_response(written, back));
  FUZZ_CHECK(same_bits(back.frequency, t.frequency) && same_bits(back.amplitude, t.amplitude) &&
             same_bits(back.phase_deg, t.phase_deg));
  FUZZ_CHECK(back.units == t.units);
  FUZZ_CHECK(response_text(back) == written);
  return 0;
}
