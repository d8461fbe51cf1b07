#include "driver/program/stale_partials.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>

#include "driver/platform/platform.h"

namespace fs = std::filesystem;

namespace {

// A process number as std::to_string writes one (no sign, no leading
// zero); 0 for any other text, which no run of ours wrote.
long process_number(std::string_view digits) {
  if (digits.empty() || digits.size() > 18 || digits[0] < '1' || digits[0] > '9') return 0;
  long pid = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  return r.ec == std::errc{} && r.ptr == digits.data() + digits.size() ? pid : 0;
}

// The process of a name `stem`.PID.partial; 0 for any other name.
long partial_process(std::string_view name, std::string_view& stem) {
  constexpr std::string_view tail = ".partial";
  if (!name.ends_with(tail)) return 0;
  name.remove_suffix(tail.size());
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return 0;
  stem = name.substr(0, dot);
  return process_number(name.substr(dot + 1));
}

// Whether what process `pid` left may go: another process's, and gone.
bool gone(long pid) { return pid != 0 && pid != process_id() && !process_alive(pid); }

// Whether the header `header` may name the file `name`. A data set put in
// place names its channel files aside for a moment (driver/output/
// set_writer.h): a run killed then leaves a whole data set whose channels
// are those files, and they are no leftovers. A header too large to be
// read at once is taken to name it.
bool header_names(const fs::path& header, const std::string& name) {
  constexpr std::size_t most = std::size_t{1} << 20;
  std::ifstream in(header, std::ios::binary);
  if (!in) return false;
  std::string text(most + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text.size() > most || text.find(name) != std::string::npos;
}

// Removes the regular files of `folder` named stem.PID.partial whose
// stem `ours(stem, name)` takes and whose process is gone.
template <class Takes>
void remove_stale(const fs::path& folder, Takes ours) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), last; !ec && it != last; it.increment(ec)) {
    const std::optional<std::string> name = narrow_name(it->path().filename());
    if (!name) continue;
    std::string_view stem;
    const long pid = partial_process(*name, stem);
    // A link or a folder of that name is no file a run of ours made.
    std::error_code type_ec;
    if (pid == 0 || it->symlink_status(type_ec).type() != fs::file_type::regular ||
        !gone(pid) || !ours(stem, *name))
      continue;
    std::error_code removed;
    fs::remove(it->path(), removed);
  }
}

// The folders aside of runs that are gone (OUTPUT_DIR/.mtconv.PID/, where
// a run's large files stream): their files, then the folder. Anything but
// files and links in it keeps the folder, which is then no run's of ours.
void remove_stale_piece_folders(const fs::path& out) {
  constexpr std::string_view prefix = ".mtconv.";
  std::error_code ec;
  for (fs::directory_iterator it(out, ec), last; !ec && it != last; it.increment(ec)) {
    const std::optional<std::string> name = narrow_name(it->path().filename());
    if (!name || !name->starts_with(prefix)) continue;
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() != fs::file_type::directory ||
        !gone(process_number(std::string_view(*name).substr(prefix.size()))))
      continue;
    std::error_code inner;
    for (fs::directory_iterator f(it->path(), inner), end; !inner && f != end;
         f.increment(inner)) {
      const fs::file_type t = f->symlink_status(type_ec).type();
      std::error_code removed;
      if (t == fs::file_type::regular || t == fs::file_type::symlink) fs::remove(f->path(), removed);
    }
    std::error_code removed;
    fs::remove(it->path(), removed);  // only when it is empty now
  }
}

}  // namespace

void remove_stale_report_partials(const std::string& report) {
  const fs::path path(report);
  const std::optional<std::string> name = narrow_name(path.filename());
  if (!name || name->empty()) return;
  remove_stale(path.has_parent_path() ? path.parent_path() : fs::path("."),
               [&](std::string_view stem, const std::string&) { return stem == *name; });
}

void remove_stale_set_partials(const std::string& out_dir) {
  const fs::path out = out_dir.empty() ? fs::path(".") : fs::path(out_dir);
  remove_stale_piece_folders(out);
  // BASE.qvt or BASE.K: a header or a channel file, this one unless the
  // data set's header names it.
  remove_stale(out, [&](std::string_view stem, const std::string& name) {
    const std::size_t dot = stem.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ending = stem.substr(dot + 1);
    if (ending == "qvt") return true;
    if (ending.empty()) return false;
    for (const char c : ending)
      if (c < '0' || c > '9') return false;
    return !header_names(out / (std::string(stem.substr(0, dot)) + ".qvt"), name);
  });
}
