#include "driver/run.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "driver/command_line.h"
#include "driver/files.h"
#include "driver/folder_conversion.h"
#include "driver/messages.h"
#include "driver/platform.h"
#include "driver/report.h"
#include "driver/set_metadata.h"
#include "driver/station_sheet.h"

namespace {

// The help or the version on standard output.
int print_asked(console& c, const command& cmd, const logger_format& format) {
  if (cmd.action == command::help)
    c.progress(std::string(format.texts.usage) + messages::options);
  else
    c.progress(messages::version());
  if (!c.progress_written()) {
    c.error(cmd.action == command::help ? messages::help_lost
                                        : messages::version_lost);
    return exit_failed;
  }
  return exit_ok;
}

// A run whose standard error could not take its texts (a full disk, a
// closed pipe) lost errors or range lines: it ends with exit_failed,
// whatever it would have ended with.
int told(const console& c, int status) {
  return status == exit_ok && !c.errors_written() ? exit_failed : status;
}

// The report's account of the run around the record of its files.
report_about about_run(std::span<const std::string> args, const command& cmd,
                       const std::vector<listed_file>& files, int status) {
  report_about a;
  const std::size_t operands = args.size() - 4;
  a.input = args[operands];
  a.output = args[operands + 1];
  a.station = cmd.station;
  a.components = cmd.components;
  a.options = cmd.option_args;
  if (cmd.options.sheet.station) a.sheet_row = cmd.options.sheet.station->row;
  a.exit_status = status;
  for (const listed_file& f : files) {
    report_about::input_file in;
    in.path = cmd.in_dir + f.name;
    file_stamp(in.path, in.size, in.mtime_ns);
    a.inputs.push_back(in);
  }
  return a;
}

// Reads the station's row of the sheet into cmd's options, before any
// input is looked at: a sheet that cannot be used is a wrong command line.
bool read_sheet(console& c, command& cmd, format_table formats) {
  sheet_option& sheet = cmd.options.sheet;
  if (sheet.path.empty()) return true;
  std::vector<std::string> known, written;
  sheet_channel_names(formats, cmd.components, cmd.options.quality, known,
                      written);
  sheet_reading r =
      load_station_sheet(sheet.path, cmd.station, known, written);
  if (r.problem) {
    c.error(sheet_problem_text(sheet.path, cmd.station, *r.problem));
    return false;
  }
  sheet.station = std::move(r.station);
  return true;
}

}  // namespace

int run(std::span<const std::string> args, std::ostream& out,
        std::ostream& err, format_table formats, std::string& converting) {
  console c(out, err);
  // The texts of the run as a whole speak of the first format's files.
  const logger_format& first = *formats.front();
  command cmd = parse_command(args);
  switch (cmd.action) {
    case command::help:
    case command::version:
      return told(c, print_asked(c, cmd, first));
    case command::bad_usage:
      c.error(messages::banner() + first.texts.usage);
      return exit_bad_command_line;
    case command::bad_components:
      c.error(messages::bad_components);
      return exit_bad_command_line;
    case command::bad_operand:
      c.error(std::string(cmd.problem == command::empty_input_dir
                              ? first.texts.empty_input_dir
                              : messages::operand_problem(cmd.problem)) +
              "\n");
      return exit_bad_command_line;
    case command::bad_report:
      c.error(messages::report_to_stdout);
      return exit_bad_command_line;
    case command::bad_threads:
      c.error(messages::bad_threads);
      return exit_bad_command_line;
    case command::convert:
      break;
  }
  if (!read_sheet(c, cmd, formats)) return exit_bad_command_line;
  c.quiet = cmd.options.quiet;

  // The report's file is made before anything is read: a report that
  // cannot be written is a wrong command line, found at once.
  report_file report;
  const bool reporting = !cmd.options.report.empty();
  if (reporting && !report.open(cmd.options.report)) {
    c.error(messages::report_unwritable(cmd.options.report));
    return exit_bad_command_line;
  }
  std::vector<listed_file> files;
  folder_conversion conversion(c, cmd.options, cmd.out_dir, cmd.station,
                               cmd.components, converting);
  int status;
  if (!list_files(cmd.in_dir, formats, files)) {
    c.error(first.texts.unlistable_folder + cmd.in_dir + "\n");
    status = exit_failed;
  } else if (files.empty()) {
    c.error(first.texts.no_files + cmd.in_dir + "\n");
    status = told(c, exit_ok);
  } else {
    status = told(c, conversion.convert(cmd.in_dir, files));
  }
  if (reporting &&
      !report.commit(report_json(about_run(args, cmd, files, status),
                                 conversion.record()))) {
    c.error(messages::report_unwritable(cmd.options.report));
    return exit_failed;
  }
  return status;
}
