// Repairing a file's records (--repair): what a logger's clock stumbles
// leave in a file, mended so that the rest of it is kept.
//
// Before, the samples hold the file's valid records in file order (lines
// that are no record were skipped and counted by the reader). After:
//   - strays are dropped: cut the records' sorted times wherever two
//     neighbours lie more than an hour apart; when the largest piece holds
//     more than 10 records, every piece of at most 10 is a clock's glitch;
//   - the records on a second that an earlier record (in file order) took
//     are counted as repeated seconds; the grid keeps the later values.
//
//   const repair_result r = repair_samples(samples);
//   samples.counts.stray_records;      // dropped
//   if (r.first_kept != 0) ...;        // the site is that record's
//
// The rules work on sorted times alone (time_strays, repeated_seconds),
// so that a file streamed in two passes (driver/engine/record_plan.h) is
// repaired by the same ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "driver/engine/samples.h"

// The repair's own limits.
inline constexpr std::int64_t stray_gap_usec = 3600 * DT::usec_per_second;
inline constexpr std::size_t stray_records_at_most = 10;

struct repair_result {
  // The number (in file order, from 0) of the first record kept: its site
  // is the data set's.
  std::size_t first_kept = 0;
};

repair_result repair_samples(file_samples& samples);

// The strays of a file: the pieces of its sorted times that the repair
// drops, in time order.
class time_strays {
 public:
  // A run of the sorted times whose neighbours lie within an hour.
  struct piece {
    std::int64_t first, last;
    std::size_t records;
  };
  time_strays() = default;
  // From all of the file's times, sorted.
  explicit time_strays(std::span<const std::int64_t> sorted);
  // From the pieces of all of the file's times, in time order.
  explicit time_strays(std::span<const piece> pieces);
  bool empty() const { return strays_.empty(); }
  // Whether a record at time t strays.
  bool strayed(std::int64_t t) const;

 private:
  std::vector<piece> strays_;
};

// The records of sorted, kept times that fall on a grid second (from
// the first of them) that an earlier one holds.
std::size_t repeated_seconds(std::span<const std::int64_t> sorted);
