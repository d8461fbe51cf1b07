/*
 * Runs the survey command: it parses the arguments, reads the sheet of stations and then prints
 * their state, prints a batch script or converts a share of them. Paths are made canonical before
 * anything uses them, because the stations' reports store and compare them as text. A conversion
 * claims the whole share first, then lets a pool of workers draw stations from one counter, with
 * one mutex over the output and the tallies. Every action ends in an exit status.
 */
#include "mtsurvey/survey.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "driver/conversion/messages.h"
#include "driver/platform/platform.h"
#include "driver/output/set_claims.h"
#include "mtconv_version.h"
#include "mtsurvey/sbatch.h"
#include "mtsurvey/station_job.h"
#include "mtsurvey/survey_sheet.h"

namespace {

namespace fs = std::filesystem;

// `dir` must not be empty, as its last character is read unchecked. A folder that already ends in
// a separator, such as the root "/", is returned unchanged.
std::string with_separator(std::string dir) {
  if (dir.back() != '/' && dir.back() != directory_separator())
    dir += directory_separator();
  return dir;
}

// `path` absolute, without links, "." or "..", as far as it is there:
// what a survey's reports hold, so that another spelling of the same
// path, or another working folder, finds the same files up to date.
std::string canonical(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  // Without an absolute form the path goes on as typed; if only resolving the links fails, "." and
  // ".." are still taken out of the text, without looking at the disk.
  if (ec) return path;
  const fs::path c = fs::weakly_canonical(absolute, ec);
  return (ec ? absolute.lexically_normal() : c).string();
}

// The same for a folder, ending in its separator.
std::string canonical_folder(std::string dir) {
  // Stops at one character so that "/" survives. In the working folder /work, "out//" becomes
  // "out", then "/work/out", then "/work/out/".
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == directory_separator()))
    dir.pop_back();
  return with_separator(canonical(dir));
}

std::string outcome_line(const survey_station& st, const station_outcome& o,
                         bool status) {
  std::string t = st.name + ": ";
  switch (o.state) {
    case station_outcome::converted:
      t += status ? "done" : "converted";
      break;
    case station_outcome::up_to_date:
      t += "up to date";
      break;
    case station_outcome::failed:
      t += "failed: " + o.message;
      break;
    case station_outcome::not_started:
      // A message here means that something was begun or left amiss, so the station reads as not
      // finished rather than not started.
      t += o.message.empty() ? "not started" : "not finished (" + o.message + ")";
      break;
  }
  return t + "\n";
}

std::string count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

int print_status(const survey_sheet& sheet, const survey_settings& s,
                 std::ostream& out) {
  // One of the four counters goes up for each station. station_state() gives converted, failed or
  // not_started, and the last is split by its message: with one it is unfinished, without one it
  // is waiting.
  std::size_t done = 0, failed = 0, unfinished = 0, waiting = 0;
  for (const survey_station& st : sheet.stations) {
    const station_outcome o = station_state(st, s);
    out << outcome_line(st, o, true);
    (o.state == station_outcome::converted ? done
     : o.state == station_outcome::failed  ? failed
     : o.message.empty()                   ? waiting
                                           : unfinished)++;
  }
  out << count(sheet.stations.size(), "station", "stations") << ": " << done
      << " done, " << failed << " failed, ";
  if (unfinished > 0) out << unfinished << " not finished, ";
  out << waiting << " not started\n";
  out.flush();
  return done == sheet.stations.size() ? exit_ok : exit_failed;
}

