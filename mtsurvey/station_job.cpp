#include "mtsurvey/station_job.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <system_error>

#include "driver/files.h"
#include "driver/formats/table.h"
#include "driver/messages.h"
#include "driver/platform.h"
#include "driver/run.h"
#include "mtsurvey/json.h"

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

std::optional<json> read_report(const std::string& path) {
  const std::optional<std::string> t = file_text(path);
  if (!t) return std::nullopt;
  std::optional<json> r = parse_json(*t);
  if (!r || r->kind != json::object) return std::nullopt;
  return r;
}

// The options as they decide what is written: --threads changes only how
// fast, so a station converted with other threads is still up to date.
std::vector<std::string> deciding(const json& options) {
  std::vector<std::string> v;
  for (std::size_t i = 0; i < options.items.size(); ++i) {
    const std::string& o = options.items[i].text;
    if (o == "--threads") {
      ++i;
      continue;
    }
    if (o.starts_with("--threads=")) continue;
    v.push_back(o);
  }
  return v;
}

// The arguments of the station's conversion, as mtconv would take them.
std::vector<std::string> arguments(const survey_station& st,
                                   const survey_settings& s) {
  std::vector<std::string> a{"mtconv"};
  a.insert(a.end(), s.conversion.begin(), s.conversion.end());
  a.insert(a.end(), {"--threads", std::to_string(s.threads), "--sheet",
                     s.sheet, "--report", report_path(s, st), st.input_dir,
                     station_folder(s, st), st.name,
                     std::to_string(st.components)});
  return a;
}

json strings_json(const std::vector<std::string>& v) {
  json j;
  j.kind = json::array;
  for (const std::string& t : v) {
    json e;
    e.kind = json::string;
    e.text = t;
    j.items.push_back(e);
  }
  return j;
}

// The channel files of a data set of `channels` channels: BASE.1 ...
std::vector<std::string> set_files(const std::string& base, std::size_t channels) {
  std::vector<std::string> f{base + ".qvt"};
  for (std::size_t k = 1; k <= channels; ++k)
    f.push_back(base + "." + std::to_string(k));
  return f;
}

bool report_up_to_date(const json& r, const survey_station& st,
                       const survey_settings& s) {
  if (r.at("exit_status").text != "0") return false;
  if (r.at("input").text != st.input_dir ||
      r.at("output").text != station_folder(s, st) ||
      r.at("station").text != st.name ||
      r.at("components").text != std::to_string(st.components))
    return false;
  // The options: what this conversion would be given, but the threads.
  json now;
  {
    std::vector<std::string> a = arguments(st, s);
    a.erase(a.begin());
    a.resize(a.size() - 6);  // --report FILE and the four operands
    now = strings_json(a);
  }
  if (deciding(r.at("options")) != deciding(now)) return false;
  // The sheet row, cell by cell.
  const json& row = r.at("sheet_row");
  if (row.kind != json::object || row.members.size() != st.row.size())
    return false;
  for (const auto& [name, value] : st.row) {
    const auto m = row.members.find(name);
    if (m == row.members.end() || m->second.text != value) return false;
  }
  // The input files: the same names, sizes and times, and at least one.
  std::vector<listed_file> files;
  if (!list_files(st.input_dir, product_formats(), files) || files.empty())
    return false;
  const json& inputs = r.at("inputs");
  if (inputs.items.size() != files.size()) return false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const json& in = inputs.items[i];
    const std::string path = st.input_dir + files[i].name;
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
    if (!file_stamp(path, size, mtime) || in.at("path").text != path ||
        in.at("size").text != std::to_string(size) ||
        in.at("mtime_ns").text != std::to_string(mtime))
      return false;
  }
  // Every data set it wrote, whole.
  std::error_code ec;
  for (const json& set : r.at("data_sets").items)
    for (const std::string& f :
         set_files(set.at("base").text, set.at("missing").members.size()))
      if (!fs::is_regular_file(f, ec)) return false;
  return true;
}

