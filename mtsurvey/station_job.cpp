#include "mtsurvey/station_job.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <set>
#include <streambuf>
#include <system_error>

#include "driver/program/conversion.h"
#include "driver/engine/files.h"
#include "driver/formats/table.h"
#include "driver/conversion/messages.h"
#include "driver/platform/platform.h"
#include "mtsurvey/report_reader.h"
#include "qvt/iqvt.h"
#include "qvt/output_file.h"
#include "qvt/path_name.h"

namespace {

namespace fs = std::filesystem;

std::optional<std::string> file_text(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream is(path, std::ios_base::in | std::ios_base::binary);
  if (!is) return std::nullopt;
  std::string t((std::istreambuf_iterator<char>(is)),
                std::istreambuf_iterator<char>());
  if (is.bad()) return std::nullopt;
  return t;
}

// A stream into a file that qvt_out::open_fresh made: the log is opened
// as mtconv opens its outputs, and the conversion writes it as a stream.
class file_buffer : public std::streambuf {
 public:
  explicit file_buffer(std::FILE* f) : f_(f) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof()))
      return traits_type::not_eof(c);
    return std::fputc(traits_type::to_char_type(c), f_) == EOF
               ? traits_type::eof()
               : c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    return static_cast<std::streamsize>(
        std::fwrite(s, 1, static_cast<std::size_t>(n), f_));
  }
  int sync() override { return std::fflush(f_) == 0 ? 0 : -1; }

 private:
  std::FILE* f_;
};

struct file_closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// The log, empty, never written through a link: a symbolic link or a
// second hard link at its path is replaced by a file of its own, so that
// whatever the link named keeps its bytes; a FIFO or a device there is
// refused rather than waited on. `problem` tells why there is none.
file_ptr open_log(const std::string& path, std::string& problem) {
  bool reused = false;
  file_ptr f(qvt_out::open_fresh(path, reused));
  if (f && reused && !qvt_out::cut_at(f.get(), 0)) f.reset();
  if (f) return f;
  problem = "cannot write the log " + path;
  std::error_code ec;
  const fs::file_type kind = fs::symlink_status(path, ec).type();
  if (!ec && kind != fs::file_type::regular && kind != fs::file_type::symlink &&
      kind != fs::file_type::not_found)
    problem += ": it is no regular file (a FIFO, a device or a folder)";
  return f;
}

std::optional<station_report> read_report(const std::string& path) {
  const std::optional<std::string> t = file_text(path);
  if (!t) return std::nullopt;
  return parse_report(*t);
}

// The options as they decide what is written: --threads changes only how
// fast, so a station converted with other threads is still up to date.
std::vector<std::string> deciding(const std::vector<std::string>& options) {
  std::vector<std::string> v;
  for (std::size_t i = 0; i < options.size(); ++i) {
    const std::string& o = options[i];
    if (o == "--threads") {
      ++i;
      continue;
    }
    if (o.starts_with("--threads=")) continue;
    v.push_back(o);
  }
  return v;
}

// The options' text of the station's conversion, as its report keeps it:
// the survey's, then the threads and the sheet.
std::vector<std::string> option_text(const survey_settings& s) {
  std::vector<std::string> t = s.conversion;
  t.insert(t.end(), {"--threads", std::to_string(s.threads), "--sheet", s.sheet});
  return t;
}

// The station's conversion, with the options the survey was given.
conversion_request request(const survey_station& st, const survey_settings& s,
                           const conversion_options& options) {
  conversion_request r;
  r.options = options;
  r.options.threads = s.threads;
  r.options.sheet.path = s.sheet;
  r.options.report = report_path(s, st);
  r.input = st.input_dir;
  r.output = station_folder(s, st);
  r.station = st.name;
  r.components = st.components;
  r.option_text = option_text(s);
  return r;
}

// The header and channel files of a data set of `channels` channels.
std::vector<std::string> set_files(const std::string& base, std::size_t channels) {
  std::vector<std::string> f{base + iqvt::ext};
  for (std::size_t k = 1; k <= channels; ++k)
    f.push_back(qvt_path::channel_file(base, static_cast<int>(k)));
  return f;
}

// The response files a channel's comment names ("response: NAME", NAME
// beside the header).
std::vector<std::string> named_responses(const std::string& base, const chan& c) {
  std::vector<std::string> named;
  const std::string folder(qvt_path::dir_prefix(base));
  std::string_view rest = c.comment;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    constexpr std::string_view key = "response: ";
    if (line.starts_with(key) && line.size() > key.size())
      named.push_back(folder + std::string(line.substr(key.size())));
  }
  return named;
}