int print_sbatch(const survey_command& c, const survey_sheet& sheet,
                 const std::string& program, std::ostream& out,
                 std::ostream& err) {
  std::error_code ec;
  sbatch_request r;
  r.program = program;
  r.sheet = canonical(c.sheet);
  r.root = canonical_folder(c.root);
  // Tested before the folder is made, so a refused root leaves nothing on the disk.
  if (!sbatch_path_fits(r.root)) {
    err << "OUTPUT_ROOT " << c.root
        << " cannot be written in a batch script (it holds a double quote, "
           "a backslash or a line end)\n";
    return exit_bad_command_line;
  }
  // Slurm opens the tasks' logs in OUTPUT_ROOT before any task runs.
  fs::create_directories(r.root, ec);
  if (!fs::is_directory(r.root, ec)) {
    err << "OUTPUT_ROOT " << c.root << " cannot be made\n";
    return exit_failed;
  }
  r.options = c.conversion;
  if (c.stop) r.options.emplace_back("--stop");
  if (c.prune) r.options.emplace_back("--prune");
  // Zero jobs or threads means not given: the option is left out of the script, and each task then
  // works out its own number in convert_share().
  if (c.jobs > 0) r.options.push_back("-j" + std::to_string(c.jobs));
  if (c.threads > 0) r.options.push_back("--threads=" + std::to_string(c.threads));
  if (c.force) r.options.push_back("--force");
  const std::size_t n = sheet.stations.size();
  // Unless told otherwise, one task for every four stations, rounded up: 9 stations give (9 + 3) /
  // 4 = 3 tasks, and an empty sheet still gives 1.
  r.tasks = c.tasks_given ? c.tasks
                          : static_cast<unsigned>(std::max<std::size_t>(1, (n + 3) / 4));
  r.cpus_per_task = c.cpus_per_task;
  out << sbatch_script(r);
  out.flush();
  // Tested after the flush, so a script that could not be written out whole ends in a failing
  // status.
  return out ? exit_ok : exit_failed;
}

int convert_share(const survey_command& c, const survey_sheet& sheet,
                  survey_settings s, std::ostream& out, std::ostream& err) {
  std::vector<const survey_station*> share;
  // Stations are dealt out in turn: with 3 tasks, task 1 takes stations 1, 4, 7 and so on, counted
  // from 0. `tasks` must not be zero, and the pointers hold only while the sheet's list is left
  // unchanged.
  for (std::size_t i = 0; i < sheet.stations.size(); ++i)
    if (i % c.tasks == c.task) share.push_back(&sheet.stations[i]);

  // The share's stations are claimed all at once in OUTPUT_ROOT's lock
  // file before any is touched: a second survey into OUTPUT_ROOT that
  // wants one of them stops here, as a second mtconv does, and two array
  // tasks with shares of their own go on side by side. Each station's
  // conversion claims its data sets in the station's folder besides, so
  // mtconv run by hand into it is kept out too.
  set_claims claims;
  // A task beyond the number of stations has an empty share: it claims nothing, makes no folder
  // and ends well with a count of 0.
  if (!share.empty()) {
    std::error_code ec;
    fs::create_directories(s.root, ec);
    std::vector<std::string> names;
    for (const survey_station* st : share) names.push_back(st->name);
    switch (claims.claim(s.root, names)) {
      case set_claims::outcome::taken:
        break;
      case set_claims::outcome::held:
        err << "Station being converted by another run : " << s.root
            << claims.held_name() << directory_separator() << " (lock "
            << claims.lock_path();
        if (claims.holder() > 0) err << ", held by process " << claims.holder();
        err << ")\n";
        return exit_failed;
      case set_claims::outcome::no_folder:
        err << "OUTPUT_ROOT " << s.root << " cannot be made\n";
        return exit_failed;
      case set_claims::outcome::lock_failed:
        err << messages::lock_failed(claims.lock_path());
        return exit_failed;
    }
  }

  const unsigned processors = std::max(1u, usable_processors());
  // At least one job and no more than there are stations, so the division below never meets a
  // zero. With 16 processors, 3 stations run as 3 jobs of 16 / 3 = 5 threads, and 40 stations as
  // 16 jobs of 1 thread.
  const std::size_t jobs = std::min<std::size_t>(
      c.jobs > 0 ? c.jobs : processors, std::max<std::size_t>(1, share.size()));
  // Fewer stations than processors: each station gets its part of them.
  s.threads = c.threads > 0
                  ? c.threads
                  : std::max(1u, processors / static_cast<unsigned>(jobs));

  std::mutex printing;
  std::atomic<std::size_t> next{0};
  std::size_t converted = 0, current = 0, failed = 0;
  const auto work = [&] {
    // The atomic increment hands each index to one worker, so a long station holds up only the
    // worker that has it.
    for (std::size_t i; (i = next++) < share.size();) {
      const survey_station& st = *share[i];
      station_outcome o;
      // An exception that left a thread's function would end the whole process, so it is turned
      // into this station's failure and the worker goes on to the next.
      try {
        o = convert_station(st, s);
      } catch (const std::exception& e) {
        o.state = station_outcome::failed;
        o.message = std::string("an unforeseen error: ") + e.what();
      }
      // Taken only once the conversion is over, so stations convert side by side, while the lines
      // of one station stay together and the tallies below are changed by one worker at a time.
      const std::lock_guard<std::mutex> lock(printing);
      if (!o.removed.empty())
        out << st.name << ": removed " << o.removed.size()
            << " data sets of an earlier conversion\n";
      if (o.kept > 0)
        out << st.name << ": kept " << o.kept << " data sets whose input is gone\n";
      out << outcome_line(st, o, false);
      out.flush();
      (o.state == station_outcome::converted    ? converted
       : o.state == station_outcome::up_to_date ? current
                                                : failed)++;
    }
  };
  std::vector<std::thread> workers;
  // Starts at 1 because the calling thread is a worker too; a single job starts no thread.
  for (std::size_t k = 1; k < jobs; ++k) workers.emplace_back(work);
  work();
  // The workers use this function's locals by reference, and the tallies are read below without
  // the lock, so all must have ended first.
  for (std::thread& w : workers) w.join();

  out << count(share.size(), "station", "stations") << ": " << converted
      << " converted, " << current << " up to date, " << failed
      << " failed\n";
  out.flush();
  return failed == 0 ? exit_ok : exit_failed;
}

}  // namespace