// The first thing that went wrong: the first failed file's message, or
// else the last line of the log (a folder that cannot be listed, a
// report that cannot be written ...).
std::string first_problem(const std::optional<json>& r,
                          const std::string& log) {
  const auto line = [](std::string t) {
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    return t;
  };
  if (r) {
    for (const json& f : r->at("files").items)
      if (f.at("status").text == "failed" && f.at("message").kind == json::string)
        return f.at("path").text + ": " + line(f.at("message").text);
    if (r->at("exit_status").text == "0" && r->at("inputs").items.empty())
      return "no logger files in " + r->at("input").text;
  }
  const std::optional<std::string> t = file_text(log);
  if (!t) return "no report and no log";
  std::string l = line(*t);
  const std::size_t nl = l.rfind('\n');
  l = nl == std::string::npos ? l : l.substr(nl + 1);
  return l.empty() ? "no report" : l;
}

// Removes the data sets of `before` that `after` does not list: only
// files named after a data set of this station's folder.
std::vector<std::string> remove_stale(const json& before,
                                      const std::optional<json>& after,
                                      const std::string& folder) {
  std::vector<std::string> removed;
  std::map<std::string, bool> kept;
  if (after)
    for (const json& set : after->at("data_sets").items)
      kept[set.at("base").text] = true;
  for (const json& set : before.at("data_sets").items) {
    const std::string& base = set.at("base").text;
    if (kept.count(base) || !base.starts_with(folder)) continue;
    const std::string name = base.substr(folder.size());
    if (name.empty() || name.find('/') != std::string::npos ||
        name.find(directory_separator()) != std::string::npos ||
        name == "." || name == "..")
      continue;
    std::error_code ec;
    bool any = false;
    for (const std::string& f : set_files(base, set.at("missing").members.size()))
      any = fs::remove(f, ec) || any;
    if (any) removed.push_back(base + ".qvt");
  }
  return removed;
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
  const std::optional<json> before = read_report(report);
  if (!s.force && before && report_up_to_date(*before, st, s)) {
    o.state = station_outcome::up_to_date;
    return o;
  }
  fs::remove(report, ec);
  if (fs::exists(report, ec)) {
    o.message = "cannot remove the report " + report;
    return o;
  }

  int status = exit_failed;
  {
    std::ofstream log(log_path(s, st), std::ios_base::out |
                                           std::ios_base::binary |
                                           std::ios_base::trunc);
    if (!log) {
      o.message = "cannot write the log " + log_path(s, st);
      return o;
    }
    std::string converting;
    try {
      status = run(arguments(st, s), log, log, product_formats(), converting);
    } catch (const std::bad_alloc&) {
      log << messages::out_of_memory(converting);
    }
    log.close();
    if (log.fail()) {
      o.message = "cannot write the log " + log_path(s, st);
      return o;
    }
  }
  const std::optional<json> after = read_report(report);
  if (before) o.removed = remove_stale(*before, after, folder);
  if (status == exit_ok && after && !after->at("inputs").items.empty()) {
    o.state = station_outcome::converted;
    return o;
  }
  o.message = first_problem(after, log_path(s, st));
  return o;
}

station_outcome station_state(const survey_station& st,
                              const survey_settings& s) {
  station_outcome o;
  const std::optional<json> r = read_report(report_path(s, st));
  if (!r) {
    o.state = station_outcome::not_started;
    // A log without a report: a conversion began and has not ended.
    std::error_code ec;
    if (fs::exists(log_path(s, st), ec))
      o.message = "a log and no report: interrupted, or converting now";
    return o;
  }
  if (r->at("exit_status").text == "0" && !r->at("inputs").items.empty()) {
    o.state = station_outcome::converted;
    return o;
  }
  o.state = station_outcome::failed;
  o.message = first_problem(r, log_path(s, st));
  return o;
}
