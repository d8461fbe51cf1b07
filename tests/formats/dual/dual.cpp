/*
 * Turns a text log of one record a line, a time and two values, into samples, and offers that
 * reader to the engine as one logger_format. read hands scan_file a factory, and each sink made by
 * it names the fields to convert and appends the records it is given. A time that does not parse
 * becomes -1 and its record is still appended, so later steps must expect that value.
 */
#include "tests/formats/dual/dual.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "driver/engine/samples.h"
#include "driver/engine/scan_file.h"
#include "driver/engine/scanner.h"
#include "dts/calendar.h"
#include "dts/units.h"

namespace dual {
namespace {

constexpr channel_row channel_table[] = {{"H", "nT", 1}, {"Z", "nT", 2}};
static_assert(std::size(channel_table) <= max_channels);

struct record_format {
  static constexpr std::size_t fields = 3;
  static constexpr std::size_t kept = 3;
  static constexpr std::size_t first_kept = 3;
  static constexpr std::size_t numbers = std::size(channel_table);
};

// The value of the n digits of t from `at` on, or -1 when one is no digit.
int digits(std::string_view t, std::size_t at, std::size_t n) {
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (t[i] < '0' || t[i] > '9') return -1;
    v = v * 10 + (t[i] - '0');
  }
  return v;
}

// "YYYY-MM-DDThh:mm:ss" as a DT::date count; -1 for anything else.
std::int64_t time_of(std::string_view t) {
  // The length test comes first because digits indexes without a bounds check.
  if (t.size() != 19 || t[4] != '-' || t[7] != '-' || t[10] != 'T' ||
      t[13] != ':' || t[16] != ':')
    return -1;
  const int y = digits(t, 0, 4), mo = digits(t, 5, 2), d = digits(t, 8, 2);
  const int h = digits(t, 11, 2), mi = digits(t, 14, 2), s = digits(t, 17, 2);
  // A -1 from digits fails the lower bounds here, and the month is checked before lMonth gets it.
  if (y < 0 || mo < 1 || mo > 12 || d < 1 || d > DT::lMonth(mo, y) ||
      h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
    return -1;
  const std::int64_t day = DT::absDay(d, mo, y);
  // 12:00:05 on day D gives D * 86400 + 43205 seconds, then microseconds; the 64-bit day keeps the
  // product from overflowing int.
  return (((day * 24 + h) * 60 + mi) * 60 + s) * DT::usec_per_second;
}

struct sink {
  using format = record_format;
  file_samples* samples;
  channel_list channels;
  std::array<std::size_t, max_channels> fields;

  // The span points into this sink's own array, so it must not outlive the sink.
  std::span<const std::size_t> number_fields() const {
    return std::span<const std::size_t>(fields).first(
        static_cast<std::size_t>(channels.size));
  }
  template <class Record>
  void take(const Record& r) {
    // k counts channels, not fields of the line: Z is k = 1 but field 2.
    double values[max_channels];
    for (int k = 0; k < channels.size; ++k)
      values[k] = r.number(static_cast<std::size_t>(k));
    samples->push_back(time_of(r.text(0)), values);
  }
  template <class Record>
  void first_line(const Record&) {}
  std::size_t size() const { return samples->size(); }
  void reserve(std::size_t records) { samples->reserve(samples->size() + records); }
  void populate(std::size_t records) { samples->populate(records); }
  void not_record() { ++samples->counts.lines_not_records; }
  void reset() { samples->reset(); }
};

read_status read(const std::string& path, const channel_list& channels,
                 file_samples& samples, const read_request& request) {
  // Starting afresh drops earlier records and fits the channel count to this request.
  samples = file_samples(channels.size);
  return scanner::scan_file(path, samples, request, [&](file_samples& s) {
    return sink{&s, channels, channels.fields()};
  });
}

bool takes(std::string_view name) {
  // The ending is case-sensitive, and a bare ".dat" is refused as it would leave an empty set
  // name.
  return name.size() > 4 && name.ends_with(".dat");
}

std::string set_name(std::string_view name) {
  // Expects a name that takes accepted: "201905051200.dat" gives "201905051200".
  return std::string(name.substr(0, name.size() - 4));
}

// Option 0 writes H alone, every other both; the logger has no quality
// fields.
channel_list channels(int components, bool) {
  return channel_list::first(channel_table, components == 0 ? 1 : 2);
}

}  // namespace

const logger_format descriptor = {
    "DUAL-2",
    takes,
    set_name,
    channels,
    read,
    "DUAL-2 two-channel logger",
    {
        "Usage: dual IN OUT STATION CMP\n",
        "IN is empty",
        "  cannot read the DUAL-2 file\n",
        "cannot list ",
        "no DUAL-2 files in ",
    },
};

}  // namespace dual
