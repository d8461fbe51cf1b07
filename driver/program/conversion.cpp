#include "driver/program/conversion.h"

#include <algorithm>
#include <utility>

#include "driver/engine/files.h"
#include "driver/conversion/folder_conversion.h"
#include "driver/platform/platform.h"
#include "driver/program/report_place.h"
#include "driver/program/stale_partials.h"
#include "driver/output/set_metadata.h"
#include "driver/output/set_writer.h"
#include "driver/records/station_sheet.h"
#include "driver/engine/text.h"
#include "qvt/file_kind.h"

namespace {

// The command line that parse_command would have refused for a request
// like `r`, or a convert command when none would have been.
command refusal_of(const conversion_request& r) {
  command c;
  if (r.options.report == "-") {
    c.action = command::bad_report;
  } else if (r.options.threads > 256) {
    c.action = command::bad_threads;
  } else if (r.components < 0 || r.components > 3) {
    c.action = command::bad_components;
  } else {
    c.problem = r.input.empty()    ? command::empty_input_dir
                : r.output.empty() ? command::empty_output_dir
                                   : station_problem(r.station);
    c.action = c.problem == command::none ? command::convert : command::bad_operand;
  }
  return c;
}

// The report's account of the run around the record of its files.
report_about about_run(const conversion_request& r, const sheet_option& sheet,
                       const std::string& in_dir,
                       const std::vector<listed_file>& files, int status) {
  report_about a;
  a.input = r.input;
  a.output = r.output;
  a.station = r.station;
  a.components = r.components;
  a.options = r.option_text;
  if (sheet.station) {
    a.sheet_row = sheet.station->row;
    // Each response file once, as it was read.
    for (const station_metadata::channel_values& c : sheet.station->channels) {
      if (!c.response) continue;
      const station_metadata::response_source& file = *c.response;
      if (std::none_of(a.responses.begin(), a.responses.end(),
                       [&](const report_about::input_file& f) { return f.path == file.path; }))
        a.responses.push_back({file.path, file.size, file.mtime_ns});
    }
  }
  a.exit_status = status;
  for (const listed_file& f : files) {
    report_about::input_file in;
    in.path = in_dir + f.name;
    file_stamp(in.path, in.size, in.mtime_ns);
    a.inputs.push_back(in);
  }
  return a;
}

// Reads the station's row of the sheet into `sheet`, and the response
// files it names for the channels written, before any input is looked
// at: a sheet that cannot be used is a wrong command line.
bool read_sheet(console& c, sheet_option& sheet, const conversion_request& r,
                format_table formats) {
  if (sheet.path.empty()) return true;
  std::vector<std::string> known, written;
  sheet_channel_names(formats, r.components, r.options.quality, known, written);
  sheet_reading reading =
      load_station_sheet(sheet.path, r.station, known, written);
  if (!reading.problem) reading.problem = load_responses(sheet.path, reading.station);
  if (reading.problem) {
    c.error(sheet_problem_text(sheet.path, r.station, *reading.problem));
    return false;
  }
  sheet.station = std::move(reading.station);
  return true;
}

// Each data set's seconds missing on some channel, for the report. Only
// where the channels' own counts leave it open are the channel files
// read; one that cannot be read leaves the most of one channel, which
// is as many at least.
void count_missing_seconds(conversion_record& record) {
  for (set_record& s : record.sets) {
    std::int64_t most = 0, least = s.samples;
    for (const auto& [name, n] : s.missing) {
      most = std::max(most, n);
      least = std::min(least, n);
    }
    s.missing_seconds =
        most == 0 || least == s.samples || s.missing.size() == 1
            ? most
            : missing_seconds(s.base, static_cast<int>(s.missing.size())).value_or(most);
  }
}

// A run whose standard error could not take its texts (a full disk, a
// closed pipe) lost errors or range lines: it ends with exit_failed,
// whatever it would have ended with.
int told(const console& c, int status) {
  return status == exit_ok && !c.errors_written() ? exit_failed : status;
}

}  // namespace

