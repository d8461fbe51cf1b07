// file_samples: one file's records in the form the output pass places on
// its one-second grid. Each record is its time (a DT::date count) and its
// values already in the channels' stored form (f4, base 0, factor 1),
// channel by channel; with them, the site's position as the file gives it.
//
//   file_samples s(9);                 // components option 3: channels 1..9
//   s.push_back(t0, values);           // values[k - 1] feeds channel k
//   s.push_back(t0 + 1000000, values);
//   s.one_per_second();                // true: record i at t0 + i seconds
//   s.stored(1)[0];                    // Bx of the first record, f4 bits
//
// A format reads a file straight into this form (logger_format::read,
// driver/engine/format.h): a day of records is 4 bytes a value and no time
// texts, and the columns are the channel data as they go to disk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "driver/engine/format.h"
#include "driver/engine/kept_memory.h"
#include "driver/engine/thread_apart.h"
#include "dts/units.h"
#include "qvt/encoding.h"

// The stored form of a record value: f4 with base 0 and factor 1, as the
// converter's channels have them. 1.5e38 and above (the fill value
// included) and NaN give the invalid code.
inline std::uint32_t stored_value(double x) {
  return qvt_enc::encode_f4(x, 0.0, 1.0);
}

// What reading a file found besides its records.
struct read_counts {
  std::size_t lines_not_records = 0;  // lines that are neither blank nor records
  std::size_t repeated_seconds = 0;   // repaired: records on a taken second
  std::size_t stray_records = 0;      // repaired: dropped as a clock's glitch
  // The file's record layout as its format names it (null: the format
  // has only one).
  const char* layout = nullptr;
  // Records the file's grid left out: their time, valid or not, lies
  // outside it (records_off_grid, driver/engine/grid.h).
  std::size_t skipped_records = 0;
  bool repaired() const {
    return lines_not_records + repeated_seconds + stray_records > 0;
  }
};

// The site as the header gives it: texts, as the logger wrote them, and
// whether the logger had a fix when it wrote them (a record without one
// holds whatever its receiver last had, often 0 N 0 E).
struct site_position {
  std::string latitude, longitude, height;
  bool fixed = false;
  // The same place: the same texts, whichever record gave them.
  bool operator==(const site_position& o) const {
    return latitude == o.latitude && longitude == o.longitude &&
           height == o.height;
  }
};

// Aligned so that the samples of parts read side by side never share a
// line (driver/engine/thread_apart.h).
class alignas(thread_apart) file_samples {
 public:
  // Keeps channels 1..channels (1..max_channels) of each record.
  explicit file_samples(int channels = 9);
  file_samples(file_samples&&) = default;
  file_samples& operator=(file_samples&& other) noexcept;
  // The columns are kept for the next file's (driver/engine/kept_memory.h),
  // told how far they were written.
  ~file_samples();

  int channels() const { return channels_; }
  std::size_t size() const { return size_; }
  // The memory the records take: their values, and their times where
  // they are spelled out.
  std::size_t bytes() const {
    return size_ * (sizeof(std::uint32_t) * static_cast<std::size_t>(channels_) +
                    (times_.empty() ? 0 : sizeof(std::int64_t)));
  }
  bool empty() const { return size_ == 0; }

  // Time of record i. While every record i so far is at the first
  // record's time plus i seconds (a logger's file, nearly always), no
  // time is stored: such a file's records are its grid as they are.
  std::int64_t time(std::size_t i) const {
    return times_.empty() ? first_ + static_cast<std::int64_t>(i) * second
                          : times_[i];
  }
  bool one_per_second() const { return times_.empty(); }
  // The stored values of channel k (1..channels()), one per record.
  const std::uint32_t* stored(int k) const {
    return stored_[static_cast<std::size_t>(k - 1)].as<std::uint32_t>();
  }

  // Where the file says the logger stood.
  site_position site;
  read_counts counts;
  // Repairing, a record whose time is no date is a line that is no
  // record: counted, not kept, its bad values with it. The reading sets
  // it for every format (driver/engine/scan_file.h), so that the same line
  // counts the same whoever reads it.
  bool dated_only = false;

