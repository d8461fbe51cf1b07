/*
 * Reads the argument list into one survey_command in a single pass, then checks what only the
 * whole line can tell: the operands, options that exclude each other, the conversion values and
 * the task share. Conversion options are gathered as text and handed to check_conversion_options
 * in one go. Help and version return from within the pass; sbatch and status return before the
 * task share is looked at. A refusal made by bad() carries nothing but its problem text.
 */
#include "mtsurvey/cli.h"

#include <charconv>

#include "driver/program/command_line.h"

const char* const survey_usage =
    "Usage: mtsurvey [OPTIONS] SHEET OUTPUT_ROOT\n"
    "       mtsurvey --sbatch [--tasks N] [OPTIONS] SHEET OUTPUT_ROOT\n"
    "       mtsurvey --status SHEET OUTPUT_ROOT\n"
    "Converts every station of the sheet (one row a station, with the columns\n"
    "station, input and components) into OUTPUT_ROOT/STATION/, with its\n"
    "mtconv.log and report.json.\n"
    "Options:\n"
    "  -r, --runs, --max-gap SPAN, --repair, --qc, --sync\n"
    "                      as for mtconv, for every station\n"
    "  --stop              a station stops at its first file that cannot be\n"
    "                      converted (without it, each goes on past such files\n"
    "                      as mtconv -k does; -k, --keep-going are taken too)\n"
    "  --prune             remove the data sets kept because their input\n"
    "                      files are gone\n"
    "  -j N                N stations side by side (one a processor when not\n"
    "                      given)\n"
    "  --threads N         threads of each station's conversion\n"
    "  --force             convert stations that are up to date too\n"
    "  --task K --tasks N  convert only the stations i with i mod N = K (a\n"
    "                      Slurm array task, from SLURM_ARRAY_TASK_ID when\n"
    "                      neither is given)\n"
    "  --sbatch            print a Slurm batch script that runs the tasks\n"
    "  --cpus-per-task N   with --sbatch: processors of each task (2)\n"
    "  --status            one line a station: done, failed or not started\n"
    "  -h, --help          this text\n"
    "  -V, --version       the version\n";

namespace {

// A whole decimal number from `least` to `most`.
std::optional<unsigned> count_of(const std::string& t, unsigned least,
                                 unsigned most) {
  // from_chars takes neither blanks nor a sign for an unsigned, sets r.ec on overflow and stops at
  // the first character that is no digit, so "+4", "-1" and "4x" all give nothing.
  unsigned n = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), n);
  if (t.empty() || r.ec != std::errc{} || r.ptr != t.data() + t.size() ||
      n < least || n > most)
    return std::nullopt;
  return n;
}

// Starts from a fresh command, whose action is `bad` by default, so options read before the
// refusal are dropped.
survey_command bad(std::string why) {
  survey_command c;
  c.problem = std::move(why);
  return c;
}

}  // namespace