int refuse_command(console& c, const command& cmd, format_table formats) {
  // The texts of the run as a whole speak of the first format's files.
  const logger_format& first = *formats.front();
  switch (cmd.action) {
    case command::bad_components:
      c.error(messages::bad_components);
      break;
    case command::bad_operand:
      c.error(std::string(cmd.problem == command::empty_input_dir
                              ? first.texts.empty_input_dir
                              : messages::operand_problem(cmd.problem)) +
              "\n");
      break;
    case command::bad_report:
      c.error(messages::report_to_stdout);
      break;
    case command::bad_threads:
      c.error(messages::bad_threads);
      break;
    default:
      c.error(messages::banner() + first.texts.usage);
      break;
  }
  return exit_bad_command_line;
}

conversion_result convert_folder(const conversion_request& r,
                                 std::ostream& out, std::ostream& err,
                                 format_table formats, std::string& converting) {
  console c(out, err);
  conversion_result result;
  if (const command refused = refusal_of(r); refused.action != command::convert) {
    result.status = refuse_command(c, refused, formats);
    return result;
  }
  const logger_format& first = *formats.front();
  conversion_options options = r.options;
  if (!read_sheet(c, options.sheet, r, formats)) {
    result.status = exit_bad_command_line;
    return result;
  }
  c.quiet = options.quiet;
  const std::string in_dir = slash(r.input.c_str());
  const std::string out_dir = slash(r.output.c_str());

  // The report's file is made before anything is read: a report that
  // cannot be written, or would take the place of a file the run reads
  // or writes, is a wrong command line, found at once.
  report_file report;
  const bool reporting = !options.report.empty();
  if (reporting) {
    std::vector<std::string> read;
    if (!options.sheet.path.empty()) read.push_back(options.sheet.path);
    if (options.sheet.station)
      for (const station_metadata::channel_values& ch : options.sheet.station->channels)
        if (ch.response) read.push_back(ch.response->path);
    const report_place place =
        place_of_report(options.report, in_dir, out_dir, r.station, read, formats);
    if (place != report_place::fine) {
      c.error(messages::report_refused(static_cast<int>(place), options.report));
      result.status = exit_bad_command_line;
      return result;
    }
    remove_stale_report_partials(options.report);
    if (!report.open(options.report)) {
      c.error(messages::report_unwritable(options.report));
      result.status = exit_bad_command_line;
      return result;
    }
  }
  // Before the conversion looks at the output folder: what killed runs
  // left aside is gone first. The listing that finds it is the
  // conversion's own (what goes is no data set's file, so it stands).
  qvt_path::folder_listing out_listed;
  remove_stale_set_partials(out_dir, out_listed);
  std::vector<listed_file> files;
  // Its claims on the data sets are held until the report is written.
  folder_conversion conversion(c, options, out_dir, r.station, r.components,
                               converting);
  int status;
  if (!list_files(in_dir, formats, files)) {
    c.error(first.texts.unlistable_folder + in_dir + "\n");
    status = exit_failed;
  } else if (files.empty()) {
    c.error(first.texts.no_files + in_dir + "\n");
    status = told(c, exit_ok);
  } else {
    status = told(c, conversion.convert(in_dir, files, std::move(out_listed)));
  }
  result.about = about_run(r, options.sheet, in_dir, files, status);
  result.record = conversion.record();
  if (reporting) {
    count_missing_seconds(result.record);
    for (const kept_set& k : r.kept)
      if (std::none_of(result.record.sets.begin(), result.record.sets.end(),
                       [&](const set_record& s) { return s.base == k.base; }))
        result.record.kept.push_back(k);
    if (!report.commit(report_json(result.about, result.record))) {
      c.error(messages::report_unwritable(options.report));
      return result;  // exit_failed
    }
    result.reported = true;
  }
  result.status = status;
  return result;
}
