// The command line read into a command, and run() on it in-process: what
// each kind of command prints, whole, with nothing converted.
#include "driver/program/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/formats/table.h"
#include "driver/program/run.h"

namespace {

using args = std::vector<std::string>;

// Checks the command line at three levels: parse_command on whole argument lists, the options-only
// readers, and run() with its output caught in strings. Tables pair an input with the outcome
// expected, and SCOPED_TRACE names the failing row. parsed() and run_with() put the program name
// in front, as argv has it, so the cases list only what follows; the options-only readers get
// their words without it.
command parsed(args a) {
  a.insert(a.begin(), "mtconv");
  return parse_command(a);
}

// Mixed cases show which rule wins: -V holds though four operands follow, and -h alone needs none.
// In -k -h out S01 1 the last four words are operands, so -h is the input folder and the action
// stays convert.
TEST(CommandLine, Kinds) {
  const struct {
    args a;
    command::kind action;
    command::operand_problem problem;
  } cases[] = {
      {{"in", "out", "S01", "1"}, command::convert, command::none},
      {{"-h"}, command::help, command::none},
      {{"--version"}, command::version, command::none},
      {{"-V", "in", "out", "S01", "1"}, command::version, command::none},
      {{"in", "out", "S01"}, command::bad_usage, command::none},
      {{"-x", "in", "out", "S01", "1"}, command::bad_usage, command::none},
      {{"--max-gap", "1m", "in", "out", "S01", "1"}, command::bad_usage,
       command::none},  // without --runs
      {{"-r", "--max-gap", "1q", "in", "out", "S01", "1"}, command::bad_usage,
       command::none},
      {{"in", "out", "S01", "4"}, command::bad_components, command::none},
      {{"", "out", "S01", "1"}, command::bad_operand, command::empty_input_dir},
      {{"in", "", "S01", "1"}, command::bad_operand, command::empty_output_dir},
      {{"in", "out", "", "1"}, command::bad_operand, command::empty_station},
      {{"in", "out", "a/b", "1"}, command::bad_operand,
       command::station_separator},
      {{"in", "out", "a\tb", "1"}, command::bad_operand,
       command::station_control},
      {{"in", "out", "a  b", "1"}, command::bad_operand,
       command::station_blanks},
      {{"--threads", "4", "in", "out", "S01", "1"}, command::convert, command::none},
      {{"--threads=256", "in", "out", "S01", "1"}, command::convert, command::none},
      {{"--threads", "0", "in", "out", "S01", "1"}, command::bad_threads, command::none},
      {{"--threads=257", "in", "out", "S01", "1"}, command::bad_threads, command::none},
      {{"--threads", "2x", "in", "out", "S01", "1"}, command::bad_threads, command::none},
      {{"--report", "-", "in", "out", "S01", "1"}, command::bad_report, command::none},
      // The last four arguments are the operands, whatever they look like.
      {{"-k", "-h", "out", "S01", "1"}, command::convert, command::none},
  };
  for (const auto& c : cases) {
    const command cmd = parsed(c.a);
    SCOPED_TRACE(testing::PrintToString(c.a));
    EXPECT_EQ(cmd.action, c.action);
    EXPECT_EQ(cmd.problem, c.problem);
  }
}

TEST(CommandLine, OptionsAndOperands) {
  const command c = parsed({"-k", "-r", "--max-gap=30s", "--qc", "--sync",
                            "/data", "/out/", "S 01", " +0 "});
  ASSERT_EQ(c.action, command::convert);
  EXPECT_TRUE(c.options.keep_going && c.options.runs && c.options.quality &&
              c.options.sync);
  EXPECT_EQ(c.options.max_gap.usec, 30 * sampling_usec);
  // A folder without a separator at its end gains one, and one that has it gets no second: /data
  // becomes /data/, /out/ stays.
  EXPECT_EQ(c.in_dir, "/data/");
  EXPECT_EQ(c.out_dir, "/out/");
  // A single blank inside the station is kept; two in a row are refused as station_blanks in the
  // cases above.
  EXPECT_EQ(c.station, "S 01");
  // Blanks around the number and a plus sign are accepted: ' +0 ' reads as 0.
  EXPECT_EQ(c.components, 0);
  // Without --max-gap the limit is ten minutes, 10 * 60 seconds, even when -r is absent.
  EXPECT_EQ(parsed({"a", "b", "c", "1"}).options.max_gap.usec,
            10 * 60 * sampling_usec);
}

// A survey's options, read without operands: the values parse_command
// gives, and nothing wherever it would refuse the command line.
TEST(CommandLine, OptionsAlone) {
  using words = std::vector<std::string>;
  const std::optional<conversion_options> o = parse_conversion_options(
      words{"-k", "--runs", "--max-gap=30s", "--qc", "--threads", "3", "--repair"});
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->keep_going && o->runs && o->quality && o->repair);
  EXPECT_FALSE(o->sync || o->quiet);
  EXPECT_EQ(o->max_gap.usec, 30 * sampling_usec);
  EXPECT_EQ(o->threads, 3u);
  // An empty list is valid and gives the defaults, not nothing.
  ASSERT_TRUE(parse_conversion_options(words{}));
  EXPECT_EQ(parse_conversion_options(words{})->max_gap.usec, 10 * 60 * sampling_usec);
  // -h and --version are valid to parse_command but ask for no conversion, so they are refused
  // here; so is the bare word in, since operands have no place in this list.
  for (const words& refused :
       {words{"--max-gap", "5m"}, words{"-r", "--max-gap", "5x"}, words{"-r", "--max-gap"},
        words{"-x"}, words{"-h"}, words{"--version"}, words{"--threads=0"},
        words{"--report", "-"}, words{"in"}})
    EXPECT_FALSE(parse_conversion_options(refused)) << testing::PrintToString(refused);
}

