// A file's data set decided from its record times alone: the first pass
// of a streamed file keeps every record's time (record_times, at most 8
// bytes a record, a run of one-a-second records in one entry), and when
// its records did not go to ever later seconds, plan_records applies the
// rules that need the whole file to those times: the grid and the count
// check, or with --repair the strays, the repeated seconds and the
// earliest and latest kept record; and which record's values each grid
// second keeps (the last one on it in file order). A second pass then
// writes just those records (driver/output/streamed_set.h). The result is the
// data set converting the file whole gives (grid_of, repair_samples,
// set_writer::append), as tests check on random times.
//
//   record_times t;
//   t.add(slice);                                  // each slice, in order
//   const record_plan p = plan_records({&t, 1}, repair);
//   if (p.grid.status == set_status::done && p.keeps(i)) ...;  // record i
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "driver/engine/grid.h"
#include "driver/engine/repair.h"
#include "driver/engine/samples.h"

// The times of one part's records, in file order, as runs of records
// one second apart, and its records with a bad value.
class record_times {
 public:
  void add(const file_samples& slice);
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::int64_t first() const;
  std::int64_t last() const;
  // The time of record i (0 <= i < size()).
  std::int64_t at(std::size_t i) const;
  // The records with a bad value, once a value field.
  std::span<const std::size_t> bad() const { return bad_; }

  // A run of records one second apart: record from + i at first + i s.
  // A logger's file is one run, a damaged one a run a break.
  struct run {
    std::int64_t first;
    std::size_t from, records;
    std::int64_t last() const {
      return first + static_cast<std::int64_t>(records - 1) * sampling_usec;
    }
  };
  std::span<const run> runs() const { return runs_; }

 private:
  void add_one(std::int64_t t);
  std::vector<run> runs_;
  std::vector<std::size_t> bad_;
  std::size_t size_ = 0;
};

struct record_plan {
  // Done when the records make a data set; else how their checks ended.
  file_grid grid;
  // What converting the file whole would find: the records kept (the
  // strays dropped), their bad values, and the repair's counts.
  std::size_t records = 0, bad_values = 0;
  std::size_t repeated_seconds = 0, stray_records = 0;
  // Records whose time lies outside the grid (none, repairing).
  std::size_t skipped_records = 0;
  // The first record kept, counted over all parts in file order: its
  // site is the data set's.
  std::size_t first_kept = 0;
  // Grid seconds that a record reaches.
  std::size_t occupied = 0;

  // Whether record i (over all parts) is the one whose values grid
  // second slot(i) keeps.
  bool keeps(std::size_t i) const {
    return i < records_read_ && (winners_[i / 64] >> (i % 64) & 1) != 0;
  }
  // Whether a record reaches grid second s.
  bool reached(std::int64_t s) const {
    return (reached_[static_cast<std::size_t>(s) / 64] >> (s % 64) & 1) != 0;
  }
  // Whether no record reaches the seconds [from, to).
  bool none_reached(std::int64_t from, std::int64_t to) const;
  // Whether the plan keeps every record of [from, to) (over all parts).
  bool keeps_all(std::size_t from, std::size_t to) const;
  // The grid second of a kept record's time.
  std::int64_t slot(std::int64_t t) const {
    return (t - grid.start.usec) / sampling_usec;
  }

  std::size_t records_read_ = 0;
  std::vector<std::uint64_t> winners_, reached_;
};

// The plan of a file whose parts' records are `parts`, in file order.
record_plan plan_records(std::span<const record_times* const> parts, bool repair);
