// Samples placed on a data set's grid: the one rule by which records
// become grid seconds, for a file held whole (one slice) and for a file
// streamed in slices alike, and the one way runs and fills are written.
//
//   grid_placement place(grid);                    // a file's grid
//   place.begin_at(0);                             // written from its start
//   place.place(slice, [&](std::size_t i, std::int64_t s) { ...; return true; });
//   for (int k = 1; k <= channels; ++k)
//     place.write_channel(slice, k, sink, &missing[k - 1]);
//   place.written();
//
// A record goes to grid second (t - start) / 1 s, one outside the grid
// is left out, and records on successive seconds after the last written
// go out as one run, the seconds before a run as the fill value. A record
// on a second at or before the last written came after a later one (a
// second taken before, a step back): it is deferred, and as the later
// record in file order it wins its second over what the runs wrote
// there. A file held whole patches its grid with them before writing it
// (set_writer::append); a streamed one mends its channel files after the
// first pass, or leaves the file to a second pass planned from its
// records' times (driver/output/streamed_set.h). That pass follows the
// plan (follow): it places only the records the plan keeps, each its
// second's only one, so a record on a second before the last written
// begins a run of its own, and it fills the seconds between runs only
// where the plan gives no record; elsewhere it seeks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "driver/engine/grid.h"
#include "driver/engine/record_plan.h"
#include "driver/engine/samples.h"
#include "qvt/data_file.h"
#include "qvt/encoding.h"

// The fill value, the single 2e38, in its stored form: the channels'
// invalid code.
inline constexpr std::uint32_t fill_stored = qvt_enc::f4_invalid;

// Where placed samples go: each channel's file at its own position, which
// every write moves on.
class channel_sink {
 public:
  // Appends n stored values to channel k (1..); false when they cannot
  // be written.
  virtual bool put(int k, std::int64_t n, const std::uint32_t* values) = 0;
  // Appends n invalid samples (none when n <= 0).
  bool fill(int k, std::int64_t n);
  // Moves channel k's position to grid second `second`: false for a sink
  // that is written in order only.
  virtual bool seek(int, std::int64_t) { return false; }

 protected:
  ~channel_sink() = default;
};

// Channel files of one's own, a data_file a channel, each written where
// it was last put or sought.
class file_sink final : public channel_sink {
 public:
  explicit file_sink(std::array<data_file, max_channels>& files) : files_(files) {}
  bool put(int k, std::int64_t n, const std::uint32_t* values) override;
  bool seek(int k, std::int64_t second) override {
    return files_[static_cast<std::size_t>(k - 1)].seek(second * sample_bytes);
  }

 private:
  std::array<data_file, max_channels>& files_;
};

// One grid's records, slice after slice, in file order.
class grid_placement {
 public:
  // Records of the slice on successive grid seconds: from record `from`
  // on, at grid second `second` on.
  struct run {
    std::size_t from, records;
    std::int64_t second;
  };
  // A record deferred: its place in its slice and its grid second.
  struct deferred {
    std::size_t record;
    std::int64_t second;
  };

  explicit grid_placement(const file_grid& grid)
      : start_(grid.start.usec), end_(grid.end.usec) {}

  // The first write begins at grid second `second` (before the file's
  // grid: the seconds between files), filled up to the first run. By
  // default it begins at the first run: a part of a streamed file writes
  // from its own first second on.
  void begin_at(std::int64_t second) { begun_ = second; }
  // Places by `plan` (of this grid) from here on, the next record placed
  // being the plan's record `record` (counted over all parts).
  void follow(const record_plan& plan, std::size_t record) {
    plan_ = &plan;
    record_ = record;
  }

  // Places the slice's records: runs() then holds its runs, and each
  // record deferred is passed to defer(i, second), record i of the slice;
  // false (the slice's runs not to be written) as soon as defer is.
  template <class Defer>
  bool place(const file_samples& slice, Defer&& defer);

  const std::vector<run>& runs() const { return runs_; }
  // Whether a record so far lay off the grid.
  bool off_grid() const { return off_grid_; }
  // The first and the last grid second written; -1 before any.
  std::int64_t first() const { return first_; }
  std::int64_t last() const { return last_; }

  // Writes channel k of the slice's runs through `sink`, each behind the
  // fill for the seconds since the one written before (or sought, see
  // follow), then the fill up to second `to` (exclusive) when that lies
  // beyond; `missing`, when given, counts the fill and the values that
  // were none. The same for every channel, then written().
  bool write_channel(const file_samples& slice, int k, channel_sink& sink,
                     std::int64_t* missing,
                     std::int64_t to = std::numeric_limits<std::int64_t>::min()) const;
  // The slice's runs are written in every channel (and the fill up to
  // `to`, when given): the next slice's go on behind them.
  void written(std::int64_t to = std::numeric_limits<std::int64_t>::min());
  // Calls f(from, to) for each stretch of grid seconds [from, to) that
  // write_channel writes of the slice's runs, the fill between them
  // among them.
  template <class F>
  void each_written(F&& f) const;

 private:
  static constexpr std::int64_t unset = std::numeric_limits<std::int64_t>::min();
  std::int64_t second_of(std::int64_t t) const { return (t - start_) / sampling_usec; }
  std::int64_t next() const {
    return last_ >= 0 ? last_ + 1 : begun_ != unset ? begun_ : first_;
  }
  // Whether the seconds [from, to) before a run are written as the fill.
  bool fills(std::int64_t from, std::int64_t to) const {
    return to > from && (plan_ == nullptr || plan_->none_reached(from, to));
  }

  std::int64_t start_, end_;  // the grid's first and last time
  std::int64_t begun_ = unset;
  std::int64_t first_ = -1, last_ = -1;
  bool off_grid_ = false;
  std::vector<run> runs_;
  const record_plan* plan_ = nullptr;
  std::size_t record_ = 0;  // the plan's number of the next record
};

template <class Defer>
bool grid_placement::place(const file_samples& slice, Defer&& defer) {
  runs_.clear();
  const std::size_t m = slice.size();
  if (m == 0) return true;
  std::int64_t before = last_;
  const std::int64_t t0 = slice.time(0), u0 = slice.time(m - 1);
  // One run for a slice one a second, as a logger writes them.
  if (slice.one_per_second() && t0 >= start_ && u0 <= end_ && second_of(t0) > before &&
      (plan_ == nullptr || plan_->keeps_all(record_, record_ + m))) {
    runs_.push_back({0, m, second_of(t0)});
  } else {
    for (std::size_t i = 0; i < m; ++i) {
      const std::int64_t t = slice.time(i);
      if (t < start_ || t > end_) {
        off_grid_ = true;
        continue;
      }
      if (plan_ != nullptr && !plan_->keeps(record_ + i)) continue;
      const std::int64_t at = second_of(t);
      if (at <= before) {
        if (plan_ == nullptr) {
          if (!defer(i, at)) return false;
          continue;
        }
        runs_.push_back({i, 1, at});
        before = at;
        continue;
      }
      if (!runs_.empty() && at == before + 1 && runs_.back().from + runs_.back().records == i)
        ++runs_.back().records;
      else
        runs_.push_back({i, 1, at});
      before = at;
    }
  }
  if (first_ < 0 && !runs_.empty()) first_ = runs_.front().second;
  record_ += m;
  return true;
}

template <class F>
void grid_placement::each_written(F&& f) const {
  std::int64_t next = this->next();
  for (const run& r : runs_) {
    if (r.second != next && fills(next, r.second)) f(next, r.second);
    next = r.second + static_cast<std::int64_t>(r.records);
    f(r.second, next);
  }
}
