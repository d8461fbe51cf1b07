#include "qvtinfo/cli.h"

#include <fstream>
#include <ostream>

#include "qvt/iqvt.h"
#include "qvt/status.h"
#include "qvtinfo/csv.h"
#include "qvtinfo/dataset.h"
#include "qvtinfo/plot.h"
#include "qvtinfo/summary.h"

namespace qvtinfo {

const char* const usage_text =
    "usage: qvtinfo DATASET\n"
    "       qvtinfo --csv DATASET\n"
    "       qvtinfo --plot FILE.svg DATASET\n"
    "DATASET is the data set's base path, with or without \".qvt\".\n";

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
  bool have_set = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      cmd.what = action::help;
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
    } else if (a.size() > 1 && a[0] == '-') {
      error = "unknown option " + a;
      return false;
    } else if (have_set) {
      error = "only one data set may be given, not " + a + " too";
      return false;
    } else {
      cmd.dataset = a;
      have_set = true;
    }
  }
  if (!have_set) {
    error = "no data set given";
    return false;
  }
  return true;
}

namespace {

int failed_read(std::ostream& err, const dataset& d, const read_failure& rf) {
  const channel_info& c = d.chans[rf.chan];
  err << "qvtinfo: cannot read channel " << c.number << " of " << d.path
      << " from " << c.file << ": " << status_text(rf.status) << " (status "
      << rf.status << ")\n";
  return exit_failure;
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
  if (cmd.what == action::help) {
    out << usage_text;
    return exit_ok;
  }

  iqvt set;
  if (!set.open(cmd.dataset)) {
    err << "qvtinfo: cannot open data set " << set.file << iqvt::ext << ": "
        << status_text(set.status) << " (status " << set.status << ")\n";
    return exit_failure;
  }
  const dataset d = view(set);

  switch (cmd.what) {
    case action::csv: {
      const read_failure rf = write_csv(out, d);
      out.flush();
      if (rf) return failed_read(err, d, rf);
      if (!out) {
        err << "qvtinfo: cannot write the CSV text\n";
        return exit_failure;
      }
      return exit_ok;
    }
    case action::plot: {
      std::string svg;
      const read_failure rf = render_svg(svg, d);
      if (rf) return failed_read(err, d, rf);
      std::ofstream f(cmd.plot_file, std::ios::binary | std::ios::trunc);
      f.write(svg.data(), static_cast<std::streamsize>(svg.size()));
      f.close();
      if (!f) {
        err << "qvtinfo: cannot write the plot to " << cmd.plot_file << '\n';
        return exit_failure;
      }
      return exit_ok;
    }
    default: {
      summary s;
      const read_failure rf = summarize(d, s);
      if (rf) return failed_read(err, d, rf);
      print_summary(out, d, s);
      return exit_ok;
    }
  }
}

}  // namespace qvtinfo
