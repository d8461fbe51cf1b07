#include "qvtinfo/cli.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <ostream>

#include "dts/span.h"
#include "mtconv_version.h"
#include "qvt/iqvt.h"
#include "qvt/status.h"
#include "qvtinfo/csv.h"
#include "qvtinfo/dataset.h"
#include "qvtinfo/file_check.h"
#include "qvtinfo/format.h"
#include "qvtinfo/folder.h"
#include "qvtinfo/missing.h"
#include "qvtinfo/plot.h"
#include "qvtinfo/season.h"
#include "qvtinfo/season_view.h"
#include "qvtinfo/summary.h"
#include "qvtinfo/survey.h"
#include "qvtinfo/survey_plot.h"
#include "qvtinfo/window.h"

namespace qvtinfo {

const char* const usage_text =
    "usage: qvtinfo [--from TIME] [--to TIME] DATASET\n"
    "       qvtinfo DATASET DATASET...\n"
    "       qvtinfo --csv [--from TIME] [--to TIME] DATASET\n"
    "       qvtinfo --plot FILE.svg [--from TIME] [--to TIME] DATASET...\n"
    "       qvtinfo --survey ROOT [--min-stations N] [--min-window SPAN]\n"
    "               [--plot FILE.svg]\n"
    "       qvtinfo -h | --help | -V | --version\n"
    "DATASET is the data set's base path, with or without \".qvt\", or a\n"
    "folder: the data sets in it (FOLDER/*.qvt) as a season.\n"
    "Several data sets give one line each, in time order, their coverage,\n"
    "and the gaps and overlaps against all the data sets before; with --plot\n"
    "one overview of the season.\n"
    "--from and --to keep the samples from and to a time, both included;\n"
    "TIME is UTC as every report prints it, e.g. 2019-05-05T12:00:00Z; a\n"
    "date alone, e.g. 2019-05-05, is that day's 00:00:00Z, for both.\n"
    "--survey lists the stations (header sites) of the data sets in ROOT and\n"
    "in its folders, and the windows in which at least N of them (default 2)\n"
    "recorded at once for at least SPAN (default 1h); with --plot one row a\n"
    "station. Each of these options also takes its value after \"=\".\n";

namespace {

const char* const time_example = "2019-05-05T12:00:00Z";

// --survey ROOT, --min-stations N, --min-window SPAN at args[i]: 0 when it
// is none of them, 1 when taken, -1 for a wrong value (in error).
template <class Valued>
int survey_arg(std::size_t& i, const Valued& valued, survey_options& o,
               std::string& error) {
  std::string v;
  int r = valued(i, "--survey", v, "the survey's folder");
  if (r > 0) {
    o.on = true;
    o.root = v;
    if (v.empty()) {
      error = "--survey needs the survey's folder";
      return -1;
    }
    return 1;
  }
  if (r < 0) return r;
  if ((r = valued(i, "--min-stations", v, "a number of stations")) > 0) {
    if (o.limit_given.empty()) o.limit_given = "--min-stations";
    std::size_t n = 0;
    const auto got = std::from_chars(v.data(), v.data() + v.size(), n);
    if (v.empty() || v[0] == '+' || got.ec != std::errc{} ||
        got.ptr != v.data() + v.size() || n < 1) {
      error = "--min-stations takes a whole number of stations, 1 or more, not " + v;
      return -1;
    }
    o.min_stations = n;
    return 1;
  }
  if (r < 0) return r;
  if ((r = valued(i, "--min-window", v, "a span such as 1h or 30m")) > 0) {
    if (o.limit_given.empty()) o.limit_given = "--min-window";
    DT::time t;
    if (!t.set(v)) {
      error = "--min-window takes a span such as 1h, 30m or 1d 12h, not " + v;
      return -1;
    }
    o.min_window = t.usec;
    return 1;
  }
  return r;
}

// What may not come with --survey, and what needs it.
bool check_survey(const command& cmd, std::string& error) {
  const survey_options& o = cmd.survey;
  if (!o.on) {
    if (o.limit_given.empty()) return true;
    error = o.limit_given + " needs --survey";
    return false;
  }
  if (!cmd.datasets.empty())
    error = "no data set may be given with --survey, not " + cmd.datasets[0] + " too";
  else if (cmd.what == action::csv)
    error = "only one of --csv and --survey may be given";
  else if (cmd.from || cmd.to)
    error = std::string(cmd.from ? "--from" : "--to") + " does not cut a survey";
  return error.empty();
}

// The option given that takes one data set only, if any: a season has
// one plot, the overview, but no one CSV, and its summary no window.
const char* one_data_set_option(const command& cmd) {
  return cmd.what == action::csv    ? "--csv"
         : cmd.what == action::plot ? nullptr
         : cmd.from                 ? "--from"
         : cmd.to                   ? "--to"
                                    : nullptr;
}

}  // namespace

bool parse(const std::vector<std::string>& args, command& cmd,
           std::string& error) {
  cmd = command{};
  bool have_action = false;
  const auto set_action = [&](action a, const std::string& opt) {
    if (have_action) {
      error = "only one of --csv and --plot may be given, not " + opt + " too";
      return false;
    }
    have_action = true;
    cmd.what = a;
    return true;
  };
  const auto time_arg = [&](std::size_t& i, std::optional<std::int64_t>& t) {
    const std::string& opt = args[i];
    if (i + 1 >= args.size()) {
      error = opt + " needs a time, e.g. " + time_example;
      return false;
    }
    t = parse_iso_time(args[++i]);
    if (!t) {
      error = opt + " takes a time like " + time_example + ", not " + args[i];
      return false;
    }
    return true;
  };
  // An option given as "--opt VALUE" or "--opt=VALUE": 0 when args[i] is
  // not that option, 1 when its value was taken, -1 when it has none.
  const auto valued = [&](std::size_t& i, const std::string& name,
                          std::string& value, const char* needs) {
    const std::string& a = args[i];
    if (a.compare(0, name.size() + 1, name + "=") == 0) {
      value = a.substr(name.size() + 1);
      return 1;
    }
    if (a != name) return 0;
    if (i + 1 >= args.size()) {
      error = name + " needs " + needs;
      return -1;
    }
    value = args[++i];
    return 1;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (const int v = survey_arg(i, valued, cmd.survey, error)) {
      if (v < 0) return false;
      continue;
    }
    if (a == "-h" || a == "--help") {
      cmd.what = action::help;
      return true;
    }
    if (a == "-V" || a == "--version") {
      cmd.what = action::version;
      return true;
    }
    if (a == "--csv") {
      if (!set_action(action::csv, a)) return false;
    } else if (a == "--plot") {
      if (!set_action(action::plot, a)) return false;
      if (i + 1 >= args.size()) {
        error = "--plot needs the name of the SVG file to write";
        return false;
      }
      cmd.plot_file = args[++i];
    } else if (a == "--from") {
      if (!time_arg(i, cmd.from)) return false;
    } else if (a == "--to") {
      if (!time_arg(i, cmd.to)) return false;
    } else if (a.size() > 1 && a[0] == '-') {
      error = "unknown option " + a;
      return false;
    } else {
      cmd.datasets.push_back(a);
    }
  }
  if (!check_survey(cmd, error)) return false;
  if (cmd.datasets.empty() && !cmd.survey.on) {
    error = "no data set given";
    return false;
  }
  if (cmd.datasets.size() > 1) {
    if (const char* one_only = one_data_set_option(cmd)) {
      error = std::string("only one data set may be given with ") + one_only +
              ", not " + cmd.datasets[1] + " too";
      return false;
    }
  }
  if (cmd.from && cmd.to && *cmd.from > *cmd.to) {
    error = "--from must not lie after --to";
    return false;
  }
  return true;
}

namespace {

std::string reason_of(int e) {
  return e != 0 ? std::string(": ") + std::strerror(e) : std::string();
}

// An opened data set and its view; the view reads through the set.
struct opened {
  std::unique_ptr<iqvt> set = std::make_unique<iqvt>();
  dataset d;
};

// Opens the header named by `name` and checks that the reports can go
// through it; false with the message written to err.
bool open_set(const std::string& name, opened& o, std::ostream& err,
              bool keep_open = true) {
  o.set->qvtfile(name);
  const std::string header = o.set->file + iqvt::ext;
  const file_look look = look_at(header);
  if (look.found && !look.regular) {
    err << "qvtinfo: cannot open data set " << header
        << ": not a regular file\n";
    return false;
  }
  if (!o.set->open(name)) {
    err << "qvtinfo: cannot open data set " << header << ": ";
    // The converter leaves an empty header behind when it cannot finish.
    if (look.found && look.size == 0 &&
        o.set->status == qvt_status::header_magic)
      err << "not finished: the conversion that wrote it did not complete\n";
    else
      err << status_text(o.set->status)
          << (look.found ? std::string() : ": " + look.error) << " (status "
          << o.set->status << ")\n";
    return false;
  }
  o.d = view(*o.set, keep_open);
  const std::string why = reach(o.d);
  if (!why.empty()) {
    err << "qvtinfo: cannot read data set " << header << ": " << why << '\n';
    return false;
  }
  return true;
}

// The data files are looked at before any is opened: a FIFO would block
// the open, and a missing file has a reason worth giving.
bool check_channel_files(const dataset& d, std::ostream& err) {
  for (const channel_info& c : d.chans) {
    const file_look look = look_at(c.file);
    if (look.found && look.regular) continue;
    err << "qvtinfo: cannot read channel " << c.number << " of " << d.path
        << " from " << c.file << ": ";
    if (look.found)
      err << "not a regular file\n";
    else
      err << status_text(qvt_status::file_open) << ": " << look.error
          << " (status " << qvt_status::file_open << ")\n";
    return false;
  }
  return true;
}

int failed_read(std::ostream& err, const dataset& d, const read_failure& rf) {
  const channel_info& c = d.chans[rf.chan];
  err << "qvtinfo: cannot read channel " << c.number << " of " << d.path
      << " from " << c.file << ": " << status_text(rf.status) << " (status "
      << rf.status << ")\n";
  return exit_failure;
}

// Standard output is checked once it is all written: a full disk or a
// closed pipe must not pass for a report delivered.
int finish(std::ostream& out, std::ostream& err, const char* what,
           int status = exit_ok) {
  out.flush();
  if (out) return status;
  const int e = errno;
  err << "qvtinfo: cannot write " << what << " to standard output"
      << reason_of(e) << '\n';
  return exit_failure;
}

// The plot must not replace the header or a data file it was drawn from.
bool plot_target_free(const std::string& plot, const dataset& d,
                      std::ostream& err) {
  std::string what;
  if (same_file(plot, d.path)) {
    what = "the header of " + d.path;
  } else {
    for (const channel_info& c : d.chans)
      if (same_file(plot, c.file)) {
        what = "the data file of channel " + std::to_string(c.number) +
               " of " + d.path;
        break;
      }
  }
  if (what.empty()) return true;
  err << "qvtinfo: will not write the plot to " << plot << ": it is " << what
      << '\n';
  return false;
}

int write_plot(const std::string& path, const std::string& svg,
               std::ostream& err) {
  errno = 0;
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  int e = errno;
  if (f.is_open()) {
    f.write(svg.data(), static_cast<std::streamsize>(svg.size()));
    f.close();
    e = errno;
    if (f) return exit_ok;
    std::remove(path.c_str());  // no half plot left behind
  }
  err << "qvtinfo: cannot write the plot to " << path << reason_of(e) << '\n';
  return exit_failure;
}

int plot(const command& cmd, const dataset& d, std::ostream& err) {
  if (d.chans.size() > max_panels) {
    err << "qvtinfo: cannot plot " << d.path << ": " << d.chans.size()
        << " channels, more than the " << max_panels
        << " panels a plot holds\n";
    return exit_failure;
  }
  std::string svg;
  const read_failure rf = render_svg(svg, d);
  if (rf) return failed_read(err, d, rf);
  return write_plot(cmd.plot_file, svg, err);
}

bool cut_to_window(const command& cmd, dataset& d, std::ostream& err) {
  cut(d, cmd.from, cmd.to);
  const std::string outside = empty_window(d, cmd.from, cmd.to);
  if (outside.empty()) return true;
  err << "qvtinfo: " << outside << '\n';
  return false;
}

// The overview of a season: every data set must open, since a plot
// without one of them would show its time as a gap.
int season_plot(const command& cmd, std::ostream& err) {
  std::vector<opened> sets(cmd.datasets.size());
  std::vector<const dataset*> views;
  for (std::size_t i = 0; i < cmd.datasets.size(); ++i) {
    if (!open_set(cmd.datasets[i], sets[i], err, false) ||
        !plot_target_free(cmd.plot_file, sets[i].d, err) ||
        !check_channel_files(sets[i].d, err))
      return exit_failure;
    views.push_back(&sets[i].d);
  }
  dataset d;
  const std::string why = season_view(views, d);
  if (!why.empty()) {
    err << "qvtinfo: cannot plot the season: " << why << '\n';
    return exit_failure;
  }
  if (!cut_to_window(cmd, d, err)) return exit_failure;
  return plot(cmd, d, err);
}

// The indices each data set supplies to the season that some channel
// misses, into its entry. A data set whose files cannot be read is named
// and counts none; the status says so.
int count_missing(const std::vector<const dataset*>& views,
                  std::vector<season_entry>& entries, std::ostream& err) {
  int status = exit_ok;
  const std::vector<std::int64_t> from = supplied_from(entries);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (from[i] >= entries[i].end) continue;
    dataset d = *views[i];
    cut(d, from[i], std::nullopt);
    const read_failure rf = missing_on_any(d, range_of(d), entries[i].missing);
    if (rf) status = failed_read(err, d, rf);
  }
  return status;
}

int season(const command& cmd, std::ostream& out, std::ostream& err) {
  std::vector<opened> sets(cmd.datasets.size());
  std::vector<season_entry> entries;
  std::vector<std::string> sites;
  std::vector<const dataset*> views;
  int status = exit_ok;
  for (std::size_t i = 0; i < cmd.datasets.size(); ++i) {
    // Read one block at a time, each through files opened for it alone:
    // a season may hold more channel files than a process may keep open.
    if (!open_set(cmd.datasets[i], sets[i], err, false) ||
        !check_channel_files(sets[i].d, err)) {
      status = exit_failure;
      continue;
    }
    entries.push_back(entry_of(sets[i].d, sets[i].set->file));
    sites.push_back(sets[i].d.site);
    views.push_back(&sets[i].d);
  }
  if (count_missing(views, entries, err) != exit_ok) status = exit_failure;
  errno = 0;
  const std::string note = sites_note(sites);
  if (!note.empty()) out << note << '\n';
  if (!entries.empty()) print_season(out, std::move(entries));
  return finish(out, err, "the summary", status);
}

// The stations of a survey and their common windows. Every header is
// opened, its samples are not read; one that cannot be opened is told
// and the rest still reported.
int survey_report(const command& cmd, std::ostream& out, std::ostream& err) {
  std::vector<std::string> headers;
  std::string why;
  if (!survey_headers(cmd.survey.root, headers, why)) {
    err << "qvtinfo: cannot list the survey " << cmd.survey.root << ": " << why
        << '\n';
    return exit_failure;
  }
  std::vector<survey_member> members;
  int status = exit_ok;
  int digits = 0;
  for (const std::string& h : headers) {
    opened o;
    if (!open_set(h, o, err, false)) {
      status = exit_failure;
      continue;
    }
    if (cmd.what == action::plot && !plot_target_free(cmd.plot_file, o.d, err))
      return exit_failure;
    members.push_back({o.d.site, entry_of(o.d, o.set->file)});
    digits = std::max(digits, fraction_digits(members.back().entry.first,
                                              members.back().entry.sampling));
  }
  const std::vector<station_cover> st = stations_of(members);
  const std::vector<common_window> windows = common_windows(
      st, cmd.survey.min_stations, cmd.survey.min_window);
  if (cmd.what == action::plot) {
    std::string svg;
    render_survey_svg(svg, st, windows, digits);
    const int written = write_plot(cmd.plot_file, svg, err);
    return written != exit_ok ? written : status;
  }
  errno = 0;
  print_survey(out, st, windows, cmd.survey.min_stations, cmd.survey.min_window,
               digits);
  return finish(out, err, "the survey", status);
}

// Folders among the operands stand for the data sets in them, and make
// the run a season's, even of one data set. exit_ok when done; else the
// problem is written and the exit status returned.
int take_folders(command& cmd, std::ostream& err) {
  std::vector<std::string> all;
  for (const std::string& a : cmd.datasets) {
    const bool named_folder = !a.empty() && (a.back() == '/' || a.back() == '\\');
    if (!is_folder(a)) {
      if (named_folder) {  // "S04/" is no base path of a data set
        const file_look look = look_at(a);
        err << "qvtinfo: cannot read the folder " << a << ": "
            << (look.found ? "not a folder" : look.error) << '\n';
        return exit_failure;
      }
      all.push_back(a);
      continue;
    }
    if (const char* one_only = one_data_set_option(cmd)) {
      err << "qvtinfo: only one data set may be given with " << one_only
          << ", not the folder " << a << '\n'
          << usage_text;
      return exit_usage;
    }
    std::vector<std::string> in;
    std::string why;
    if (!datasets_in(a, in, why)) {
      err << "qvtinfo: cannot read the folder " << a << ": " << why << '\n';
      return exit_failure;
    }
    if (in.empty()) {
      err << "qvtinfo: no data set in the folder " << a
          << " (no file NAME.qvt)\n";
      return exit_failure;
    }
    all.insert(all.end(), in.begin(), in.end());
    cmd.season = true;
  }
  cmd.datasets = std::move(all);
  return exit_ok;
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out,
        std::ostream& err) {
  command cmd;
  std::string problem;
  if (!parse(args, cmd, problem)) {
    err << "qvtinfo: " << problem << '\n' << usage_text;
    return exit_usage;
  }
  errno = 0;
  if (cmd.what == action::help) {
    out << usage_text;
    return finish(out, err, "the usage text");
  }
  if (cmd.what == action::version) {
    out << "qvtinfo " << mtconv_version << '\n';
    return finish(out, err, "the version");
  }
  if (cmd.survey.on) return survey_report(cmd, out, err);
  if (const int st = take_folders(cmd, err); st != exit_ok) return st;
  if (cmd.season || cmd.datasets.size() > 1)
    return cmd.what == action::plot ? season_plot(cmd, err)
                                    : season(cmd, out, err);

  opened o;
  if (!open_set(cmd.datasets[0], o, err)) return exit_failure;
  dataset& d = o.d;
  if (!cut_to_window(cmd, d, err)) return exit_failure;
  if (cmd.what == action::plot && !plot_target_free(cmd.plot_file, d, err))
    return exit_failure;
  if (!check_channel_files(d, err)) return exit_failure;

  switch (cmd.what) {
    case action::csv: {
      errno = 0;
      const read_failure rf = write_csv(out, d);
      if (rf) {
        out.flush();
        return failed_read(err, d, rf);
      }
      return finish(out, err, "the CSV text");
    }
    case action::plot:
      return plot(cmd, d, err);
    default: {
      summary s;
      const read_failure rf = summarize(d, s);
      if (rf) return failed_read(err, d, rf);
      errno = 0;
      print_summary(out, d, s);
      return finish(out, err, "the summary");
    }
  }
}

}  // namespace qvtinfo
