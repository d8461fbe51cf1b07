#include "driver/console.h"

#include <algorithm>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "driver/lemi424.h"
#include "driver/read_ahead.h"
#include "driver/text.h"
#include "mtconv_version.h"

namespace {

constexpr const char* modified = "2019-05-05";

constexpr const char* usage =
    "Usage: mtconv /home/survey/LEMI/ /home/survey/qvt/ stn cmp\n"
    "  /home/survey/LEMI/ - input LEMI-424 directory\n"
    "  /home/survey/qvt/ - output QVT directory\n"
    "  stn - station name\n"
    "  cmp - components\n"
    "        0 - Bx, BY, Bz\n"
    "        1 - Bx, BY, Bz, Ex, Ey\n"
    "        2 - Bx, BY, Bz, Ex, Ey, Ex2, Ey2\n"
    "        3 - Bx, BY, Bz, Ex, Ey, Ex2, Ey2, Te,Tf\n";

// The components option is not 0..3.
constexpr const char* components_message = "Select components : 0<cmp<4! ";

// Exit statuses.
constexpr int ok = 0;
constexpr int failed = 1;
constexpr int bad_command_line = 2;

// How an output pass that did not finish is told; `base` follows the
// text of the rows that name the data set.
struct failure_text {
  set_status status;
  const char* text;
  bool names_base;
};
constexpr failure_text failure_texts[] = {
    {set_status::no_records, "No valid records!", false},
    {set_status::invalid_time, "Invalid start or end time!", false},
    {set_status::end_not_after_start, "End time <= start time!", false},
    {set_status::range_too_long, "Time range too long!", false},
    {set_status::beyond_grid, "The number of samples > than EndTime-StartTime",
     false},
    {set_status::missing_channels, components_message, false},
    {set_status::create_failed, "QVT create error : ", true},
    {set_status::write_failed, "Data writing error", false},
    {set_status::close_failed, "QVT close error : ", true},
    {set_status::already_written,
     "QVT data set already written by an earlier file : ", true},
};

// Standard output that cannot be written (a full disk, a closed pipe):
// the progress is lost, so the run stops rather than go on unseen.
constexpr const char* progress_lost =
    "Progress cannot be written to standard output\n";

}  // namespace

std::optional<int> components_option(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t digits = i;
  int value = 0;  // held at 4 once out of range, so it cannot overflow
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value > 3 ? 4 : value * 10 + (text[i] - '0');
  if (i == digits) return std::nullopt;
  while (i < text.size() && is_space(text[i])) ++i;
  if (i != text.size()) return std::nullopt;
  if (negative && value != 0) return std::nullopt;
  if (value > 3) return std::nullopt;
  return value;
}

namespace {

// A progress text: written and flushed at once, so that through a pipe
// (mtconv ... | tee log) each line shows when its step ends.
void progress(const std::string& text) { std::cout << text << std::flush; }

}  // namespace

void console_progress::range(const DT::date& start, const DT::date& end) {
  // One text: standard error is unbuffered, each piece would be a write.
  std::cerr << "--- Start time : " + start.getstr(3) + "\n--- End time: " +
                   end.getstr(3) + "\n";
}

void console_progress::sampling(const DT::time& interval) {
  progress("Sampling: " + interval.get() + "\n");
}

void console_progress::samples(int grid_seconds) {
  progress("Number of samples: " + std::to_string(grid_seconds) + "\n");
}

void console_progress::output(const std::string& base) {
  progress("Output: " + base + "\n");
}

int console_report(set_status s, const std::string& base) {
  if (s == set_status::done) {
    progress("Done!\n");
    return ok;
  }
  for (const failure_text& f : failure_texts)
    if (f.status == s) {
      std::cerr << f.text + (f.names_base ? base : std::string()) + "\n";
      return failed;
    }
  std::cerr << "Data writing error\n";
  return failed;
}

int write_set(const lemi_samples& samples, const std::string& out_dir,
              const std::string& station, int cmp, const std::string& name) {
  const std::string base = set_base(out_dir, station, name);
  if (cmp < 0 || cmp > 3)
    return console_report(set_status::missing_channels, base);
  console_progress progress;
  const set_target target{base, station,
                          lemi424::channel_list::of_option(cmp, false)};
  return console_report(write_set(samples, target, progress), base);
}

