/*
 * Turns argument strings into a command, or into option values with the reason they were refused,
 * without printing or touching files. parse_options walks the option words and fills a
 * parsed_options; check_values then judges the report and thread values, so a word that cannot be
 * read is told before a bad value. parse_command adds the operands, split off by position from the
 * end, while check_conversion_options runs the same two steps for options alone. Both thus accept
 * the same options, except that help and version are refused among a conversion's options.
 */
#include "driver/program/command_line.h"

#include <algorithm>

#include "driver/conversion/messages.h"
#include "driver/engine/text.h"

std::optional<int> components_option(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Marks where the digits begin: if the loop below does not move past it, as with "" or "+",
  // there is no number.
  const std::size_t digits = i;
  int value = 0;  // held at 4 once out of range, so it cannot overflow
  // Any number of digits is read, so "0003" gives 3, while "250" goes 2, 25, 4 and stays at 4
  // until the range check refuses it.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value > 3 ? 4 : value * 10 + (text[i] - '0');
  if (i == digits) return std::nullopt;
  while (i < text.size() && is_space(text[i])) ++i;
  if (i != text.size()) return std::nullopt;
  // "-0" passes as 0; any other negative number is refused.
  if (negative && value != 0) return std::nullopt;
  if (value > 3) return std::nullopt;
  return value;
}

namespace {

struct parsed_options {
  conversion_options conversion;
  bool help = false, version = false;
  bool max_gap_given = false;
  std::vector<std::string> args;  // but --report FILE
  // Kept as text so that check_values judges it after the other options; unset means --threads was
  // not given, and a repeated option leaves its last value.
  std::optional<std::string> threads_text;
};

// A number of threads: a whole decimal 1..256, nothing else.
std::optional<unsigned> threads_of(const std::string& text) {
  // Three characters at most keep n below 1000, so it cannot overflow. Leading zeros count towards
  // them: "008" is 8, but "0256" is refused.
  if (text.empty() || text.size() > 3) return std::nullopt;
  unsigned n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n < 1 || n > 256) return std::nullopt;
  return n;
}

// The options in `args`: the first that cannot be read (one it does not
// know, one without its value, a bad span), or --max-gap without --runs.
// The values of --report and --threads are looked at by the callers,
// after these.
option_refusal parse_options(std::span<const std::string> args, parsed_options& o) {
  conversion_options& c = o.conversion;
  const auto refused = [](option_refusal::kind k, const std::string& option,
                          std::string value = {}) {
    return option_refusal{k, option, std::move(value)};
  };
  const auto no_value = [&](const std::string& option) {
    return refused(option_refusal::no_value, option);
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--report") {
      // The next word is the value whatever it looks like: "--report -k" names a file "-k".
      if (i + 1 >= args.size() || args[i + 1].empty()) return no_value(a);
      c.report = args[++i];
      continue;
    }
    if (a.starts_with("--report=")) {
      c.report = a.substr(9);
      if (c.report.empty()) return no_value("--report");
      continue;
    }
    // The word is recorded as typed before it is recognised; a value given as a word of its own is
    // added by its option's branch. --report has already left the loop's turn above, which keeps
    // it out of this list.
    o.args.push_back(a);
    if (a == "--threads" || a.starts_with("--threads=")) {
      if (a == "--threads") {
        if (i + 1 >= args.size()) return no_value(a);
        o.args.push_back(args[++i]);
      }
      // After the step above args[i] is the value, while `a` still refers to the option's own
      // word. "--threads=" gives an empty text, which is later refused as a bad number, not as a
      // missing value.
      const std::string& n = a == "--threads" ? args[i] : a.substr(10);
      o.threads_text = n;
      continue;
    }
    if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (a == "-V" || a == "--version") {
      o.version = true;
    } else if (a == "-k" || a == "--keep-going") {
      c.keep_going = true;
    } else if (a == "-r" || a == "--runs") {
      c.runs = true;
    } else if (a == "--qc") {
      c.quality = true;
    } else if (a == "--sync") {
      c.sync = true;
    } else if (a == "--repair") {
      c.repair = true;
    } else if (a == "-q" || a == "--quiet") {
      c.quiet = true;
    } else if (a == "--max-gap" || a.starts_with("--max-gap=")) {
      if (a == "--max-gap" && i + 1 >= args.size()) return no_value(a);
      const std::string text = a == "--max-gap" ? args[++i] : a.substr(10);
      if (a == "--max-gap") o.args.push_back(text);
      o.max_gap_given = true;
      if (!c.max_gap.set(text)) return refused(option_refusal::bad_gap, "--max-gap", text);
    } else if (a == "--sheet" || a.starts_with("--sheet=")) {
      if (a == "--sheet" && i + 1 >= args.size()) return no_value(a);
      c.sheet.path = a == "--sheet" ? args[++i] : a.substr(8);
      if (c.sheet.path.empty()) return no_value("--sheet");
      if (a == "--sheet") o.args.push_back(args[i]);
    } else {
      return refused(option_refusal::unknown, a);
    }
  }
  // Asked only after the loop, so --runs may come before or after --max-gap.
  if (o.max_gap_given && !c.runs)
    return refused(option_refusal::gap_without_runs, "--max-gap");
  return {};
}

