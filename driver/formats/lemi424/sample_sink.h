// The scanner's sink of the LEMI-424 format: a file's record lines into
// file_samples (driver/engine/scanner.h tells what a sink is). The converter reads
// through it (lemi424.cpp); tests parse texts through it too.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "driver/engine/format.h"
#include "driver/formats/lemi424/fixed_layout.h"
#include "driver/formats/lemi424/lemi424.h"
#include "driver/formats/lemi424/record_time.h"
#include "driver/engine/samples.h"
#include "driver/engine/scanner.h"
#include "driver/engine/shaped_number.h"
#include "driver/engine/text.h"
#include "driver/engine/thread_apart.h"

namespace lemi424 {

// The site of a first line's position fields (height, latitude and its
// hemisphere, longitude and its hemisphere): each coordinate its two
// texts with a blank between, as the header keeps them.
inline site_position site_of(
    const std::array<std::string_view, position_fields>& f) {
  site_position p;
  p.height = f[0];
  p.latitude = merges(std::string(f[1]), std::string(f[2]));
  p.longitude = merges(std::string(f[3]), std::string(f[4]));
  return p;
}

// The scanner's records into samples: each record's time and the values
// of the listed channels. Only the numbers that a listed channel needs
// are read.
//
// Repairing, a record is a line whose time fields make a date (the
// samples drop and count the others: file_samples::dated_only), and the
// site is that of the valid record number `site_record` (0: the first),
// which needs every field located (the quality format).
// Aligned as file_samples is, for the parts' sinks side by side.
template <class Format>
struct alignas(thread_apart) sample_sink {
  using format = Format;
  using laid_out = scanner::laid_out_record<Format>;

  // A file whose first line is no record has no position: the header
  // then holds the texts of an empty one.
  sample_sink(file_samples& s, const channel_list& c, bool repair_ = false,
              std::size_t site_record_ = 0)
      : samples(s),
        channels(c),
        fields(c.fields()),
        repair(repair_),
        site_record(site_record_) {
    samples.site = site_of({});
    layout_.only_dated(repair);
    // The quality channels come last, so those a line of fewer fields
    // lacks are the last ones.
    while (present < channels.size &&
           channels.channel(present + 1).field < Format::fields)
      ++present;
  }

  file_samples& samples;
  channel_list channels;
  // The channels' fields: the layouts hold the numbers in channel order.
  std::array<std::size_t, max_channels> fields;
  record_time::clock clock{};
  bool repair;
  std::size_t site_record;
  std::size_t valid = 0;  // valid records taken, repairing
  // The channels whose fields the line has (the first ones); the others
  // are missing in every record.
  int present = 0;

  std::span<const std::size_t> number_fields() const {
    return std::span<const std::size_t>(fields).first(
        static_cast<std::size_t>(present));
  }

  // The logger's fixed layout takes a line ahead of the scanner
  // (fixed_layout.h); off, every line goes through the scanner, as
  // tests compare them. Repairing, it takes only dated lines, and only
  // once the record that gives the site has gone through the scanner,
  // which takes the site from it. It knows the lines of 24 fields only.
  bool fixed = Format::fields == record_fields;

  const char* fixed_line(const char* p, const char* end) {
    const bool fast = fixed && (!repair || valid > site_record);
    if (wait_ != 0 || !fast) [[unlikely]] {
      if (fast) {
        --wait_;
        tried_ = false;
      }
      return nullptr;
    }
    tried_ = true;
    // The line a run stopped at is the scanner's: trying it again would
    // fail again.
    if (p == stopped_) return nullptr;
    const std::size_t n = layout_.take_run(p, end, samples);
    if (n == 0) return nullptr;
    backoff_ = 0;
    stopped_ = p + n;
    return stopped_;
  }
  // A record line the scanner took after the layout could not: its
  // layout is learnt. A file whose lines keep missing leaves ever more
  // lines to the scanner before it tries again, so that a file of
  // another form costs a few tries, not one a line.
  void learn(const char* p, std::size_t length) {
    if (!fixed || !tried_ || (repair && valid <= site_record)) return;
    layout_.learn(p, length, number_fields());
    wait_ = backoff_;
    backoff_ = std::min<std::size_t>(2 * backoff_ + 1, max_wait);
  }

  void take(const scanner::scanned_record<Format>& r) {
    const std::int64_t t = time(r);
    if (repair) note_valid(r, t);
    double values[max_channels];
    for (int k = 0; k < present; ++k) {
      values[k] = r.number(static_cast<std::size_t>(k));
      if (std::isnan(values[k])) samples.book_bad_value();
    }
    for (int k = present; k < channels.size; ++k)
      values[k] = std::numeric_limits<double>::quiet_NaN();
    samples.push_back(t, values);
  }
  void take(const laid_out& r) {
    const std::int64_t t = laid_out_time(r);
    if (repair) note_valid(r, t);
    std::uint32_t stored[max_channels];
    const int n = present;
    for (int k = n; k < channels.size; ++k) stored[k] = qvt_enc::f4_invalid;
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
    samples.push_back_stored(t, stored);
  }
  template <class Record>
  void first_line(const Record& r) {
    if (!repair) take_site(r);
  }
  void not_record() { ++samples.counts.lines_not_records; }
  std::size_t size() const { return samples.size(); }
  void reserve(std::size_t records) {
    samples.reserve(samples.size() + records);
  }
  void populate(std::size_t records) { samples.populate(records); }
  void reset() { samples.reset(); }

 private:
  // The stored value of number j of a laid-out line.
  MTCONV_OUT_OF_LINE std::uint32_t one_stored(const laid_out& r,
                                              std::size_t j) {
    const auto f = r.number_field(j);
    double v;
    if (text_detail::read_shaped(f.begin, f.shape, v))
      return std::bit_cast<std::uint32_t>(static_cast<float>(v));
    v = field_number_at(f.begin);
    if (std::isnan(v)) samples.book_bad_value();
    return stored_value(v);
  }

  template <class Record>
  void take_site(const Record& r) {
    if constexpr (Format::positioned) {
      std::array<std::string_view, position_fields> f;
      for (std::size_t k = 0; k < position_fields; ++k)
        f[k] = r.text(first_position + k);
      samples.site = site_of(f);
      samples.site.fixed = has_fix(r.text(fix_field));
    }
  }

  // Repairing: a record of time t that is a date is counted, and its
  // site taken when it is the one asked for. One that is not, the
  // samples drop and count (file_samples::dated_only).
  template <class Record>
  void note_valid(const Record& r, std::int64_t t) {
    if (t < 0) return;
    if constexpr (Format::kept > fix_field)
      if (valid == site_record) take_site(r);
    ++valid;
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
    return day >= 0 && record_time::plain_time(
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
  record_time::day_cache<date_run> days_;
  fixed_layout layout_;
  static constexpr std::size_t max_wait = 4095;
  bool tried_ = true;  // the line was tried: the file's first is learnt
  std::size_t wait_ = 0, backoff_ = 0;  // lines left to the scanner
  const char* stopped_ = nullptr;  // where the last run of lines stopped
};

}  // namespace lemi424
