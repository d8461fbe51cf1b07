#include "driver/program/report_place.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "driver/engine/files.h"
#include "driver/platform/platform.h"
#include "dts/ascii.h"

namespace fs = std::filesystem;

namespace {

// ASCII case is folded: on a FAT drive the data set's names differ in
// case alone from what the report would be called.
using ascii::same_folded;

// A name in the output folder that a data set of `station` may take
// (STATION_*.qvt, STATION_*.<digits>, STATION_*.<digits>.rsp), or the
// folder's lock file.
bool set_file_name(std::string_view name, const std::string& station) {
  if (same_folded(name, ".mtconv.lock")) return true;
  const std::string prefix = station + "_";
  if (name.size() <= prefix.size() || !same_folded(name.substr(0, prefix.size()), prefix))
    return false;
  std::string_view rest = name.substr(prefix.size());
  // A channel's response copy is the channel's name and ".rsp".
  if (rest.size() > 4 && same_folded(rest.substr(rest.size() - 4), ".rsp")) {
    rest.remove_suffix(4);
    if (same_folded(rest.substr(rest.rfind('.') + 1), "qvt")) return false;
  }
  const std::size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ending = rest.substr(dot + 1);
  if (same_folded(ending, "qvt")) return true;
  if (ending.empty()) return false;
  for (const char c : ending)
    if (c < '0' || c > '9') return false;
  return true;
}

bool same_folder(const fs::path& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b.empty() ? fs::path(".") : fs::path(b), ec) && !ec;
}

bool taken_by(format_table formats, std::string_view name) {
  for (const logger_format* f : formats)
    if (f->takes(name)) return true;
  return false;
}

}  // namespace

report_place place_of_report(const std::string& report, const std::string& in_dir,
                             const std::string& out_dir, const std::string& station,
                             const std::vector<std::string>& read, format_table formats) {
  const fs::path path(report);
  std::error_code ec;
  if (fs::is_directory(path, ec)) return report_place::directory;
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (!fs::is_directory(folder, ec)) return report_place::no_folder;
  if (fs::exists(path, ec)) {
    for (const std::string& file : read)
      if (fs::equivalent(path, file, ec) && !ec) return report_place::input_file;
    std::vector<listed_file> inputs;
    if (list_files(in_dir, formats, inputs))
      for (const listed_file& f : inputs)
        if (fs::equivalent(path, in_dir + f.name, ec) && !ec) return report_place::input_file;
  }
  const std::optional<std::string> name = narrow_name(path.filename());
  if (!name) return report_place::fine;
  if (same_folder(folder, in_dir) && taken_by(formats, *name)) return report_place::input_file;
  if (same_folder(folder, out_dir) && set_file_name(*name, station))
    return report_place::set_file;
  return report_place::fine;
}