// What parse_options left to its callers: a report on standard output,
// a number of threads that is none.
option_refusal check_values(parsed_options& o) {
  if (o.conversion.report == "-")
    return {option_refusal::report_to_stdout, "--report", "-"};
  // Without --threads the count in the conversion options stays at its default.
  if (o.threads_text) {
    const std::optional<unsigned> n = threads_of(*o.threads_text);
    if (!n) return {option_refusal::bad_threads, "--threads", *o.threads_text};
    o.conversion.threads = *n;
  }
  return {};
}

// The first problem in operand order is the one told.
command::operand_problem problem_of(std::string_view in_dir,
                                    std::string_view out_dir,
                                    std::string_view station) {
  if (in_dir.empty()) return command::empty_input_dir;
  if (out_dir.empty()) return command::empty_output_dir;
  return station_problem(station);
}

std::string line_of(std::string_view text) {
  while (text.ends_with('\n')) text.remove_suffix(1);
  return std::string(text);
}

// Help wins when both help and version were asked for.
command asked(const parsed_options& o) {
  command c;
  c.action = o.help ? command::help : command::version;
  c.options = o.conversion;
  return c;
}

}  // namespace

command parse_command(std::span<const std::string> args) {
  // The last four arguments are the operands, whatever they look like;
  // the ones before them are options.
  const std::size_t argc = args.size();
  // Five words are not options: the program's name and the four operands. With seven words, words
  // 1 and 2 are options and 3 to 6 operands.
  const std::size_t options = argc > 5 ? argc - 5 : 0;
  parsed_options o;
  // A lone help or version needs no operands, so it is tried before the count is checked.
  if (argc == 2 && !parse_options(args.subspan(1, 1), o) && (o.help || o.version))
    return asked(o);
  command c;
  // The trial above may have stored values even when it led nowhere, so the real reading starts
  // afresh.
  o = parsed_options{};
  // The count is tested first, since with no words at all subspan(1, ...) would be out of range.
  // The command returned still holds its default action, bad_usage.
  if (argc < 5 || parse_options(args.subspan(1, options), o)) return c;
  // Comes before check_values, so "--help" among the options answers even beside a bad thread
  // count.
  if (o.help || o.version) return asked(o);
  c.options = o.conversion;
  c.option_args = o.args;
  if (const option_refusal r = check_values(o)) {
    c.action = r.what == option_refusal::report_to_stdout ? command::bad_report
                                                           : command::bad_threads;
    return c;
  }
  // Copied again because check_values has since stored the number of threads.
  c.options = o.conversion;
  const std::span<const std::string> operand = args.subspan(1 + options, 4);
  const std::optional<int> cmp = components_option(operand[3]);
  if (!cmp) {
    c.action = command::bad_components;
    return c;
  }
  c.problem = problem_of(operand[0], operand[1], operand[2]);
  if (c.problem != command::none) {
    c.action = command::bad_operand;
    return c;
  }
  c.action = command::convert;
  c.in_dir = slash(operand[0].c_str());
  c.out_dir = slash(operand[1].c_str());
  c.station = operand[2];
  c.components = *cmp;
  return c;
}

options_check check_conversion_options(std::span<const std::string> options) {
  parsed_options o;
  options_check r;
  r.refusal = parse_options(options, o);
  // The long name is reported even when "-h" or "-V" was typed.
  if (!r.refusal && (o.help || o.version))
    r.refusal = {option_refusal::not_conversion, o.help ? "--help" : "--version", {}};
  if (!r.refusal) r.refusal = check_values(o);
  // Set only when every check passed, so options and a refusal never come together.
  if (!r.refusal) r.options = o.conversion;
  return r;
}

std::optional<conversion_options> parse_conversion_options(
    std::span<const std::string> options) {
  return check_conversion_options(options).options;
}

std::string option_refusal_text(const option_refusal& r) {
  switch (r.what) {
    case option_refusal::none:
      return "";
    case option_refusal::unknown:
      return messages::unknown_option(r.option);
    case option_refusal::no_value:
      return messages::option_without_value(r.option);
    case option_refusal::bad_gap:
      return messages::bad_gap(r.value);
    case option_refusal::gap_without_runs:
      return messages::gap_without_runs;
    case option_refusal::report_to_stdout:
      return line_of(messages::report_to_stdout);
    case option_refusal::bad_threads:
      return line_of(messages::bad_threads);
    case option_refusal::not_conversion:
      return messages::not_conversion_option(r.option);
  }
  return "";
}

command::operand_problem station_problem(std::string_view station) {
  if (station.empty()) return command::empty_station;
  for (const char c : station) {
    if (c == '/' || c == '\\') return command::station_separator;
    // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
    // control characters, refusing names in UTF-8.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      return command::station_control;
  }
  // front and back need the test for an empty name above. A single blank inside, as in "S 01", is
  // accepted; two in a row are not.
  if (station.front() == ' ' || station.back() == ' ' ||
      station.find("  ") != std::string_view::npos)
    return command::station_blanks;
  return command::none;
}
