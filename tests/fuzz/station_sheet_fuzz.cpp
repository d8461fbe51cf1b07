// Fuzz target: the station sheet on any bytes.
//
// The first byte chooses the station (S01 or the empty name) and whether
// the quality channels are written; the rest is the sheet. Whatever it
// holds, reading ends with a row or a problem, never both: a problem has
// a line and column within the text, and its text is one line. A row that
// is taken must come back from the header comment and the channel
// comments it gives as a reader splits them: at line feeds, then each
// line at its first ": ", the serial behind the format's first line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/formats/lemi424/lemi424.h"
#include "driver/output/set_metadata.h"
#include "driver/records/station_sheet.h"
#include "fuzz_check.h"

namespace {

std::vector<std::string> names(int cmp, bool quality) {
  const channel_list l = lemi424::descriptor.channels(cmp, quality);
  std::vector<std::string> n;
  for (int k = 1; k <= l.size; ++k) n.emplace_back(l.channel(k).name);
  return n;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t i; (i = text.find('\n', from)) != std::string::npos; from = i + 1)
    lines.push_back(text.substr(from, i - from));
  lines.push_back(text.substr(from));
  return lines;
}

void comes_back(const std::vector<std::string>& lines,
                const std::vector<meta_line>& meta, std::size_t first) {
  FUZZ_CHECK(lines.size() == first + meta.size());
  for (std::size_t k = 0; k < meta.size(); ++k) {
    const std::string& l = lines[first + k];
    const std::size_t colon = l.find(": ");
    FUZZ_CHECK(colon != std::string::npos);
    FUZZ_CHECK(l.substr(0, colon) == meta[k].first);
    FUZZ_CHECK(l.substr(colon + 2) == meta[k].second);
    FUZZ_CHECK(!meta[k].second.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string station = data[0] & 1 ? "S01" : "";
  const bool quality = (data[0] & 2) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  static const std::vector<std::string> known = names(3, true);
  const std::vector<std::string> written = names(3, quality);

  const sheet_reading r = read_station_sheet(text, station, known, written);
  if (r.problem) {
    const std::string t = sheet_problem_text("s.csv", station, *r.problem);
    FUZZ_CHECK(t.find('\n') == t.size() - 1);
    FUZZ_CHECK(r.problem->line >= 0 && r.problem->column >= 0);
    FUZZ_CHECK(static_cast<std::size_t>(r.problem->line) <= size);
    return 0;
  }
  const station_metadata& m = r.station;
  const std::string format = lemi424::descriptor.comment;
  const std::vector<std::string> head = lines_of(header_comment(format, m));
  FUZZ_CHECK(head[0] == format + m.serial);
  FUZZ_CHECK(m.serial.find('\n') == std::string::npos);
  comes_back(head, m.lines, 1);
  for (const auto& c : m.channels) {
    FUZZ_CHECK(m.channel(c.name) == &c);
    if (!c.lines.empty()) comes_back(lines_of(channel_comment(c)), c.lines, 0);
  }
  return 0;
}
