// The output pass: one file's samples, or the samples of consecutive
// files, become one QVT data set.
//
// A file's records are placed on a one-second grid that runs from its
// first record's time to its last record's; grid seconds that no record
// reaches keep the fill value, which the channel stores as its invalid
// code, so gaps in the logger's stream become missing samples.
//
//   console_progress progress;                        // driver/console.h
//   const set_target t{set_base("/out/", "S01", "201905051200.TXT"), "S01",
//                      lemi424::channel_list::of_option(3, false)};
//   if (write_set(samples, t, progress) != set_status::done) ...;
//
// A run of files is written file by file (set_writer): each file's grid
// at its offset from the run's start, the seconds between files invalid,
// so the memory held is one file's, never the run's.
//
// The pass prints nothing itself: it tells `progress` what it has found
// and returns how it ended; the console words both (driver/console.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "driver/lemi424.h"
#include "driver/samples.h"
#include "dts/date.h"
#include "dts/span.h"

class qvt;

enum class set_status {
  done,                 // the data set is written and closed
  no_records,           // the file holds no record
  invalid_time,         // the first or the last record's time is no date
  end_not_after_start,  // the last record is not later than the first
  range_too_long,       // more grid seconds than a channel can hold
  beyond_grid,          // more records than grid seconds
  missing_channels,     // the samples keep fewer channels than asked for
  create_failed,        // the data set cannot be created
  write_failed,         // a channel cannot be added or written: abandoned
  close_failed,         // the header cannot be written
  already_written,      // an earlier file of the run made this data set
};

// What the pass has found, told in this order as far as it gets: the
// time range, the sampling interval, the number of grid seconds, the
// data set's base name. A failure is returned after the last of them.
class set_progress {
 public:
  virtual void range(const DT::date& start, const DT::date& end) = 0;
  virtual void sampling(const DT::time& interval) = 0;
  virtual void samples(int grid_seconds) = 0;
  virtual void output(const std::string& base) = 0;

 protected:
  ~set_progress() = default;
};

// Where a data set goes and what it holds.
struct set_target {
  std::string base;     // path and name without extension
  std::string station;  // the header's site
  lemi424::channel_list channels;
  // The channel files, then the header and its folder, are on the device
  // before the data set counts as done: a power loss right after leaves
  // it whole.
  bool sync = false;
};

// The base name of the data set of the listed file `name`: out_dir +
// station + "_" + name without its last four characters (".TXT").
std::string set_base(const std::string& out_dir, const std::string& station,
                     const std::string& name);

// The sampling interval of every data set the converter writes.
inline constexpr std::int64_t sampling_usec = 1000000;

// A file's grid: how the checks of its samples ended (done when it makes a
// grid), and as far as they got, its first and last record's times and its
// number of grid seconds.
struct file_grid {
  set_status status = set_status::no_records;
  DT::date start, end;
  int samples = 0;
};
file_grid grid_of(const lemi_samples& samples);

// Tells `progress` what the checks of `grid` found, as far as they got:
// the range, the sampling and the number of grid seconds.
void tell_checks(const file_grid& grid, set_progress& progress);

// A data set written file by file.
class set_writer {
 public:
  set_writer();
  ~set_writer();  // abandons a data set that was not closed
  set_writer(const set_writer&) = delete;
  set_writer& operator=(const set_writer&) = delete;

  // Creates the data set of `target`, which starts with the file whose
  // samples are `first` (its header values: start and position) and whose
  // grid is `grid` (done). Nothing is written yet.
  set_status create(const set_target& target, const lemi_samples& first,
                    const file_grid& grid);
  // Whether a file of grid `grid` (done) may follow the data set's last:
  // its first record later than the last one's by at most `max_gap`, a
  // whole number of seconds after the start, and the total within the
  // limits of a channel.
  bool can_take(const file_grid& grid, std::int64_t max_gap_usec) const;
  // Writes the file's grid at its offset, behind invalid samples for the
  // seconds since the last file. A failure abandons the data set.
  set_status append(const lemi_samples& samples, const file_grid& grid);
  // The whole data set's grid so far: the first file's start, the last
  // file's end, the grid seconds of both and all between.
  file_grid grid() const;
  // Writes the header; a failure before it abandons the data set.
  set_status close();
  // Leaves the data set with its empty header, the sign of a failed
  // conversion.
  void abandon();

 private:
  std::unique_ptr<qvt> q_;
  lemi424::channel_list channels_;
  DT::date start_, end_;
  std::int64_t written_ = 0;  // grid seconds written
};

// One file's data set: its checks, told to `progress`, then create,
// append and close.
set_status write_set(const lemi_samples& samples, const set_target& target,
                     set_progress& progress);