namespace {

// What the options before the four operands ask for.
struct run_options {
  bool help = false, version = false;
  bool keep_going = false;  // -k: a failed file does not stop the run
  bool runs = false;        // -r: consecutive files into one data set
  bool quality = false;     // --qc: the logger's quality fields as channels
  bool sync = false;        // --sync: on the device before "Done!"
  bool max_gap_given = false;
  DT::time max_gap{10 * 60 * sampling_usec};  // --max-gap, within a run
};

// The options in args[0..n); false for one it does not know, a bad span,
// or --max-gap without --runs.
bool parse_options(char** args, int n, run_options& o) {
  const auto take_gap = [&](const std::string& text) {
    o.max_gap_given = true;
    return o.max_gap.set(text);
  };
  for (int i = 0; i < n; ++i) {
    const std::string a = args[i];
    if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (a == "-V" || a == "--version") {
      o.version = true;
    } else if (a == "-k" || a == "--keep-going") {
      o.keep_going = true;
    } else if (a == "-r" || a == "--runs") {
      o.runs = true;
    } else if (a == "--qc") {
      o.quality = true;
    } else if (a == "--sync") {
      o.sync = true;
    } else if (a == "--max-gap") {
      if (i + 1 >= n || !take_gap(args[++i])) return false;
    } else if (a.starts_with("--max-gap=")) {
      if (!take_gap(a.substr(10))) return false;
    } else {
      return false;
    }
  }
  return !o.max_gap_given || o.runs;
}

constexpr const char* options_text =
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

void print_banner() {
  std::cerr << "mtconv, V" << mtconv_version << "\n"
            << "Last modification: " << modified << "\n\n"
            << usage;
}

// The conversion of the listed files, one after the other, as the options
// ask: each file's data set, or the data sets of runs of files.
class survey {
 public:
  survey(const run_options& o, std::string out_dir, std::string station,
         int cmp, std::vector<std::string> names, std::vector<std::string> paths)
      : o_(o),
        out_dir_(std::move(out_dir)),
        station_(std::move(station)),
        channels_(lemi424::channel_list::of_option(cmp, o.quality)),
        names_(std::move(names)),
        paths_(std::move(paths)),
        failed_(names_.size(), false) {}

  int convert() {
    read_ahead files(paths_, channels_, o_.keep_going);
    for (std::size_t i = 0; i < names_.size(); ++i) {
      lemi_samples samples(channels_.size);
      const read_status read = files.next(samples);
      const file_grid grid =
          read == read_status::ok ? grid_of(samples) : file_grid{};
      const bool good = read == read_status::ok && grid.status == set_status::done;
      // A run ends before the progress of a file that does not join it;
      // a failed file ends it too unless the run goes on past failures.
      if (open_ && !(good && run_.can_take(grid, o_.max_gap.usec)) &&
          (good || !o_.keep_going) && !close_run())
        return status();
      progress("0% ..........\nReading: " + paths_[i] + "\n");
      if (read != read_status::ok) {
        std::cerr << "\n  Error opening LEMI-424 txt file \n";
        if (!fail(i)) return status();
        continue;
      }
      progress("20% ..........\nReading done!\n");
      const bool converted = o_.runs ? add_to_run(i, samples, grid)
                                     : convert_alone(i, samples);
      if (!std::cout) return lost();
      if (!converted && !fail(i)) return status();
    }
    if (open_) close_run();
    if (!std::cout) return lost();
    return status();
  }

 private:
  set_target target(std::size_t i) const {
    return {set_base(out_dir_, station_, names_[i]), station_, channels_,
            o_.sync};
  }

  // Two listed names can give one data set ("x.TXT", "x.txt"): the later
  // file fails before it touches the earlier one's data set.
  bool claim(const std::string& base) {
    if (!bases_.insert(base).second) {
      console_report(set_status::already_written, base);
      return false;
    }
    return true;
  }

  bool convert_alone(std::size_t i, const lemi_samples& samples) {
    const set_target t = target(i);
    if (!claim(t.base)) return false;
    return console_report(write_set(samples, t, progress_), t.base) == ok;
  }

  // The file joins the open run, or starts one.
  bool add_to_run(std::size_t i, const lemi_samples& samples,
                  const file_grid& grid) {
    if (grid.status != set_status::done) {
      tell_checks(grid, progress_);
      console_report(grid.status, "");
      return false;
    }
    if (!open_) {
      const set_target t = target(i);
      if (!claim(t.base)) return false;
      if (const set_status s = run_.create(t, samples, grid);
          s != set_status::done) {
        tell_checks(grid, progress_);
        console_report(s, t.base);
        return false;
      }
      open_ = true;
      run_base_ = t.base;
      run_files_.clear();
    }
    run_files_.push_back(i);
    if (const set_status s = run_.append(samples, grid); s != set_status::done) {
      // The whole run is abandoned: none of its files is converted.
      file_grid g = run_.grid();
      g.end = grid.end;
      g.samples = static_cast<int>((grid.end.usec - g.start.usec) / sampling_usec + 1);
      tell_checks(g, progress_);
      progress_.output(run_base_);
      console_report(s, run_base_);
      open_ = false;
      for (const std::size_t f : run_files_) failed_[f] = true;
      return false;
    }
    return true;
  }