  // A value field of the record being taken (record size()) is no
  // number: it becomes a missing sample.
  void book_bad_value() { bad_records_.push_back(size_); }
  // Value fields of the records that were not wholly a number.
  std::size_t bad_values() const { return bad_records_.size(); }
  // The record of each, in order (one a value field).
  std::span<const std::size_t> bad_records() const { return bad_records_; }

  // Whether a stored value of the records may be the invalid code: when
  // false, none is, and a writer need not count the missing samples among
  // them. Booked as the values are stored (a value of a line loop's own
  // reading, at most 8 digits, never is one).
  bool may_hold_invalid() const { return may_hold_invalid_; }

  // Keeps only the records i for which keep(i) is true, in order.
  template <class Keep>
  void keep_if(Keep keep);

  // Appends a record at time t; values[k - 1] is its value for channel k.
  void push_back(std::int64_t t, const double* values) {
    if (dated_only && t < 0) [[unlikely]] {
      drop_undated();
      return;
    }
    add_time(t);
    bool invalid = false;
    for (int k = 0; k < channels_; ++k) {
      const std::uint32_t v = stored_value(values[k]);
      column(k)[size_] = v;
      invalid |= v == qvt_enc::f4_invalid;
    }
    may_hold_invalid_ |= invalid;
    ++size_;
  }
  // The same with the values in their stored form.
  void push_back_stored(std::int64_t t, const std::uint32_t* stored) {
    push_stored<true>(t, stored);
  }
  // The same with values that are no invalid code: a line loop's own
  // readings, numbers of at most 8 digits.
  void push_back_read(std::int64_t t, const std::uint32_t* stored) {
    push_stored<false>(t, stored);
  }

  // A line loop's way past push_back_stored: the records one second on
  // from the last, in reserved room, that push_back_stored would take on
  // its fast tests alone, their values written straight into the
  // columns. Between next() and close() the samples take nothing else.
  // Such a loop writes only values that are no invalid code
  // (may_hold_invalid is not booked).
  //
  //   file_samples::next_records w = s.next();
  //   if (w.takes(t)) {
  //     w.columns[k][w.at] = v;         // each channel k + 1's value
  //     w.took();
  //   }
  //   s.close(w);
  struct next_records {
    std::uint32_t* const* columns;
    std::size_t at, until;
    std::int64_t time;
    bool takes(std::int64_t t) const { return at < until && t == time; }
    void took() {
      ++at;
      time += second;
    }
  };
  next_records next() const { return {columns_.data(), size_, fast_until_, grid_next_}; }
  void close(const next_records& w) {
    size_ = w.at;
    grid_next_ = w.time;
  }

  // Appends the records of `later` (the same channels), which follow
  // this one's in the file; `later`'s site is taken only when this holds
  // no record. False, with nothing appended, when `later` keeps other
  // channels.
  bool append(const file_samples& later);

  // Drops everything taken, as a file not read: only the channels and
  // the reading's rules stay.
  void reset() {
    const bool dated = dated_only;
    *this = file_samples(channels_);
    dated_only = dated;
  }

  // Forgets the records and their bad values, keeping the room, the site
  // and the counts: the next record taken is a first one again.
  void clear_records() {
    note_written();
    fast_until_ = 0;
    size_ = 0;
    may_hold_invalid_ = false;
    times_.clear();
    bad_records_.clear();
  }

  // Room for `records` records in all; the room is reserved, not used.
  void reserve(std::size_t records) {
    if (records > capacity_) grow(records);
  }
  // Makes the room for up to `records` records resident at once (a hint,
  // see populate_storage, driver/platform/platform.h), but for what a file
  // before left resident in a kept column.
  void populate(std::size_t records);

 private:
  static constexpr std::int64_t second = DT::usec_per_second;

  std::uint32_t* column(int k) const {
    return stored_[static_cast<std::size_t>(k)].as<std::uint32_t>();
  }
  // The columns' blocks are told that the records so far are written.
  void note_written();