// The same refusals with what is wrong, in the one line a program that
// passes options on gives; the first problem in the options' order, and
// the values of --report and --threads after the rest.
TEST(CommandLine, RefusedOptionsSayWhy) {
  using words = std::vector<std::string>;
  // Three rows hold two problems and so fix which one is told: -x comes before the bad gap behind
  // it, while --threads=0 stands first in its rows and still yields to the gap without -r and to
  // the report on standard output.
  const struct {
    words options;
    option_refusal::kind what;
    std::string text;
  } cases[] = {
      {{"-x", "--max-gap=5x"}, option_refusal::unknown, "mtconv has no option -x"},
      {{"-r", "--max-gap"}, option_refusal::no_value,
       "--max-gap takes a value: --max-gap VALUE or --max-gap=VALUE"},
      {{"--sheet="}, option_refusal::no_value,
       "--sheet takes a value: --sheet VALUE or --sheet=VALUE"},
      {{"-r", "--max-gap", "5x"}, option_refusal::bad_gap,
       "--max-gap takes a span such as 30s, 10m or 2h, not '5x'"},
      {{"--threads=0", "--max-gap=5m"}, option_refusal::gap_without_runs,
       "--max-gap is the longest gap inside a run: it goes with -r (--runs)"},
      {{"--threads=0", "--report", "-"}, option_refusal::report_to_stdout,
       "--report needs a file: the report is not written to standard output"},
      {{"--threads", "257"}, option_refusal::bad_threads,
       "--threads takes a number from 1 to 256"},
      {{"-k", "-h"}, option_refusal::not_conversion, "--help asks for no conversion"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    const options_check k = check_conversion_options(c.options);
    // A refused list leaves options empty; the reason is in refusal, which tests false when the
    // list is accepted, as the last check shows.
    EXPECT_FALSE(k.options);
    EXPECT_EQ(k.refusal.what, c.what);
    EXPECT_EQ(option_refusal_text(k.refusal), c.text);
  }
  const options_check fine = check_conversion_options(words{"-r", "--max-gap", "2h"});
  ASSERT_TRUE(fine.options);
  EXPECT_FALSE(fine.refusal);
}

// The exit status and both streams of one run; the defaulted == lets one EXPECT_EQ compare all
// three, so text on the wrong stream fails too.
struct printed {
  int status;
  std::string out, err;
  bool operator==(const printed&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of printed.
void PrintTo(const printed& p, std::ostream* os) {
  *os << "{" << p.status << ", \"" << p.out << "\", \"" << p.err << "\"}";
}

printed run_with(args a) {
  a.insert(a.begin(), "mtconv");
  std::ostringstream out, err;
  std::string converting;
  printed p;
  p.status = run(a, out, err, product_formats(), converting);
  p.out = out.str();
  p.err = err.str();
  return p;
}

// The status is 2 for a refused command line, 1 for an input folder that cannot be opened and 0
// for help. Refusals write to err and leave out empty; help goes to out.
TEST(RunInProcess, CommandsThatConvertNothing) {
  EXPECT_EQ(run_with({"in", "out", "S01", "x"}),
            (printed{2, "", "Select components : 0<cmp<4! \n"}));
  EXPECT_EQ(run_with({"", "out", "S01", "1"}),
            (printed{2, "", "INPUT_DIR is empty: name the LEMI-424 directory\n"}));
  EXPECT_EQ(run_with({"in", "out", "a\\b", "1"}),
            (printed{2, "",
                     "STATION may not hold '/' or '\\': it is part of file "
                     "names\n"}));
  // For the long texts only the two ends are compared, so the lines between can change without
  // failing the test.
  const printed usage = run_with({"in"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_TRUE(usage.err.starts_with("mtconv, V")) << usage.err;
  EXPECT_TRUE(usage.err.ends_with("        3 - Bx, BY, Bz, Ex, Ey, Ex2, Ey2, Te,Tf\n"));
  const printed help = run_with({"-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: mtconv /home/survey/LEMI/"));
  EXPECT_TRUE(help.out.ends_with("  -V, --version       the version\n"));
  EXPECT_EQ(run_with({"/nonexistent/folder", "out", "S01", "1"}),
            (printed{1, "",
                     "LEMI-424 directory open error : /nonexistent/folder/\n"}));
}

}  // namespace
