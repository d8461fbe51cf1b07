/*
 * Writes a heading line, then lets scan feed blocks of samples to a callback that formats them
 * into a text buffer, passed to the stream whenever it runs short.
 */
#include "qvtinfo/csv.h"

#include <algorithm>
#include <ostream>
#include <vector>

#include "qvtinfo/format.h"

namespace qvtinfo {

std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  q += '"';
  return q;
}

read_failure write_csv(std::ostream& os, const dataset& d, int block) {
  std::string head = "time";
  for (const auto& c : d.chans) {
    head += ',';
    head += csv_field(c.unit.empty() ? c.name : c.name + " [" + c.unit + "]");
  }
  head += '\n';
  os.write(head.data(), static_cast<std::streamsize>(head.size()));

  const std::size_t k = d.chans.size();
  // Longest line: the time, a comma and a value per channel, and the newline; the writes below are
  // unchecked and rely on it.
  const std::size_t line_max =
      max_time_chars + k * (max_value_chars + 1) + 1;
  // Large chunks keep the stream calls rare; the chunk is flushed before a
  // line could overrun it.
  const std::size_t chunk = std::max<std::size_t>(std::size_t{1} << 18, 4 * line_max);
  std::vector<char> buf(chunk);
  char* const end = buf.data() + buf.size();
  char* p = buf.data();
  iso_clock clock(fraction_digits(d.date.usec, d.sampling.usec));

  const auto f = [&](std::int64_t start, int n, const double* const* cols) {
    for (int i = 0; i < n; ++i) {
      if (static_cast<std::size_t>(end - p) < line_max) {
        os.write(buf.data(), p - buf.data());
        p = buf.data();
      }
      p = clock.put(p, time_of(d, start + i));
      for (std::size_t c = 0; c < k; ++c) {
        *p++ = ',';
        p = put_value(p, cols[c][i]);
      }
      *p++ = '\n';
    }
  };
  // Without a none callback scan passes on each index of the range, even where no channel holds
  // samples, and leaves no column pointer null.
  const read_failure rf = scan(d, range_of(d), block, f);
  // Runs after a failed read too, so the lines of the blocks before it still reach the stream.
  os.write(buf.data(), p - buf.data());
  return rf;
}

}  // namespace qvtinfo
