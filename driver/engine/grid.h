// A file's one-second grid: from its first record's time to its last
// record's, one sample a second. Grid seconds that no record reaches keep
// the fill value, which the channel stores as its invalid code, so gaps in
// the logger's stream become missing samples.
//
//   const file_grid g = grid_of(samples);
//   if (g.status == set_status::done) g.samples;   // grid seconds
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "driver/engine/samples.h"
#include "driver/engine/set_status.h"
#include "dts/date.h"
#include "dts/span.h"
#include "dts/units.h"

// The sampling interval of every data set the converter writes.
inline constexpr std::int64_t sampling_usec = DT::usec_per_second;

// Bytes of a stored sample: the converter's channels are f4.
inline constexpr std::int64_t sample_bytes = 4;

// Whether a channel can hold `n` grid seconds: a count and a data file
// whose byte positions are 32-bit.
constexpr bool grid_fits(std::int64_t n) {
  return n <= std::numeric_limits<std::int32_t>::max() / sample_bytes;
}

// A file's grid: how the checks of its samples ended (done when it makes a
// grid), and as far as they got, its first and last record's times and its
// number of grid seconds.
struct file_grid {
  set_status status = set_status::no_records;
  DT::date start, end;
  int samples = 0;
};
file_grid grid_of(const file_samples& samples);
// The grid from a first record at `first` to a last at `last`, as grid_of
// checks it but for the number of records.
file_grid grid_between(std::int64_t first, std::int64_t last);
// The grid of repaired samples: from the earliest record to the latest,
// whatever their order, and any number of records on a second.
file_grid repaired_grid_of(const file_samples& samples);
// The grid of `records` records from `first` to `last`: grid_of's checks,
// repaired_grid_of's without the count's.
file_grid grid_of_records(std::size_t records, std::int64_t first,
                          std::int64_t last, bool repaired);

// The records `grid` leaves out: those whose time, valid or not, lies
// outside it. None when it makes no data set, nor in a repaired grid,
// which spans every record kept.
std::size_t records_off_grid(const file_samples& samples, const file_grid& grid);

// What the checks of a grid found, told in this order as far as they get:
// the time range, the sampling interval, the number of grid seconds, and
// (told by the writer) the data set's base name. A failure is returned
// after the last of them.
class set_progress {
 public:
  virtual void range(const DT::date& start, const DT::date& end) = 0;
  virtual void sampling(const DT::time& interval) = 0;
  virtual void samples(int grid_seconds) = 0;
  virtual void output(const std::string& base) = 0;

 protected:
  ~set_progress() = default;
};

// Tells `progress` what the checks of `grid` found, as far as they got:
// the range, the sampling and the number of grid seconds.
void tell_checks(const file_grid& grid, set_progress& progress);
