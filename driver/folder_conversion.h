// The conversion of one input folder's listed files, one after the other,
// as the options ask: each file's data set, or the data sets of runs of
// consecutive files; stopping at the first file that cannot be converted,
// or going on past it and listing the files not converted at the end.
//
//   console c(std::cout, std::cerr);
//   std::string converting;     // the file being converted, for a failure
//   folder_conversion f(c, options, "/out/", "S01", 3, converting);
//   const int status = f.convert("/data/", files);   // exit status
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/files.h"
#include "driver/messages.h"
#include "driver/set_writer.h"

class folder_conversion {
 public:
  // `converting` is kept the path of the file being converted while
  // convert() runs, so that a failure that ends the run can name it.
  folder_conversion(console& c, const conversion_options& o,
                    std::string out_dir, std::string station, int components,
                    std::string& converting);

  // Converts `files` of the folder `in_dir`; returns the exit status.
  int convert(const std::string& in_dir, const std::vector<listed_file>& files);

 private:
  struct file {
    std::string path;
    set_target target;
  };
  set_target target(const listed_file& f) const;
  bool claim(const std::string& base);
  bool convert_alone(std::size_t i, const file_samples& samples);
  bool add_to_run(std::size_t i, const file_samples& samples,
                  const file_grid& grid);
  bool can_join(std::size_t i, const file_grid& grid) const;
  bool close_run();
  int lost();
  bool fail(std::size_t i);
  int status() const;

  console& console_;
  const conversion_options options_;
  const std::string out_dir_, station_;
  const int components_;
  std::string& converting_;
  console_progress progress_;

  std::vector<file> files_;
  std::vector<bool> failed_;
  set_writer run_;
  bool open_ = false;  // run_ holds a run
  std::size_t run_first_ = 0;
  std::vector<std::size_t> run_files_;
  std::set<std::string> bases_;  // data sets written in this run
};
