#include "driver/lemi424.h"

#include <bit>
#include <cstring>
#include <filesystem>
#include <span>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "driver/processors.h"
#include "driver/scanner.h"

namespace fs = std::filesystem;

std::string lemi424::record_time::date_text(
    std::string_view y, std::string_view mo, std::string_view d,
    std::string_view h, std::string_view mi, std::string_view s) {
  std::string t;
  t.reserve(y.size() + mo.size() + d.size() + h.size() + mi.size() +
            s.size() + 5);
  t.append(d).append(".").append(mo).append(".").append(y).append(" ");
  t.append(h).append(":").append(mi).append(":").append(s);
  return t;
}

namespace {

using lemi424::channel_list;

// The scanner's records into samples: each record's time and the values
// of the listed channels. Only the numbers that a listed channel needs
// are read.
template <class Format>
struct sample_sink {
  using format = Format;
  using laid_out = scanner::laid_out_record<Format>;

  sample_sink(lemi_samples& s, const channel_list& c)
      : samples(s), channels(c), fields(c.fields()) {}

  lemi_samples& samples;
  const channel_list channels;
  // The channels' fields: the layouts hold the numbers in channel order.
  const std::array<std::size_t, std::size(lemi424::channel_table)> fields;
  lemi424::record_time::clock clock{};

  std::span<const std::size_t> number_fields() const {
    return std::span<const std::size_t>(fields).first(
        static_cast<std::size_t>(channels.size));
  }

  void take(const scanner::scanned_record<Format>& r) {
    double values[lemi_samples::max_channels];
    for (int k = 0; k < channels.size; ++k)
      values[k] = r.number(static_cast<std::size_t>(k));
    samples.push_back(time(r), values);
  }
  void take(const laid_out& r) {
    std::uint32_t stored[lemi_samples::max_channels];
    const int n = channels.size;
    // A shaped number is below 10^8 in magnitude: its single is the
    // stored value, with no range to check. Two at a time, as the
    // vector reader takes them.
    int k = 0;
    for (; k + 1 < n; k += 2) {
      const auto a = r.number_field(static_cast<std::size_t>(k));
      const auto b = r.number_field(static_cast<std::size_t>(k + 1));
      double v[2];
      if (text_detail::read_shaped2(a.begin, a.shape, b.begin, b.shape, v)) {
        stored[k] = std::bit_cast<std::uint32_t>(static_cast<float>(v[0]));
        stored[k + 1] = std::bit_cast<std::uint32_t>(static_cast<float>(v[1]));
      } else {
        stored[k] = one_stored(r, static_cast<std::size_t>(k));
        stored[k + 1] = one_stored(r, static_cast<std::size_t>(k + 1));
      }
    }
    if (k < n) stored[k] = one_stored(r, static_cast<std::size_t>(k));
    samples.push_back_stored(laid_out_time(r), stored);
  }
  template <class Record>
  void first_line(const Record& r) {
    lemi424::take_position(r, samples.position);
  }
  std::size_t size() const { return samples.size(); }
  void reserve(std::size_t records) {
    samples.reserve(samples.size() + records);
  }
  void populate(std::size_t records) { samples.populate(records); }
  void reset() { samples = lemi_samples(samples.channels()); }

 private:
  // The stored value of number j of a laid-out line.
  MTCONV_OUT_OF_LINE static std::uint32_t one_stored(const laid_out& r,
                                                     std::size_t j) {
    const auto f = r.number_field(j);
    double v;
    return text_detail::read_shaped(f.begin, f.shape, v)
               ? std::bit_cast<std::uint32_t>(static_cast<float>(v))
               : stored_value(field_number_at(f.begin));
  }

  template <class Record>
  std::int64_t time(const Record& r) {
    return clock(r.text(0), r.text(1), r.text(2), r.text(3), r.text(4),
                 r.text(5));
  }

  // The time of a laid-out line. Its date fields and their separators
  // are one run of bytes at a fixed place; while that run repeats (a
  // day of records), so does the day, and only the time of day is read.
  std::int64_t laid_out_time(const laid_out& r) {
    // The date fields are read as texts: the layout fixes where they are.
    const std::string_view first = r.text(0), third = r.text(2);
    const std::size_t span =
        static_cast<std::size_t>(third.data() + third.size() - first.data());
    // The masks below keep the run's bytes of little-endian words.
    if (std::endian::native != std::endian::little || span > 16)
      return time(r);
    // The run and the time fields behind it are in the line: 16 bytes
    // from its start are readable.
    std::uint64_t lo, hi;
    std::memcpy(&lo, first.data(), 8);
    std::memcpy(&hi, first.data() + 8, 8);
    const unsigned rest = static_cast<unsigned>(16 - span) * 8;  // bits past it
    if (rest >= 64) {
      lo &= ~std::uint64_t{0} >> (rest - 64);
      hi = 0;
    } else {
      hi &= ~std::uint64_t{0} >> rest;
    }
    const std::int64_t day =
        days_(date_run{lo, hi, span}, r.text(0), r.text(1), r.text(2));
    std::int64_t count;
    return day >= 0 && lemi424::record_time::plain_time(
                           day, r.text(3), r.text(4), r.text(5), count)
               ? count
               : time(r);
  }

