// The output pass: one file's samples become one QVT data set.
//
// The records are placed on a one-second grid that runs from the first
// record's time to the last record's; grid seconds that no record reaches
// keep the fill value, which the channel stores as its invalid code, so
// gaps in the logger's stream become missing samples.
//
//   console_progress progress;                        // driver/console.h
//   const set_target t{set_base("/out/", "S01", "201905051200.TXT"), "S01", 9};
//   if (write_set(samples, t, progress) != set_status::done) ...;
//
// The pass prints nothing itself: it tells `progress` what it has found
// and returns how it ended; the console words both (driver/console.h).
#pragma once

#include <string>

#include "driver/samples.h"
#include "dts/date.h"
#include "dts/span.h"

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

// Where a file's data set goes and what it holds.
struct set_target {
  std::string base;     // path and name without extension
  std::string station;  // the header's site
  int channels;         // channels 1..channels of the samples, 1..9
};

// The base name of the data set of the listed file `name`: out_dir +
// station + "_" + name without its last four characters (".TXT").
std::string set_base(const std::string& out_dir, const std::string& station,
                     const std::string& name);

set_status write_set(const lemi_samples& samples, const set_target& target,
                     set_progress& progress);
