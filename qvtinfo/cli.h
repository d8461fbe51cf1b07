// The qvtinfo command line; main() only forwards to run().
//
//   qvtinfo DATASET...               summary; of several, one line each
//   qvtinfo FOLDER                   its data sets as a season
//   qvtinfo --csv DATASET            samples as CSV on standard output
//   qvtinfo --plot FILE.svg DATASET  quick-look plot; of several, the
//                                    season's overview
//   --from TIME, --to TIME           cut one data set's report, or the
//                                    season's plot, to a window
//   qvtinfo --survey ROOT            the stations of a survey and their
//     [--min-stations N]             common windows; with --plot FILE.svg
//     [--min-window SPAN]            one row a station
//   -h, --help; -V, --version
//
// Exit status: 0 done, 1 a data set cannot be opened or read, the window
// holds no sample, or the output cannot be written; 2 a wrong command
// line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace qvtinfo {

inline constexpr int exit_ok = 0;
inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 2;

extern const char* const usage_text;

enum class action { summary, csv, plot, help, version };

// --survey ROOT: the windows of at least min_stations stations, at least
// min_window microseconds long.
struct survey_options {
  bool on = false;
  std::string root;
  std::size_t min_stations = 2;
  std::int64_t min_window = 3600000000LL;
  std::string limit_given;  // the first of --min-stations, --min-window given
};

struct command {
  action what = action::summary;
  std::vector<std::string> datasets;
  std::string plot_file;
  std::optional<std::int64_t> from, to;  // DT::date counts
  survey_options survey;
  bool season = false;  // a folder was given: its data sets as a season
};

// Parses the arguments after the program name; false with the problem in
// `error` for a wrong command line.
bool parse(const std::vector<std::string>& args, command& cmd,
           std::string& error);

int run(const std::vector<std::string>& args, std::ostream& out,
        std::ostream& err);

}  // namespace qvtinfo
