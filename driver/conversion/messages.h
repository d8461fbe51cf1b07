// Every text mtconv writes to the console, and the two streams it writes
// them to: progress on `out`, errors and the time range lines on `err`.
// The texts that speak of a logger's files come from its format
// (format_texts, driver/engine/format.h), and a station sheet's refusals from
// driver/records/station_sheet.h; all the others are here.
//
//   console c(std::cout, std::cerr);
//   c.progress("Done!\n");                 // written and flushed at once
//   report(c, set_status::no_records, base);   // "No valid records!"
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/engine/grid.h"
#include "driver/engine/samples.h"
#include "driver/engine/set_status.h"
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

  // Quiet (-q): only errors and the closing lines are written.
  bool quiet = false;

  // A progress text: written and flushed at once, so that through a pipe
  // (mtconv ... | tee log) each line shows when its step ends.
  void progress(std::string_view text);
  // The time range lines, on the error stream with the errors.
  void range(std::string_view text);
  // An error text, in one write: standard error is unbuffered, and each
  // piece would be one.
  void error(std::string_view text);
  // The last line on standard output, quiet or not.
  void summary(std::string_view text);
  // Whether everything written to `out` so far was taken.
  bool progress_written() const { return !out_.fail(); }
  // The same for `err`: a run whose errors and range lines are lost
  // cannot claim success.
  bool errors_written() const { return !err_.fail(); }
  // The last error text written, without its leading and trailing line
  // feeds and blanks.
  const std::string& last_error() const { return last_error_; }

 private:
  std::ostream& out_;
  std::ostream& err_;
  std::string last_error_;
};

// The output pass's progress, as mtconv prints it.
class console_progress final : public set_progress {
 public:
  explicit console_progress(console& c) : c_(c) {}
  void range(const DT::date& start, const DT::date& end) override;
  void sampling(const DT::time& interval) override;
  void samples(int grid_seconds) override;
  void output(const std::string& base) override;
  // A text told once, right after the next number of grid seconds.
  void after_samples(std::string text) { after_samples_ = std::move(text); }

 private:
  console& c_;
  std::string after_samples_;
};

// Prints how the output pass of the data set `base` ended and returns
// the exit status for it: exit_ok when the run goes on.
int report(console& c, set_status s, const std::string& base);

namespace messages {

// Whether a failed file's message (as printed, trimmed) is one that
// --repair would have kept the file past.
bool repair_keeps(std::string_view message);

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
// Another run holds the data set `base`: the lock file and the process
// that holds it (0 when the system does not tell).
std::string set_in_use(const std::string& base, const std::string& lock,
                       long holder);
// The lock file of the output folder cannot be used.
std::string lock_failed(const std::string& lock);
// Why an operand cannot be used (command::operand_problem), but for an
// empty input folder, which the format words.
const char* operand_problem(int problem);
// --threads is no number from 1 to 256.
extern const char* const bad_threads;
// Options passed on to a conversion that it cannot take, each in one
// line without its line end (command_line.h: option_refusal): one it
// does not know, one without its value, a --max-gap that is no span or
// comes without --runs, --help or --version.
std::string unknown_option(const std::string& option);
std::string option_without_value(const std::string& option);
std::string bad_gap(const std::string& value);
extern const char* const gap_without_runs;
std::string not_conversion_option(const std::string& option);
// --report names standard output, or a file that cannot be made.
extern const char* const report_to_stdout;
std::string report_unwritable(const std::string& path);
// --report names a place the report may not take (report_place,
// driver/program/report_place.h): a directory, a missing folder, a file
// the run reads or one it may write.
std::string report_refused(int place, const std::string& path);
// The progress of a listed file, before and after it is read.
std::string reading(const std::string& path);
extern const char* const read_done;
// The files not converted, when the run went on past them; with
// `reasons`, each with its error text.
std::string not_converted(const std::vector<std::string>& failed,
                          const std::vector<std::string>& reasons,
                          std::size_t listed);
// What a file's repair mended (driver/engine/repair.h).
std::string repaired(const read_counts& counts);
// The closing line of a season: files converted of those listed, data
// sets written and their invalid samples in all.
std::string converted(std::size_t files, std::size_t listed,
                      std::size_t data_sets, std::int64_t missing);
// The one line of a run that ended through an unforeseen failure, while
// converting `file` (empty: before any file): out of memory, or another.
std::string out_of_memory(const std::string& file);
std::string unforeseen(const char* what, const std::string& file);

}  // namespace messages
