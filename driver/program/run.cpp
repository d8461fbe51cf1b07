#include "driver/program/run.h"

#include "driver/program/command_line.h"
#include "driver/program/conversion.h"
#include "driver/conversion/messages.h"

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
  // A standard error that could not take its texts lost them.
  return c.errors_written() ? exit_ok : exit_failed;
}

// The conversion the command line asks for: its options as parsed, its
// operands and options as typed.
conversion_request request_of(const command& cmd,
                              std::span<const std::string> args) {
  conversion_request r;
  r.options = cmd.options;
  const std::span<const std::string> operand = args.last(4);
  r.input = operand[0];
  r.output = operand[1];
  r.station = cmd.station;
  r.components = cmd.components;
  r.option_text = cmd.option_args;
  return r;
}

}  // namespace

int run(std::span<const std::string> args, std::ostream& out,
        std::ostream& err, format_table formats, std::string& converting) {
  const command cmd = parse_command(args);
  switch (cmd.action) {
    case command::help:
    case command::version: {
      console c(out, err);
      // The texts of the run as a whole speak of the first format's files.
      return print_asked(c, cmd, *formats.front());
    }
    case command::convert:
      return convert_folder(request_of(cmd, args), out, err, formats,
                            converting)
          .status;
    default: {
      console c(out, err);
      return refuse_command(c, cmd, formats);
    }
  }
}
