#include "driver/program/stale_partials.h"

#include <charconv>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "driver/platform/platform.h"

namespace fs = std::filesystem;

namespace {

// The process of a name `stem`.PID.partial, with PID as std::to_string
// writes it (no sign, no leading zero); 0 for any other name.
long partial_process(std::string_view name, std::string_view& stem) {
  constexpr std::string_view tail = ".partial";
  if (!name.ends_with(tail)) return 0;
  name.remove_suffix(tail.size());
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return 0;
  const std::string_view digits = name.substr(dot + 1);
  if (digits.empty() || digits.size() > 18 || digits[0] < '1' || digits[0] > '9') return 0;
  long pid = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (r.ec != std::errc{} || r.ptr != digits.data() + digits.size()) return 0;
  stem = name.substr(0, dot);
  return pid;
}

// Removes the regular files of `folder` named stem.PID.partial whose
// stem `ours` takes and whose process is gone.
template <class Takes>
void remove_stale(const fs::path& folder, Takes ours) {
  const long me = process_id();
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), last; !ec && it != last; it.increment(ec)) {
    const std::optional<std::string> name = narrow_name(it->path().filename());
    if (!name) continue;
    std::string_view stem;
    const long pid = partial_process(*name, stem);
    if (pid == 0 || pid == me || !ours(stem)) continue;
    // A link or a folder of that name is no file a run of ours made.
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
    if (process_alive(pid)) continue;
    std::error_code gone;
    fs::remove(it->path(), gone);
  }
}

}  // namespace

void remove_stale_report_partials(const std::string& report) {
  const fs::path path(report);
  const std::optional<std::string> name = narrow_name(path.filename());
  if (!name || name->empty()) return;
  remove_stale(path.has_parent_path() ? path.parent_path() : fs::path("."),
               [&](std::string_view stem) { return stem == *name; });
}

void remove_stale_set_partials(const std::string& out_dir) {
  // BASE.qvt or BASE.K: a header or a channel file.
  remove_stale(out_dir.empty() ? fs::path(".") : fs::path(out_dir), [](std::string_view stem) {
    const std::size_t dot = stem.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ending = stem.substr(dot + 1);
    if (ending == "qvt") return true;
    if (ending.empty()) return false;
    for (const char c : ending)
      if (c < '0' || c > '9') return false;
    return true;
  });
}
