/*
 * Words what the converter tells its user, and decides which stream a text goes to and whether
 * quiet mode silences it. The console_progress methods turn steps of a conversion into console
 * lines, and report() turns the status of an output pass into one line and an exit status by way
 * of the failure_texts table. The functions in messages print nothing: they hand back text for the
 * caller to print. Some of those texts end in a newline and others do not, so a caller has to know
 * which kind it holds.
 */
#include "driver/conversion/messages.h"

#include <iterator>

#include "mtconv_version.h"

namespace {

constexpr const char* modified = "2019-05-05";

// How an output pass that did not finish is told; `base` follows the
// text of the rows that name the data set. `repaired`: what a logger's
// clock stumbles give, which --repair mends (a heading line, a repeated
// second, records out of order).
struct failure_text {
  set_status status;
  const char* text;
  // Where true, the text ends in " : " so that the data set's base can follow it directly.
  bool names_base;
  bool repaired = false;
};
// Holds one row a status, so the order of the rows does not matter. The status done has no row
// because report() answers it first. A row marked repaired needs a text without a base or a blank
// at its end, since repair_keeps() compares whole texts.
constexpr failure_text failure_texts[] = {
    {set_status::no_records, "No valid records!", false},
    {set_status::invalid_time, "Invalid start or end time!", false, true},
    {set_status::end_not_after_start, "End time <= start time!", false, true},
    {set_status::range_too_long, "Time range too long!", false},
    {set_status::beyond_grid, "The number of samples > than EndTime-StartTime",
     false, true},
    {set_status::missing_channels, "Select components : 0<cmp<4! ", false},
    {set_status::create_failed, "QVT create error : ", true},
    {set_status::write_failed, "Data writing error", false},
    {set_status::close_failed, "QVT close error : ", true},
    {set_status::already_written,
     "QVT data set already written by an earlier file : ", true},
};

}  // namespace

// Flushed at once, so that a step shows while the work after it is still running, even when the
// output is buffered.
void console::progress(std::string_view text) {
  if (!quiet) out_ << text << std::flush;
}

// Goes to the error stream although it is no error, and so, unlike error(), is silenced by quiet.
void console::range(std::string_view text) {
  if (!quiet) err_ << text;
}

// Printed even when quiet. The text is also kept in last_error_ without the blanks and newlines
// around it, so "Data writing error\n" is kept as "Data writing error". Each call replaces the
// text kept before.
void console::error(std::string_view text) {
  err_ << text;
  const std::size_t first = text.find_first_not_of(" \n");
  const std::size_t last = text.find_last_not_of(" \n");
  // A text of nothing but blanks and newlines has no first character to keep; without this case
  // the substr() below would be given npos as its start and throw.
  last_error_ = first == std::string_view::npos
                    ? std::string()
                    : std::string(text.substr(first, last - first + 1));
}

// Not subject to quiet: the closing lines are still wanted when progress is not.
void console::summary(std::string_view text) { out_ << text << std::flush; }

void console_progress::range(const DT::date& start, const DT::date& end) {
  c_.range("--- Start time : " + start.getstr(3) + "\n--- End time: " +
           end.getstr(3) + "\n");
}

void console_progress::sampling(const DT::time& interval) {
  c_.progress("Sampling: " + interval.get() + "\n");
}

// The text waiting in after_samples_ follows the number of samples once: it is cleared here, even
// when quiet kept it from being printed, so a later data set does not repeat it.
void console_progress::samples(int grid_seconds) {
  c_.progress("Number of samples: " + std::to_string(grid_seconds) + "\n");
  if (!after_samples_.empty()) c_.progress(after_samples_);
  after_samples_.clear();
}

void console_progress::output(const std::string& base) {
  c_.progress("Output: " + base + "\n");
}

// Success is told as progress, which quiet silences, while a failure is told as an error, which it
// does not. For create_failed and the base "/out/S01" the line is "QVT create error : /out/S01".
int report(console& c, set_status s, const std::string& base) {
  if (s == set_status::done) {
    c.progress("Done!\n");
    return exit_ok;
  }
  for (const failure_text& f : failure_texts)
    if (f.status == s) {
      c.error(f.text + (f.names_base ? base : std::string()) + "\n");
      return exit_failed;
    }
  // A status without a row in the table still counts as a failure, told in the words of
  // write_failed.
  c.error("Data writing error\n");
  return exit_failed;
}

