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
#include "driver/records/station_sheet.h"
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

// The station's conversion, with the options the survey was given, and
// the earlier data sets it is to list as kept.
conversion_request request(const survey_station& st, const survey_settings& s,
                           std::vector<kept_set> kept) {
  conversion_request r;
  r.options = s.options;
  r.options.threads = s.threads;
  r.options.sheet.path = s.sheet;
  r.options.report = report_path(s, st);
  r.input = st.input_dir;
  r.output = station_folder(s, st);
  r.station = st.name;
  r.components = st.components;
  r.option_text = option_text(s);
  r.kept = std::move(kept);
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
  // --prune: the kept data sets go with a conversion that lists none.
  if (s.prune && !r.record.kept.empty()) return false;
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
  // The response files alike, found from the sheet as the conversion
  // finds them, each once.
  std::vector<std::string> responses;
  for (const std::string& name : st.responses)
    if (const std::string p = response_file_path(s.sheet, name);
        std::find(responses.begin(), responses.end(), p) == responses.end())
      responses.push_back(p);
  if (!same_stamps(a.responses, responses)) return false;
  // Every data set it wrote, whole.
  return std::all_of(r.record.sets.begin(), r.record.sets.end(), set_whole);
}

std::string one_line(std::string t) {
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  return t;
}

// The failed files of a report: how many of the listed files were
// converted, then the first few failed ones with their messages, each
// that --repair would have kept told so when the run was without it.
std::string failed_files(const station_report& r) {
  constexpr std::size_t told = 3;
  std::size_t converted = 0;
  std::vector<const file_record*> failed;
  for (const file_record& f : r.record.files) {
    if (f.state == file_record::converted) ++converted;
    if (f.state == file_record::failed) failed.push_back(&f);
  }
  if (failed.empty()) return "";
  const bool repaired = std::find(r.about.options.begin(), r.about.options.end(),
                                  "--repair") != r.about.options.end();
  std::string t = std::to_string(converted) + " of " +
                  std::to_string(r.record.files.size()) + " files converted";
  for (std::size_t i = 0; i < failed.size() && i < told; ++i) {
    const std::string message = one_line(failed[i]->message);
    t += "; " + failed[i]->path + (message.empty() ? "" : ": " + message);
    if (!repaired && messages::repair_keeps(message)) t += " (--repair would keep it)";
  }
  if (failed.size() > told) t += "; \u2026";
  return t;
}

// What went wrong: the failed files, or else the last line of the log
// (a folder that cannot be listed, a report that cannot be written ...).
std::string first_problem(const std::optional<station_report>& r,
                          const std::string& log) {
  if (r) {
    if (std::string t = failed_files(*r); !t.empty()) return t;
    if (r->about.exit_status == exit_ok && r->about.inputs.empty())
      return "no logger files in " + r->about.input;
  }
  const std::optional<std::string> t = file_text(log);
  if (!t) return "no report and no log";
  std::string l = one_line(*t);
  const std::size_t nl = l.rfind('\n');
  l = nl == std::string::npos ? l : l.substr(nl + 1);
  return l.empty() ? "no report" : l;
}

// The data sets a report lists: those it wrote and those it kept.
std::vector<std::pair<std::string, std::size_t>> listed_sets(const station_report& r) {
  std::vector<std::pair<std::string, std::size_t>> v;
  for (const set_record& set : r.record.sets) v.emplace_back(set.base, set.missing.size());
  for (const kept_set& set : r.record.kept) v.emplace_back(set.base, set.missing.size());
  return v;
}

// The data sets of the list `earlier` to keep: those with an input file
// the folder no longer lists, as `earlier` gives them, whose header is
// still there.
std::vector<kept_set> to_keep(const station_report& earlier,
                              const std::vector<std::string>& inputs) {
  const std::set<std::string> listed(inputs.begin(), inputs.end());
  const auto gone = [&](const std::vector<std::string>& files) {
    return std::any_of(files.begin(), files.end(),
                       [&](const std::string& f) { return !listed.contains(f); });
  };
  std::vector<kept_set> keep;
  const conversion_record& c = earlier.record;
  for (std::size_t i = 0; i < c.sets.size(); ++i) {
    const set_record& set = c.sets[i];
    kept_set k;
    k.base = set.base;
    for (const std::size_t f : set.files) k.files.push_back(c.files[f].path);
    k.start = i < earlier.set_starts.size() ? earlier.set_starts[i] : "";
    k.samples = set.samples;
    k.missing = set.missing;
    k.missing_seconds = set.missing_seconds;
    if (gone(k.files)) keep.push_back(std::move(k));
  }
  for (const kept_set& k : c.kept)
    if (gone(k.files)) keep.push_back(k);
  std::erase_if(keep, [](const kept_set& k) {
    std::error_code ec;
    return !fs::is_regular_file(k.base + iqvt::ext, ec);
  });
  return keep;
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
    for (const auto& [base, channels] : listed_sets(*after)) kept.insert(base);
  bool gone = true;
  for (const auto& [base, channels] : listed_sets(before)) {
    if (kept.contains(base) || !base.starts_with(folder)) continue;
    const std::string name = base.substr(folder.size());
    if (name.empty() || name.find('/') != std::string::npos ||
        name.find(directory_separator()) != std::string::npos ||
        name == "." || name == "..")
      continue;
    bool any = false;
    std::vector<std::string> files = set_files(base, channels);
    for (std::size_t k = 1; k <= channels; ++k)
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
  for (const kept_set& set : r.record.kept) listed.insert(set.base + iqvt::ext);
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

std::vector<std::string> option_text(const survey_settings& s) {
  const conversion_options& o = s.options;
  std::vector<std::string> t;
  if (o.keep_going) t.emplace_back("--keep-going");
  if (o.runs) t.insert(t.end(), {"--runs", "--max-gap=" + o.max_gap.get()});
  if (o.repair) t.emplace_back("--repair");
  if (o.quality) t.emplace_back("--qc");
  if (o.sync) t.emplace_back("--sync");
  t.insert(t.end(), {"--threads", std::to_string(s.threads), "--sheet", s.sheet});
  return t;
}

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

  // The data sets of the list aside whose inputs are gone stay, and the
  // new report lists them; --prune lets them go.
  std::vector<kept_set> keep;
  if (!s.prune)
    if (const std::optional<station_report> earlier = read_report(aside)) {
      std::vector<listed_file> files;
      std::vector<std::string> inputs;
      if (list_files(st.input_dir, product_formats(), files))
        for (const listed_file& f : files) inputs.push_back(st.input_dir + f.name);
      keep = to_keep(*earlier, inputs);
    }

  conversion_result done;
  {
    file_ptr log_file = open_log(log_path(s, st), o.message);
    if (!log_file) return o;
    file_buffer buffer(log_file.get());
    std::ostream log(&buffer);
    std::string converting;
    try {
      done = convert_folder(request(st, s, std::move(keep)), log, log,
                            product_formats(), converting);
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
  // Without a new report the list aside stays, for the next run to
  // clean up against its own.
  std::optional<station_report> after;
  if (done.reported) {
    after.emplace();
    after->about = std::move(done.about);
    after->record = std::move(done.record);
    o.kept = after->record.kept.size();
    if (exists(aside)) finish_clean_up(aside, after, folder, o.removed);
  }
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
