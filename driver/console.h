// The mtconv command line and every text the converter writes to the
// console: its progress on standard output, its errors (and the time
// range lines) on standard error.
//
//   mtconv /home/survey/LEMI/ /home/survey/qvt/ S01 1
//
// Exit status: 0 when every listed file was converted (or none was
// listed), 2 for a wrong command line, 1 for any other error, which
// stops the run at that file. Errors go to standard error, which is tied
// to standard output, so the progress written before appears first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "driver/write_set.h"

// The components option: a whole decimal integer, optionally signed and
// surrounded by white space; nothing when the text is not one or the
// number is not 0..3.
std::optional<int> components_option(std::string_view text);

// Runs mtconv with main's arguments and returns the exit status.
int run(int argc, char** argv);

// The output pass's progress, as mtconv prints it.
class console_progress final : public set_progress {
 public:
  void range(const DT::date& start, const DT::date& end) override;
  void sampling(const DT::time& interval) override;
  void samples(int grid_seconds) override;
  void output(const std::string& base) override;
};

// Prints how the output pass of the data set `base` ended and returns
// the exit status for it: 0 when the run goes on.
int console_report(set_status s, const std::string& base);

// The output pass as mtconv runs it: the data set of the listed file
// `name` in out_dir, with the channels that components option cmp (0..3)
// selects, its progress and errors on the console. Returns 0 when the run
// goes on with the next file, otherwise the exit status that ends the run.
int write_set(const lemi_samples& samples, const std::string& out_dir,
              const std::string& station, int cmp, const std::string& name);