survey_command parse_survey_command(std::span<const std::string> args,
                                    const slurm_task& slurm) {
  survey_command c;
  bool task_given = false, want_sbatch = false, want_status = false;
  bool keep_going = false;
  std::optional<std::string> threads;
  std::vector<std::string> operands;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option's value: behind '=' or the next argument.
    std::string value;
    // Matches `a` as "NAME VALUE", stepping i over the value, or as "NAME=VALUE". The "=" in the
    // prefix keeps --task from matching "--tasks=4". A name that is the last argument gives false,
    // falls through the other branches and ends as an unknown option.
    const auto has_value = [&](const std::string& name) {
      if (a == name) {
        if (i + 1 >= args.size()) return false;
        value = args[++i];
        return true;
      }
      if (a.starts_with(name + "=")) {
        value = a.substr(name.size() + 1);
        return true;
      }
      return false;
    };
    if (a == "-h" || a == "--help") {
      c.action = survey_command::help;
      return c;
    }
    if (a == "-V" || a == "--version") {
      c.action = survey_command::version;
      return c;
    }
    if (a == "-r" || a == "--runs" || a == "-k" || a == "--keep-going" ||
        a == "--repair" || a == "--qc" || a == "--sync") {
      c.conversion.push_back(a);
      keep_going = keep_going || a == "-k" || a == "--keep-going";
    } else if (a == "--stop") {
      c.stop = true;
    } else if (a == "--prune") {
      c.prune = true;
    } else if (has_value("--max-gap")) {
      c.conversion.push_back("--max-gap=" + value);
    } else if (a == "-j" || a.starts_with("-j")) {
      // Both "-j8" and "-j 8" come here; with nothing behind it the value is empty, which count_of
      // refuses. The least is 1, so jobs == 0 still means that no -j was given.
      value = a.size() > 2 ? a.substr(2) : (i + 1 < args.size() ? args[++i] : "");
      const auto n = count_of(value, 1, 4096);
      if (!n) return bad("-j takes a number of stations from 1 on");
      c.jobs = *n;
    } else if (has_value("--threads")) {
      threads = value;
    } else if (a == "--force") {
      c.force = true;
    } else if (has_value("--task")) {
      const auto n = count_of(value, 0, 1u << 30);
      if (!n) return bad("--task takes a task number from 0 on");
      c.task = *n;
      task_given = true;
    } else if (has_value("--tasks")) {
      const auto n = count_of(value, 1, 1u << 30);
      if (!n) return bad("--tasks takes a number of tasks from 1 on");
      c.tasks = *n;
      // Tells "--tasks 1" from the default of 1 for the pairing check below.
      c.tasks_given = true;
    } else if (has_value("--cpus-per-task")) {
      const auto n = count_of(value, 1, 4096);
      if (!n) return bad("--cpus-per-task takes a number from 1 on");
      c.cpus_per_task = *n;
    } else if (a == "--sbatch") {
      want_sbatch = true;
    } else if (a == "--status") {
      want_status = true;
    } else if (a.starts_with("-") && a.size() > 1) {
      return bad("");  // an option it does not know: the usage
    } else {
      // A lone "-" and an empty argument count as operands; an empty one is refused by name
      // further down.
      operands.push_back(a);
    }
  }
  if (operands.size() != 2 || (want_sbatch && want_status)) return bad("");
  // The conversion options as mtconv checks them, the threads with them,
  // before anything is made: a survey that a typo would fail station by
  // station is refused as one command line.
  std::vector<std::string> checked = c.conversion;
  // Only the checked copy gets the threads; c.conversion stays without them.
  if (threads) checked.push_back("--threads=" + *threads);
  const options_check options = check_conversion_options(checked);
  if (!options.options) return bad(option_refusal_text(options.refusal));
  if (c.stop && keep_going)
    return bad("--stop and -k (--keep-going) ask for opposites: give one");
  c.options = *options.options;
  c.options.keep_going = !c.stop;
  // Must come before the reset below, which leaves c.threads the one holder of the count; without
  // --threads it stays 0.
  if (threads) c.threads = c.options.threads;
  c.options.threads = 0;
  c.sheet = operands[0];
  c.root = operands[1];
  if (c.sheet.empty()) return bad("SHEET is empty: name the station sheet");
  if (c.root.empty()) return bad("OUTPUT_ROOT is empty: name the output folder");
  // Returns before the pairing check, so --sbatch takes --tasks without --task.
  if (want_sbatch) {
    c.action = survey_command::sbatch;
    return c;
  }
  if (want_status) {
    c.action = survey_command::status;
    return c;
  }
  if (task_given != c.tasks_given)
    return bad("--task and --tasks go together");
  if (!task_given && slurm.id) {
    // An array task: its share from Slurm's own numbering.
    const auto id = count_of(*slurm.id, 0, 1u << 30);
    // A missing minimum counts as 0; a missing count becomes the empty text, which count_of
    // refuses.
    const auto min = count_of(slurm.min.value_or("0"), 0, 1u << 30);
    const auto count = count_of(slurm.count.value_or(""), 1, 1u << 30);
    if (!id || !min || !count || *id < *min)
      return bad("SLURM_ARRAY_TASK_ID, _MIN and _COUNT do not make a task");
    // Array ids 5 to 7 give min 5 and count 3, so id 6 becomes task 1 of 3. The check above keeps
    // the unsigned difference from wrapping.
    c.task = *id - *min;
    c.tasks = *count;
  }
  // Covers Slurm's numbers too: id 7, min 5 and count 2 would make task 2 of 2. The defaults, task
  // 0 of 1, pass.
  if (c.task >= c.tasks)
    return bad("task " + std::to_string(c.task) + " is not below the " +
               std::to_string(c.tasks) + " tasks");
  c.action = survey_command::convert;
  return c;
}