bool plain_file(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The data set as its conversion finished it: a header that the library
// reads, with the channels the report counts, and each channel file
// holding exactly the samples its header gives. A header emptied or cut,
// or a channel file cut or grown, is a data set to write again.
bool set_whole(const set_record& set) {
  const std::vector<std::string> files = set_files(set.base, set.missing.size());
  // Looked at before the library opens the header: a FIFO there would
  // hold the open.
  for (const std::string& f : files)
    if (!plain_file(f)) return false;
  std::error_code ec;
  if (fs::file_size(files.front(), ec) == 0 || ec) return false;
  iqvt h;
  if (!h.open(set.base) || h.chans.size() != set.missing.size()) return false;
  for (const std::unique_ptr<chan>& c : h.chans) {
    if (c->code < 0 || static_cast<std::size_t>(c->code) >= chan::lSize.size() ||
        c->length < 0 || !plain_file(c->file))
      return false;
    const std::uintmax_t size = fs::file_size(c->file, ec);
    if (ec || size != static_cast<std::uintmax_t>(c->length) *
                          static_cast<std::uintmax_t>(chan::lSize[c->code]))
      return false;
    for (const std::string& r : named_responses(set.base, *c))
      if (!plain_file(r)) return false;
  }
  return true;
}

// Whether the files of `was` are those of `now`, path by path, each of the
// size and modification time it had.
bool same_stamps(const std::vector<report_about::input_file>& was,
                 const std::vector<std::string>& now) {
  if (was.size() != now.size()) return false;
  for (std::size_t i = 0; i < now.size(); ++i) {
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
    if (!file_stamp(now[i], size, mtime) || was[i].path != now[i] ||
        was[i].size != size || was[i].mtime_ns != mtime)
      return false;
  }
  return true;
}

bool report_up_to_date(const station_report& r, const survey_station& st,
                       const survey_settings& s) {
  const report_about& a = r.about;
  if (!r.as_written || a.exit_status != exit_ok) return false;
  if (a.input != st.input_dir || a.output != station_folder(s, st) ||
      a.station != st.name || a.components != st.components)
    return false;
  // The options: what this conversion would be given, but the threads.
  if (deciding(a.options) != deciding(option_text(s))) return false;
  // The sheet row, cell by cell.
  if (!a.sheet_row || a.sheet_row->size() != st.row.size()) return false;
  for (const auto& cell : st.row)
    if (std::find(a.sheet_row->begin(), a.sheet_row->end(), cell) ==
        a.sheet_row->end())
      return false;
  // The input files: the same names, sizes and times, and at least one.
  std::vector<listed_file> files;
  if (!list_files(st.input_dir, product_formats(), files) || files.empty())
    return false;
  std::vector<std::string> paths;
  for (const listed_file& f : files) paths.push_back(st.input_dir + f.name);
  if (!same_stamps(a.inputs, paths)) return false;
  // The response files alike.
  if (!same_stamps(a.responses, st.responses)) return false;
  // Every data set it wrote, whole.
  return std::all_of(r.record.sets.begin(), r.record.sets.end(), set_whole);
}

// The first thing that went wrong: the first failed file's message, or
// else the last line of the log (a folder that cannot be listed, a
// report that cannot be written ...).
std::string first_problem(const std::optional<station_report>& r,
                          const std::string& log) {
  const auto line = [](std::string t) {
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    return t;
  };
  if (r) {
    for (const file_record& f : r->record.files)
      if (f.state == file_record::failed && !f.message.empty())
        return f.path + ": " + line(f.message);
    if (r->about.exit_status == exit_ok && r->about.inputs.empty())
      return "no logger files in " + r->about.input;
  }
  const std::optional<std::string> t = file_text(log);
  if (!t) return "no report and no log";
  std::string l = line(*t);
  const std::size_t nl = l.rfind('\n');
  l = nl == std::string::npos ? l : l.substr(nl + 1);
  return l.empty() ? "no report" : l;
}

// Removes the data sets of `before` that `after` does not list: only
// files named after a data set of this station's folder. Each data set
// that had a file is named in `removed`; false when some file is still
// there, so that the list that names it is kept for the next run.
bool remove_stale(const station_report& before,
                  const std::optional<station_report>& after,
                  const std::string& folder, std::vector<std::string>& removed) {
  std::set<std::string> kept;
  if (after)
    for (const set_record& set : after->record.sets) kept.insert(set.base);
  bool gone = true;
  for (const set_record& set : before.record.sets) {
    const std::string& base = set.base;
    if (kept.contains(base) || !base.starts_with(folder)) continue;
    const std::string name = base.substr(folder.size());
    if (name.empty() || name.find('/') != std::string::npos ||
        name.find(directory_separator()) != std::string::npos ||
        name == "." || name == "..")
      continue;
    bool any = false;
    std::vector<std::string> files = set_files(base, set.missing.size());
    for (std::size_t k = 1; k <= set.missing.size(); ++k)
      files.push_back(qvt_path::channel_file(base, static_cast<int>(k)) + ".rsp");
    for (const std::string& f : files) {
      std::error_code ec;
      any = fs::remove(f, ec) || any;
      if (fs::exists(fs::symlink_status(f, ec))) gone = false;
    }
    if (any) removed.push_back(base + iqvt::ext);
  }
  return gone;
}

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The report set aside at `aside` lists data sets an earlier conversion
// wrote: those that `after` (the station's report now, or none) does not
// list are removed, and then the list itself. False when some of them
// or the list is still there.
bool finish_clean_up(const std::string& aside,
                     const std::optional<station_report>& after,
                     const std::string& folder, std::vector<std::string>& removed) {
  // A list that cannot be read names nothing to remove.
  if (const std::optional<station_report> listed = read_report(aside))
    if (!remove_stale(*listed, after, folder, removed)) return false;
  std::error_code ec;
  fs::remove(aside, ec);
  return !exists(aside);
}

// Why the station's folder does not hold exactly the data sets of its
// report `r`, whole; "" when it does.
std::string not_as_reported(const station_report& r, const survey_station& st,
                            const survey_settings& s) {
  if (exists(earlier_report_path(s, st)))
    return "data sets of an earlier conversion still to remove";
  std::set<std::string> listed;
  for (const set_record& set : r.record.sets) {
    if (!set_whole(set)) return set.base + iqvt::ext + " is not whole";
    listed.insert(set.base + iqvt::ext);
  }
  const std::string folder = station_folder(s, st);
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.ends_with(iqvt::ext) || !it->is_regular_file(ec)) continue;
    if (!listed.contains(folder + name))
      return folder + name + " is no data set of the report";
  }
  return "";
}

}  // namespace