  // The bytes of a line's date fields and their separators, and their
  // length: equal runs hold equal fields.
  struct date_run {
    std::uint64_t lo, hi;
    std::size_t span;
    bool operator==(const date_run&) const = default;
  };
  lemi424::record_time::day_cache<date_run> days_;
};

#ifndef _WIN32
// Files of this size or more are read in parts side by side, one thread a
// part, when the machine has the processors: a day's file parses in
// about half the time on two. An hour's file would gain less than a
// thread and a part's own memory cost, and the conversion reads the next
// of those while it writes this one's data set.
constexpr std::uint64_t split_min = std::uint64_t{4} << 20;
constexpr unsigned max_parts = 2;

unsigned reading_parts(std::uint64_t size) {
  if (size < split_min) return 1;
  return std::clamp(usable_processors(), 1u, max_parts);
}

// read_samples of the open file of `size` bytes in `parts` parts.
template <class Format>
read_status read_in_parts(std::FILE* file, std::uint64_t size, unsigned parts,
                          lemi_samples& samples, const channel_list& channels) {
  // Every part at least a byte: the bounds then strictly increase.
  parts = static_cast<unsigned>(std::min<std::uint64_t>(
      std::max(parts, 1u), std::max<std::uint64_t>(size, 1)));
  std::vector<lemi_samples> part;
  for (unsigned k = 0; k < parts; ++k) part.emplace_back(channels.size);
  std::vector<sample_sink<Format>> sinks;
  for (lemi_samples& p : part) sinks.emplace_back(p, channels);
  const bool all = scanner::read_parts(
      ::fileno(file), size, std::span<sample_sink<Format>>(sinks));
  std::fclose(file);
  if (!all) return read_status::read_failed;  // not taken half
  samples = std::move(part[0]);
  for (std::size_t k = 1; k < part.size(); ++k) samples.append(part[k]);
  return read_status::ok;
}
#endif

template <class Format>
read_status read_file(const std::string& path, lemi_samples& samples,
                      const channel_list& channels, unsigned parts) {
  samples = lemi_samples(channels.size);
  std::FILE* file;
  if (const read_status s = open_regular(path, file); s != read_status::ok)
    return s;
#ifndef _WIN32
  struct stat st;
  if (::fstat(::fileno(file), &st) != 0) {
    std::fclose(file);
    return read_status::read_failed;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (parts == 0) parts = reading_parts(size);
  if (parts > 1)
    return read_in_parts<Format>(file, size, parts, samples, channels);
  const bool size_known = true;
#else
  std::error_code ec;
  const std::uint64_t size = fs::file_size(path, ec);
  const bool size_known = !ec;
  (void)parts;
#endif
  sample_sink<Format> sink{samples, channels};
  const bool ok = scanner::read_stream(file, size, size_known, sink);
  std::fclose(file);
  return ok ? read_status::ok : read_status::read_failed;
}

}  // namespace

read_status read_samples(const std::string& path, lemi_samples& samples,
                         const channel_list& channels, unsigned parts) {
  return channels.quality()
             ? read_file<lemi424::quality_format>(path, samples, channels, parts)
             : read_file<lemi424::format>(path, samples, channels, parts);
}

read_status read_samples(const std::string& path, lemi_samples& samples,
                         const channel_list& channels) {
  return read_samples(path, samples, channels, 0);
}

read_status read_samples(const std::string& path, lemi_samples& samples) {
  return read_samples(path, samples,
                      channel_list::first(samples.channels()), 0);
}

read_status read_samples(const std::string& path, lemi_samples& samples,
                         unsigned parts) {
  return read_samples(path, samples, channel_list::first(samples.channels()),
                      std::max(parts, 1u));
}

void parse_lines(std::string_view text, lemi_samples& samples,
                 const channel_list& channels, std::size_t chunk) {
  if (channels.quality()) {
    sample_sink<lemi424::quality_format> sink{samples, channels};
    scanner::parse_text(text, sink, chunk);
  } else {
    sample_sink<lemi424::format> sink{samples, channels};
    scanner::parse_text(text, sink, chunk);
  }
}

void parse_lines(std::string_view text, lemi_samples& samples,
                 std::size_t chunk) {
  parse_lines(text, samples, channel_list::first(samples.channels()), chunk);
}

bool read_dir(const std::string& dir, std::vector<std::string>& names) {
  return list_files(
      dir, [](std::string_view name) { return lemi424::file_name(name); },
      names);
}
