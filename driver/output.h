// The output pass: one file's LEMI-424 records become one QVT data set.
#pragma once

#include <string>

#include "driver/lemi.h"
#include "driver/samples.h"

// Converts one file's records (the listed file `name`) into the data set
// out_dir + station + "_" + name without its last four characters, with the
// channels that components option cmp (0..3) selects. Prints its progress
// and errors. Returns 0 when the run goes on with the next file, otherwise
// the exit status that ends the run.
int write_set(const lemi_columns& cols, const std::string& out_dir,
              const std::string& station, int cmp, const std::string& name);
// The same from the records' samples (to_samples of the columns, or
// read_samples of the file), which keep at least the option's channels.
int write_set(const lemi_samples& samples, const std::string& out_dir,
              const std::string& station, int cmp, const std::string& name);
