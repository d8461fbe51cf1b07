// How making a data set ended. The console words each (driver/conversion/messages.h).
#pragma once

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
