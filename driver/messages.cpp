/*
 * Turns the outcomes and steps of a conversion into console text and, for an output pass, into an
 * exit status. Progress callbacks build a whole line and hand it to the console, which flushes
 * progress text but not error text. An ended output pass is looked up in a table of failures, and
 * its row supplies the wording. The remaining functions only build or select text, so writing it
 * to a stream is left to their caller.
 */
#include "driver/messages.h"

#include <iterator>

#include "mtconv_version.h"

namespace {

constexpr const char* modified = "2019-05-05";

// How an output pass that did not finish is told; `base` follows the
// text of the rows that name the data set.
struct failure_text {
  set_status status;
  const char* text;
  // When true, the data set's base name is appended directly after the text, which is why such
  // texts end in " : ".
  bool names_base;
};
constexpr failure_text failure_texts[] = {
    {set_status::no_records, "No valid records!", false},
    {set_status::invalid_time, "Invalid start or end time!", false},
    {set_status::end_not_after_start, "End time <= start time!", false},
    {set_status::range_too_long, "Time range too long!", false},
    {set_status::beyond_grid, "The number of samples > than EndTime-StartTime",
     false},
    {set_status::missing_channels, "Select components : 0<cmp<4! ", false},
    {set_status::create_failed, "QVT create error : ", true},
    {set_status::write_failed, "Data writing error", false},
    {set_status::close_failed, "QVT close error : ", true},
    {set_status::already_written,
     "QVT data set already written by an earlier file : ", true},
};

}  // namespace

void console::progress(std::string_view text) { out_ << text << std::flush; }

void console::error(std::string_view text) { err_ << text; }

// These lines go through error(), so a failure to write them shows in errors_written(), not in
// progress_written().
void console_progress::range(const DT::date& start, const DT::date& end) {
  c_.error("--- Start time : " + start.getstr(3) + "\n--- End time: " +
           end.getstr(3) + "\n");
}

void console_progress::sampling(const DT::time& interval) {
  c_.progress("Sampling: " + interval.get() + "\n");
}

void console_progress::samples(int grid_seconds) {
  c_.progress("Number of samples: " + std::to_string(grid_seconds) + "\n");
}

void console_progress::output(const std::string& base) {
  c_.progress("Output: " + base + "\n");
}

// Success goes to the progress stream and gives exit_ok; any other status goes to the error stream
// and gives exit_failed, whether or not the table has a row for it.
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
  // Reached only by a status without a row in failure_texts: a status added later still fails the
  // run, but with this general wording until it gets its own row.
  c.error("Data writing error\n");
  return exit_failed;
}

namespace messages {

std::string banner() {
  return std::string("mtconv, V") + mtconv_version + "\n" +
         "Last modification: " + modified + "\n\n";
}

// A namespace-scope const has internal linkage by default; the extern declaration in the header is
// what makes this pointer, and the others like it below, visible to other source files.
const char* const options =
    "Options, before the four operands:\n"
    "  -k, --keep-going    go on with the next file when one cannot be\n"
    "                      converted; list the files not converted at the end\n"
    "  -r, --runs          join consecutive files into continuous runs, one\n"
    "                      data set a run, named after its first file\n"
    "  --max-gap SPAN      the longest gap inside a run (with --runs): 30s,\n"
    "                      10m, 2h; 10m when not given\n"
    "  --qc                add the logger's quality fields as channels: Ubat,\n"
    "                      Nsat, Fix, Tdiff\n"
    "  --sync              flush every data set to the device before \"Done!\"\n"
    "  -h, --help          this text\n"
    "  -V, --version       the version\n";

std::string version() { return std::string("mtconv ") + mtconv_version + "\n"; }

const char* const bad_components = "Select components : 0<cmp<4! \n";

const char* const progress_lost =
    "Progress cannot be written to standard output\n";

const char* const help_lost = "The help cannot be written to standard output\n";

const char* const version_lost =
    "The version cannot be written to standard output\n";

// The problem number is the index into the table, so the order of the rows must match the numbers
// the caller uses: 3 gives "STATION is empty: name the station". The last two literals have no
// comma between them and form the single row 6.
const char* operand_problem(int problem) {
  static constexpr const char* texts[] = {
      "",
      "",
      "OUTPUT_DIR is empty: name the QVT directory",
      "STATION is empty: name the station",
      "STATION may not hold '/' or '\\': it is part of file names",
      "STATION may not hold a control character",
      "STATION may not begin or end with a blank, nor hold two blanks "
      "in a row: the header cannot keep them",
  };
  // Numbers outside the table, such as -1 or 7, give an empty text rather than a null pointer, so
  // the result can be printed unchecked.
  return problem >= 0 && problem < static_cast<int>(std::size(texts))
             ? texts[problem]
             : "";
}

std::string reading(const std::string& path) {
  return "0% ..........\nReading: " + path + "\n";
}

const char* const read_done = "20% ..........\nReading done!\n";

// With two failed paths and `listed` 5, the first line reads "Not converted: 2 of 5 files" and
// each path follows on its own indented line. An empty list still yields a "0 of" line, so the
// caller decides whether to print it.
std::string not_converted(const std::vector<std::string>& failed,
                          std::size_t listed) {
  std::string text = "Not converted: " + std::to_string(failed.size()) +
                     " of " + std::to_string(listed) + " files\n";
  for (const std::string& path : failed) text += "  " + path + "\n";
  return text;
}

std::string out_of_memory(const std::string& file) {
  return file.empty() ? "mtconv: out of memory\n"
                      : "mtconv: out of memory while converting " + file + "\n";
}

// `what` is joined as a C string and so must not be null.
std::string unforeseen(const char* what, const std::string& file) {
  std::string text = std::string("mtconv: unforeseen failure (") + what + ")";
  if (!file.empty()) text += " while converting " + file;
  return text + "\n";
}

}  // namespace messages