int survey(std::span<const std::string> args, const slurm_task& slurm,
           const std::string& program, std::ostream& out, std::ostream& err) {
  const survey_command c = parse_survey_command(args, slurm);
  switch (c.action) {
    case survey_command::help:
      out << survey_usage;
      out.flush();
      return out ? exit_ok : exit_failed;
    case survey_command::version:
      out << "mtsurvey " << mtconv_version << "\n";
      out.flush();
      return out ? exit_ok : exit_failed;
    case survey_command::bad:
      // A command line refused without a stated problem gets the usage text instead.
      err << (c.problem.empty() ? std::string(survey_usage) : c.problem + "\n");
      return exit_bad_command_line;
    default:
      break;
  }
  survey_settings s;
  // The sheet's path is part of the options a report keeps, so another spelling of it would make
  // every station look out of date.
  s.sheet = canonical(c.sheet);
  s.root = canonical_folder(c.root);
  s.options = c.options;
  s.force = c.force;
  s.prune = c.prune;
  // Read by the path as typed, which its messages give back.
  survey_sheet sheet = read_survey_sheet(c.sheet, s.options.quality);
  if (!sheet.problem.empty()) {
    err << sheet.problem;
    return exit_bad_command_line;
  }
  // The up-to-date check compares this folder with the report's as text and puts file names
  // straight after it, so it must be canonical and end in a separator.
  for (survey_station& st : sheet.stations) st.input_dir = canonical_folder(st.input_dir);
  switch (c.action) {
    case survey_command::status:
      return print_status(sheet, s, out);
    case survey_command::sbatch:
      return print_sbatch(c, sheet, program, out, err);
    default:
      return convert_share(c, sheet, s, out, err);
  }
}