std::string station_folder(const survey_settings& s, const survey_station& st) {
  return s.root + st.name + directory_separator();
}
std::string report_path(const survey_settings& s, const survey_station& st) {
  return station_folder(s, st) + "report.json";
}
std::string log_path(const survey_settings& s, const survey_station& st) {
  return station_folder(s, st) + "mtconv.log";
}
std::string earlier_report_path(const survey_settings& s,
                                const survey_station& st) {
  return station_folder(s, st) + "report.earlier.json";
}

station_outcome convert_station(const survey_station& st,
                                const survey_settings& s) {
  station_outcome o;
  o.state = station_outcome::failed;
  const std::string folder = station_folder(s, st);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder, ec)) {
    o.message = "cannot make the folder " + folder;
    return o;
  }
  const std::string report = report_path(s, st);
  const std::string aside = earlier_report_path(s, st);
  const std::optional<station_report> before = read_report(report);
  // A run stopped after its report was written and before its clean-up:
  // the report set aside still lists what is to go.
  if (before && exists(aside) && !finish_clean_up(aside, before, folder, o.removed)) {
    o.message = "cannot remove the data sets that " + aside + " lists";
    return o;
  }
  if (!s.force && before && report_up_to_date(*before, st, s)) {
    o.state = station_outcome::up_to_date;
    return o;
  }
  // The old report is the only list of the data sets this conversion may
  // leave stale: it is set aside, not removed, until the new report is
  // written and the clean-up done, so that a run stopped before then
  // leaves the list to the next. Without a report, a list already aside
  // is that of a run stopped half-way, and stays.
  if (before) {
    fs::rename(report, aside, ec);
    if (exists(report)) {
      o.message = "cannot set the report " + report + " aside";
      return o;
    }
  }

  conversion_result done;
  {
    file_ptr log_file = open_log(log_path(s, st), o.message);
    if (!log_file) return o;
    file_buffer buffer(log_file.get());
    std::ostream log(&buffer);
    std::string converting;
    try {
      if (s.options) {
        done = convert_folder(request(st, s, *s.options), log, log,
                              product_formats(), converting);
      } else {
        // Options mtconv refuses: each station's log tells so, as mtconv
        // would on that command line.
        console c(log, log);
        done.status = refuse_command(c, command{}, product_formats());
      }
    } catch (const std::bad_alloc&) {
      log << messages::out_of_memory(converting);
    }
    log.flush();
    const bool written = static_cast<bool>(log);
    if (std::fclose(log_file.release()) != 0 || !written) {
      o.message = "cannot write the log " + log_path(s, st);
      return o;
    }
  }
  // The conversion as a later run will find it: a conversion whose
  // report could not be written counts as one cut off, whatever it wrote.
  std::optional<station_report> after;
  if (done.reported)
    after = station_report{std::move(done.about), std::move(done.record), true};
  if (exists(aside)) finish_clean_up(aside, after, folder, o.removed);
  if (done.status == exit_ok && after && !after->about.inputs.empty()) {
    o.state = station_outcome::converted;
    return o;
  }
  o.message = first_problem(after, log_path(s, st));
  return o;
}

station_outcome station_state(const survey_station& st,
                              const survey_settings& s) {
  station_outcome o;
  const std::optional<station_report> r = read_report(report_path(s, st));
  if (!r) {
    o.state = station_outcome::not_started;
    // A log without a report: a conversion began and has not ended.
    std::error_code ec;
    if (fs::exists(log_path(s, st), ec))
      o.message = "a log and no report: interrupted, or converting now";
    return o;
  }
  if (r->about.exit_status == exit_ok && !r->about.inputs.empty()) {
    o.message = not_as_reported(*r, st, s);
    o.state = o.message.empty() ? station_outcome::converted
                                : station_outcome::not_started;
    return o;
  }
  o.state = station_outcome::failed;
  o.message = first_problem(r, log_path(s, st));
  return o;
}