namespace messages {

// Matches the whole text, without the newline that report() adds: "No valid records!" gives false
// because its row is not marked, and "Invalid start or end time!" gives true.
bool repair_keeps(std::string_view message) {
  for (const failure_text& f : failure_texts)
    if (f.repaired && message == f.text) return true;
  return false;
}

std::string banner() {
  return std::string("mtconv, V") + mtconv_version + "\n" +
         "Last modification: " + modified + "\n\n";
}

const char* const options =
    "Options, before the four operands:\n"
    "  -k, --keep-going    go on with the next file when one cannot be\n"
    "                      converted; list the files not converted at the end\n"
    "  -r, --runs          join consecutive files into continuous runs, one\n"
    "                      data set a run, named after its first file\n"
    "  --max-gap SPAN      the longest gap inside a run (with --runs): 30s,\n"
    "                      10m, 2h; 10m when not given\n"
    "  --qc                add the logger's quality fields as channels: Ubat,\n"
    "                      Nsat, Fix, Tdiff (the last three missing in a file\n"
    "                      recorded without GPS)\n"
    "  --sync              flush every data set to the device before \"Done!\"\n"
    "  --sheet FILE        fill the headers from STATION's row of a CSV sheet,\n"
    "                      the position too where no record with a fix gives it\n"
    "  --repair            keep a file whose clock stumbled: skip lines that\n"
    "                      are not records, drop stray records, take the later\n"
    "                      of two records on one second\n"
    "  --report FILE       write a JSON report of every file and data set\n"
    "  -q, --quiet         print only errors and the closing lines (the\n"
    "                      summary's M missing samples count every channel's:\n"
    "                      a second missing on all of them counts once each)\n"
    "  --threads N         at most N threads (1 to 256); one a processor when\n"
    "                      not given\n"
    "  -h, --help          this text\n"
    "  -V, --version       the version\n";

std::string version() { return std::string("mtconv ") + mtconv_version + "\n"; }

// The same words as the missing_channels row with its newline added; a change to one belongs in
// the other too.
const char* const bad_components = "Select components : 0<cmp<4! \n";

const char* const progress_lost =
    "Progress cannot be written to standard output\n";

const char* const help_lost = "The help cannot be written to standard output\n";

const char* const version_lost =
    "The version cannot be written to standard output\n";

std::string set_in_use(const std::string& base, const std::string& lock,
                       long holder) {
  std::string text =
      "QVT data set being written by another run : " + base + " (lock " + lock;
  // A holder of zero or less leaves the process out, and the bracket is closed either way.
  if (holder > 0) text += ", held by process " + std::to_string(holder);
  return text + ")\n";
}

std::string lock_failed(const std::string& lock) {
  return "QVT lock error : " + lock + "\n";
}

// The number is the place in the table, so the order of the texts is part of the meaning: 3 gives
// "STATION is empty: name the station". Places 0 and 1, and numbers outside the table, give an
// empty text. No newline is added.
const char* operand_problem(int problem) {
  static constexpr const char* texts[] = {
      "",
      "",
      "OUTPUT_DIR is empty: name the QVT directory",
      "STATION is empty: name the station",
      "STATION may not hold '/' or '\\': it is part of file names",
      "STATION may not hold a control character",
      ("STATION may not begin or end with a blank, nor hold two blanks "
       "in a row: the header cannot keep them"),
  };
  return problem >= 0 && problem < static_cast<int>(std::size(texts))
             ? texts[problem]
             : "";
}

const char* const bad_threads = "--threads takes a number from 1 to 256\n";

std::string unknown_option(const std::string& option) {
  return "mtconv has no option " + option;
}

std::string option_without_value(const std::string& option) {
  return option + " takes a value: " + option + " VALUE or " + option + "=VALUE";
}

std::string bad_gap(const std::string& value) {
  return "--max-gap takes a span such as 30s, 10m or 2h, not '" + value + "'";
}

const char* const gap_without_runs =
    "--max-gap is the longest gap inside a run: it goes with -r (--runs)";

std::string not_conversion_option(const std::string& option) {
  return option + " asks for no conversion";
}

const char* const report_to_stdout =
    "--report needs a file: the report is not written to standard output\n";

std::string report_unwritable(const std::string& path) {
  return "Report cannot be written: " + path + "\n";
}

// A place outside the table falls back on report_unwritable(), so the path is named whatever the
// number. Place 3 gives the text on an input file of the run, then the path.
std::string report_refused(int place, const std::string& path) {
  static constexpr const char* texts[] = {
      "",
      "--report names a directory: ",
      "Report cannot be written: ",
      "--report names an input file of the run: ",
      "--report names a file the conversion writes: ",
  };
  return place >= 0 && place < static_cast<int>(std::size(texts))
             ? texts[place] + path + "\n"
             : report_unwritable(path);
}

std::string reading(const std::string& path) {
  return "0% ..........\nReading: " + path + "\n";
}

const char* const read_done = "20% ..........\nReading done!\n";

// Reasons are paired with files by position. When there are fewer reasons than files, the files
// left over are listed by name alone.
std::string not_converted(const std::vector<std::string>& failed,
                          const std::vector<std::string>& reasons,
                          std::size_t listed) {
  std::string text = "Not converted: " + std::to_string(failed.size()) +
                     " of " + std::to_string(listed) + " files\n";
  for (std::size_t i = 0; i < failed.size(); ++i)
    text += "  " + failed[i] + (i < reasons.size() ? ": " + reasons[i] : "") +
            "\n";
  return text;
}

std::string repaired(const read_counts& c) {
  return "Repaired: " + std::to_string(c.repeated_seconds) +
         " repeated seconds, " + std::to_string(c.stray_records) +
         " stray records, " + std::to_string(c.lines_not_records) +
         " lines that are not records\n";
}

std::string converted(std::size_t files, std::size_t listed,
                      std::size_t data_sets, std::int64_t missing) {
  return "Converted " + std::to_string(files) + " of " + std::to_string(listed) +
         " files into " + std::to_string(data_sets) + " data sets; " +
         std::to_string(missing) + " missing samples\n";
}

std::string out_of_memory(const std::string& file) {
  return file.empty() ? "mtconv: out of memory\n"
                      : "mtconv: out of memory while converting " + file + "\n";
}

// An empty file means that none was being converted, and the name is left out. `what` must not be
// null, since it is joined to a string.
std::string unforeseen(const char* what, const std::string& file) {
  std::string text = std::string("mtconv: unforeseen failure (") + what + ")";
  if (!file.empty()) text += " while converting " + file;
  return text + "\n";
}

}  // namespace messages
