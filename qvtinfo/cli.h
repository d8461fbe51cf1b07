// The qvtinfo command line; main() only forwards to run().
//
//   qvtinfo DATASET                  summary
//   qvtinfo --csv DATASET            samples as CSV on standard output
//   qvtinfo --plot FILE.svg DATASET  quick-look plot
//
// Exit status: 0 done, 1 the data set cannot be opened or read or the
// output cannot be written, 2 a wrong command line.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace qvtinfo {

inline constexpr int exit_ok = 0;
inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 2;

extern const char* const usage_text;

enum class action { summary, csv, plot, help };

struct command {
  action what = action::summary;
  std::string dataset;
  std::string plot_file;
};

// Parses the arguments after the program name; false with the problem in
// `error` for a wrong command line.
bool parse(const std::vector<std::string>& args, command& cmd,
           std::string& error);

int run(const std::vector<std::string>& args, std::ostream& out,
        std::ostream& err);

}  // namespace qvtinfo