  // push_back_stored, and whether the values may hold the invalid code.
  template <bool MayBeInvalid>
  void push_stored(std::int64_t t, const std::uint32_t* stored) {
    const std::size_t i = size_;
    // A record in reserved room one second after the last of a file's
    // records, all so far one a second, has no time to book: a day of a
    // logger's records goes by on these tests alone.
    // A time that is no date is never the next second's.
    if (i >= fast_until_ || t != grid_next_) [[unlikely]] {
      if (!book_time(t)) return;
    } else
      grid_next_ += second;
    // One store a channel, no loop.
    bool invalid = false;
    switch (channels_) {
#define MTCONV_STORE(k)                                            \
  case k + 1:                                                      \
    column(k)[i] = stored[k];                                      \
    if constexpr (MayBeInvalid) invalid |= stored[k] == qvt_enc::f4_invalid; \
    [[fallthrough]]
      MTCONV_STORE(15); MTCONV_STORE(14); MTCONV_STORE(13); MTCONV_STORE(12);
      MTCONV_STORE(11); MTCONV_STORE(10); MTCONV_STORE(9);  MTCONV_STORE(8);
      MTCONV_STORE(7);  MTCONV_STORE(6);  MTCONV_STORE(5);  MTCONV_STORE(4);
      MTCONV_STORE(3);  MTCONV_STORE(2);  MTCONV_STORE(1);  MTCONV_STORE(0);
#undef MTCONV_STORE
      default: break;
    }
    may_hold_invalid_ |= invalid;
    size_ = i + 1;
  }
  // Makes room for one more record and books its time t.
  void add_time(std::int64_t t) {
    fast_until_ = 0;
    if (size_ == capacity_) grow(size_ + 1);
    if (size_ == 0) {
      first_ = t;
    } else if (times_.empty() && !at_grid_second(t)) {
      keep_times();
    }
    if (!times_.empty()) times_.push_back(t);
  }
  // True when t is the first time plus size_ seconds (size_ >= 1).
  bool at_grid_second(std::int64_t t) const {
    // Differences in unsigned arithmetic: exact for t >= first_, and no
    // overflow for any pair of counts.
    return t >= first_ && static_cast<std::uint64_t>(t) -
                                  static_cast<std::uint64_t>(first_) ==
                              static_cast<std::uint64_t>(size_) * second;
  }
  // add_time, out of the line loops; false when the record is dropped
  // (dated_only).
  bool book_time(std::int64_t t);
  // The record being taken is dropped as no record (dated_only).
  void drop_undated();
  // The times of the records so far, spelled out: the next one breaks
  // their one-second order.
  void keep_times();
  void grow(std::size_t records);

  int channels_;
  std::size_t size_ = 0, capacity_ = 0;
  // While the records are one a second and there is room, a record
  // below `fast_until_` at time `grid_next_` is booked by those tests
  // alone (push_back_stored); 0 when that is not known. Whatever
  // changes the records or their times sets it 0, book_time sets it.
  std::size_t fast_until_ = 0;
  std::int64_t grid_next_ = 0;
  std::vector<std::size_t> bad_records_;  // the record of each bad value
  bool may_hold_invalid_ = false;
  std::int64_t first_ = 0;
  std::vector<std::int64_t> times_;
  // Left uninitialised when grown: only what is written becomes resident.
  std::array<kept_block, max_channels> stored_;
  std::array<std::uint32_t*, max_channels> columns_{};  // stored_'s, for the line loops
};

template <class Keep>
void file_samples::keep_if(Keep keep) {
  note_written();
  fast_until_ = 0;
  if (times_.empty()) keep_times();
  std::vector<std::size_t> new_index(size_);
  std::size_t n = 0;
  for (std::size_t i = 0; i < size_; ++i) {
    new_index[i] = n;
    if (!keep(i)) continue;
    times_[n] = times_[i];
    for (int k = 0; k < channels_; ++k) column(k)[n] = column(k)[i];
    ++n;
  }
  times_.resize(n);
  std::size_t b = 0;
  for (const std::size_t r : bad_records_)
    if (keep(r)) bad_records_[b++] = new_index[r];
  bad_records_.resize(b);
  size_ = n;
}
