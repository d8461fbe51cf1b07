/*
 * Sifts a directory's entries by name first, then by format, and only then by file type, which may
 * need a further system call. What passes is sorted once the walk has ended without an error.
 */
#include "driver/engine/files.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "driver/platform/platform.h"

namespace fs = std::filesystem;

namespace {

const logger_format* format_of(const std::string& name, format_table formats) {
  for (const logger_format* f : formats)
    if (f->takes(name)) return f;
  return nullptr;
}

}  // namespace

bool list_files(const std::string& dir, format_table formats,
                std::vector<listed_file>& files) {
  files.clear();
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), last; !ec && it != last;
       it.increment(ec)) {
    const std::optional<std::string> name = narrow_name(it->path().filename());
    if (!name) continue;
    const logger_format* const format = format_of(*name, formats);
    if (format == nullptr) continue;
    // Kept apart from `ec`: an entry whose type cannot be told is skipped, and the walk goes on.
    std::error_code type_ec;
    if (it->is_regular_file(type_ec)) files.push_back({*name, format});
  }
  // A walk that broke off midway ends here too, so no partial list is handed out.
  if (ec) {
    files.clear();
    return false;
  }
  // std::string compares as unsigned bytes: the same order on every
  // system.
  std::sort(files.begin(), files.end(),
            [](const listed_file& a, const listed_file& b) {
              return a.name < b.name;
            });
  return true;
}
