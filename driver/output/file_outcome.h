// How converting one file into a data set of its own ended, whichever
// way it was written (whole, on a reader's thread ahead, or streamed as
// it was read): what its reading found, its grid, how its data set
// ended and what the checks told on the way, kept to be told in the
// files' order. The conversion tells every file's outcome the same way
// (folder_conversion::tell).
//
//   file_outcome o;
//   o.status = write_file_set(samples, grid, target, o.progress, &o.missing);
//   o.progress.tell(console_progress);   // the checks, then the name
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "driver/engine/grid.h"
#include "driver/platform/read_status.h"
#include "driver/engine/samples.h"
#include "driver/engine/set_status.h"
#include "driver/output/set_writer.h"

// What the checks of a grid found, kept to be told later.
class progress_log : public set_progress {
 public:
  void range(const DT::date& start, const DT::date& end) override;
  void sampling(const DT::time& interval) override;
  void samples(int grid_seconds) override;
  void output(const std::string& base) override;
  // Tells `to` what was kept, in the order it came.
  void tell(set_progress& to) const;

 private:
  enum class what { range, sampling, samples, output };
  struct entry {
    what w;
    DT::date start, end;
    DT::time interval;
    int grid_seconds = 0;
    std::string base;
  };
  std::vector<entry> log_;
};

struct file_outcome {
  read_status read = read_status::ok;  // how reading it ended
  // What its reading found, as file_samples tells it.
  std::size_t records = 0, bad_values = 0;
  read_counts counts;
  site_position site;  // the site its data set's header gives
  file_grid grid;
  set_status status = set_status::done;  // how its data set ended
  set_missing missing{};
  progress_log progress;  // the checks and the data set's name

  // The reading's part of it, from the samples read.
  void read_from(const file_samples& s) {
    records = s.size();
    bad_values = s.bad_values();
    counts = s.counts;
    site = s.site;
  }
};
