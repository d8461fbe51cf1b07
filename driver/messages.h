// Every text mtconv writes to the console, and the two streams it writes
// them to: progress on `out`, errors and the time range lines on `err`.
// The texts that speak of a logger's files come from its format
// (format_texts, driver/format.h); all the others are here.
//
//   console c(std::cout, std::cerr);
//   c.progress("Done!\n");                 // written and flushed at once
//   report(c, set_status::no_records, base);   // "No valid records!"
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/grid.h"
#include "driver/set_status.h"
#include "dts/date.h"
#include "dts/span.h"

// Exit statuses: every listed file was converted (or none was listed); a
// file failed, which stops the run unless it goes on past failures, or
// anything else went wrong; the command line cannot be used.
inline constexpr int exit_ok = 0;
inline constexpr int exit_failed = 1;
inline constexpr int exit_bad_command_line = 2;

class console {
 public:
  console(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

  // A progress text: written and flushed at once, so that through a pipe
  // (mtconv ... | tee log) each line shows when its step ends.
  void progress(std::string_view text);
  // An error text, in one write: standard error is unbuffered, and each
  // piece would be one.
  void error(std::string_view text);
  // Whether everything written to `out` so far was taken.
  bool progress_written() const { return !out_.fail(); }
  // The same for `err`: a run whose errors and range lines are lost
  // cannot claim success.
  bool errors_written() const { return !err_.fail(); }

 private:
  std::ostream& out_;
  std::ostream& err_;
};

// The output pass's progress, as mtconv prints it.
class console_progress final : public set_progress {
 public:
  explicit console_progress(console& c) : c_(c) {}
  void range(const DT::date& start, const DT::date& end) override;
  void sampling(const DT::time& interval) override;
  void samples(int grid_seconds) override;
  void output(const std::string& base) override;

 private:
  console& c_;
};

// Prints how the output pass of the data set `base` ended and returns
// the exit status for it: exit_ok when the run goes on.
int report(console& c, set_status s, const std::string& base);

namespace messages {

// The banner of a command line that cannot be used, before the usage.
std::string banner();
// The options, after the usage in the help text.
extern const char* const options;
// The version line.
std::string version();
// The components option is not 0..3.
extern const char* const bad_components;
// Standard output that cannot be written (a full disk, a closed pipe):
// the progress is lost, so the run stops rather than go on unseen.
extern const char* const progress_lost;
// The same for the help and the version, which are not progress.
extern const char* const help_lost;
extern const char* const version_lost;
// Why an operand cannot be used (command::operand_problem), but for an
// empty input folder, which the format words.
const char* operand_problem(int problem);
// The progress of a listed file, before and after it is read.
std::string reading(const std::string& path);
extern const char* const read_done;
// The files not converted, when the run went on past them.
std::string not_converted(const std::vector<std::string>& failed,
                          std::size_t listed);
// The one line of a run that ended through an unforeseen failure, while
// converting `file` (empty: before any file): out of memory, or another.
std::string out_of_memory(const std::string& file);
std::string unforeseen(const char* what, const std::string& file);

}  // namespace messages