  // Writes the open run's header and tells its range; false when the run
  // ends there.
  bool close_run() {
    open_ = false;
    tell_checks(run_.grid(), progress_);
    progress_.output(run_base_);
    if (console_report(run_.close(), run_base_) == ok) return true;
    for (const std::size_t f : run_files_) failed_[f] = true;
    return o_.keep_going;
  }

  int lost() {
    std::cerr << progress_lost;
    return failed;
  }

  // Books file i as not converted; false when the run ends there.
  bool fail(std::size_t i) {
    failed_[i] = true;
    return o_.keep_going;
  }

  // The exit status, with the files not converted listed when the run
  // went on past them.
  int status() const {
    const auto k = static_cast<std::size_t>(
        std::count(failed_.begin(), failed_.end(), true));
    if (k == 0) return ok;
    if (o_.keep_going) {
      std::string text = "Not converted: " + std::to_string(k) + " of " +
                         std::to_string(names_.size()) + " files\n";
      for (std::size_t i = 0; i < names_.size(); ++i)
        if (failed_[i]) text += "  " + paths_[i] + "\n";
      std::cerr << text;
    }
    return failed;
  }

  const run_options& o_;
  const std::string out_dir_, station_;
  const lemi424::channel_list channels_;
  const std::vector<std::string> names_, paths_;
  std::vector<bool> failed_;
  console_progress progress_;
  set_writer run_;
  bool open_ = false;  // run_ holds a run
  std::string run_base_;
  std::vector<std::size_t> run_files_;
  std::set<std::string> bases_;  // data sets made in this run
};

// Why an operand cannot be used, or null. The station name is a part of
// every file name the run writes and a value of the header, so it may hold
// no path separator (the header reader takes both '/' and '\\' as one), no
// control character and no blank that the header would fold away.
const char* operand_problem(const char* in_dir, const char* out_dir,
                            std::string_view station) {
  if (*in_dir == '\0') return "INPUT_DIR is empty: name the LEMI-424 directory";
  if (*out_dir == '\0') return "OUTPUT_DIR is empty: name the QVT directory";
  if (station.empty()) return "STATION is empty: name the station";
  for (const char c : station) {
    if (c == '/' || c == '\\')
      return "STATION may not hold '/' or '\\': it is part of file names";
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      return "STATION may not hold a control character";
  }
  if (station.front() == ' ' || station.back() == ' ' ||
      station.find("  ") != std::string_view::npos)
    return "STATION may not begin or end with a blank, nor hold two blanks "
           "in a row: the header cannot keep them";
  return nullptr;
}

int print_help(const run_options& o) {
  if (o.help)
    std::cout << usage << options_text;
  else
    std::cout << "mtconv " << mtconv_version << "\n";
  std::cout.flush();
  if (!std::cout) {
    std::cerr << progress_lost;
    return failed;
  }
  return ok;
}

}  // namespace

int run(int argc, char** argv) {
  run_options o;
  // The last four arguments are the operands, whatever they look like;
  // the ones before them are options.
  const int options = std::max(argc - 5, 0);
  if (argc == 2 && parse_options(argv + 1, 1, o) && (o.help || o.version))
    return print_help(o);
  if (argc < 5 || !parse_options(argv + 1, options, o)) {
    print_banner();
    return bad_command_line;
  }
  if (o.help || o.version) return print_help(o);
  char** const operand = argv + 1 + options;
  const std::string in_dir = slash(operand[0]);
  const std::string out_dir = slash(operand[1]);
  const std::string station = operand[2];
  const std::optional<int> cmp = components_option(operand[3]);
  if (!cmp) {
    std::cerr << components_message << "\n";
    return bad_command_line;
  }
  if (const char* why = operand_problem(operand[0], operand[1], station)) {
    std::cerr << why << "\n";
    return bad_command_line;
  }

  std::vector<std::string> names;
  if (!read_dir(in_dir, names)) {
    std::cerr << "LEMI-424 directory open error : " << in_dir << "\n";
    return failed;
  }
  if (names.empty()) {
    std::cerr << "No LEMI-424 txt files in " << in_dir << "\n";
    return ok;
  }
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back(in_dir + name);
  survey s(o, out_dir, station, *cmp, std::move(names), std::move(paths));
  return s.convert();
}
