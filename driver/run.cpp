#include "driver/run.h"

#include <vector>

#include "driver/command_line.h"
#include "driver/files.h"
#include "driver/folder_conversion.h"
#include "driver/messages.h"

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

}  // namespace

int run(std::span<const std::string> args, std::ostream& out,
        std::ostream& err, format_table formats, std::string& converting) {
  console c(out, err);
  // The texts of the run as a whole speak of the first format's files.
  const logger_format& first = *formats.front();
  const command cmd = parse_command(args);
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
    case command::convert:
      break;
  }

  std::vector<listed_file> files;
  if (!list_files(cmd.in_dir, formats, files)) {
    c.error(first.texts.unlistable_folder + cmd.in_dir + "\n");
    return exit_failed;
  }
  if (files.empty()) {
    c.error(first.texts.no_files + cmd.in_dir + "\n");
    return told(c, exit_ok);
  }
  folder_conversion conversion(c, cmd.options, cmd.out_dir, cmd.station,
                               cmd.components, converting);
  return told(c, conversion.convert(cmd.in_dir, files));
}
