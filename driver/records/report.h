// The JSON report of a run (--report FILE): what became of every listed
// file and which data sets were written, for a survey's books and for the
// survey program that skips finished stations.
//
//   report_file r;
//   if (!r.open("/out/S01.json")) ...;      // refused before anything is read
//   ... convert ...
//   r.commit(report_json(about, record));   // whole, by rename
//
// The report is written beside its place under a name of its own and then
// renamed onto it, so that no reader ever sees half a report.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver/records/conversion_record.h"

// The run as the report describes it.
struct report_about {
  std::string input, output, station;  // the operands as typed
  int components = 0;
  std::vector<std::string> options;  // as given, but --report FILE
  // --sheet: the station's row, every named cell as the sheet has it
  // (written only with a sheet).
  std::optional<std::vector<std::pair<std::string, std::string>>> sheet_row;
  int exit_status = 0;
  struct input_file {
    std::string path;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
  };
  std::vector<input_file> inputs;  // every listed file
  // --sheet: every response file read, once each (written when there is
  // one).
  std::vector<input_file> responses;
};

std::string report_json(const report_about& about, const conversion_record& r);

// The report's keys, for its writer and for the programs that read it
// back: a key renamed here is renamed for both.
namespace report_key {
// The run.
inline constexpr char mtconv[] = "mtconv";  // the version that wrote it
inline constexpr char input[] = "input";
inline constexpr char output[] = "output";
inline constexpr char station[] = "station";
inline constexpr char components[] = "components";
inline constexpr char options[] = "options";
inline constexpr char sheet_row[] = "sheet_row";
inline constexpr char responses[] = "responses";
inline constexpr char exit_status[] = "exit_status";
inline constexpr char inputs[] = "inputs";
inline constexpr char files[] = "files";
inline constexpr char data_sets[] = "data_sets";
// An input or a response file: its path and stamp.
inline constexpr char path[] = "path";
inline constexpr char size[] = "size";
inline constexpr char mtime_ns[] = "mtime_ns";
// A file (its path as an input's).
inline constexpr char status[] = "status";
inline constexpr char message[] = "message";
inline constexpr char records[] = "records";
inline constexpr char lines_not_records[] = "lines_not_records";
inline constexpr char bad_values[] = "bad_values";
inline constexpr char repeated_seconds[] = "repeated_seconds";
inline constexpr char stray_records[] = "stray_records";
inline constexpr char skipped_records[] = "skipped_records";
inline constexpr char layout[] = "layout";
inline constexpr char start[] = "start";
inline constexpr char end[] = "end";
inline constexpr char data_set[] = "data_set";
// A data set (its files and start as a file's).
inline constexpr char base[] = "base";
inline constexpr char samples[] = "samples";
inline constexpr char position[] = "position";
inline constexpr char missing[] = "missing";
// Per data set and for all of them: grid seconds invalid on any channel.
inline constexpr char missing_seconds[] = "missing_seconds";
// The data sets of an earlier conversion kept, their inputs gone (each
// as a data set).
inline constexpr char kept[] = "kept";
}  // namespace report_key

// A file's status as the report words it: "converted", "failed",
// "not converted".
const char* file_state_text(file_record::state_kind s);

// A JSON string: quotes, backslashes and control characters escaped, and
// bytes that are not UTF-8 written as the code points of their values.
std::string json_string(const std::string& text);

// ISO 8601 UTC: "2019-06-08T03:00:00Z", with the fraction of the second
// only when it is not whole ("…:00.5Z").
std::string iso_utc(const DT::date& d);

class report_file {
 public:
  report_file() = default;
  ~report_file();  // removes a report that was opened and not committed
  report_file(const report_file&) = delete;
  report_file& operator=(const report_file&) = delete;

  // Makes the report's temporary file beside `path`; false when the
  // folder is missing or cannot be written.
  bool open(const std::string& path);
  // Writes `text` and renames it onto the report's path; false when it
  // cannot be written whole (the temporary file is then removed).
  bool commit(const std::string& text);

 private:
  std::string path_, temporary_;
  std::FILE* file_ = nullptr;
  int interrupt_slot_ = -1;  // the temporary file's, until it is renamed
};
