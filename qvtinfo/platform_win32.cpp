// The Windows half of qvtinfo/file_check.h: its stat gives no inode
// number, so files are compared by the standard library.
#include "qvtinfo/file_check.h"

#include <filesystem>
#include <system_error>

namespace qvtinfo {

file_look look_at(const std::string& path) {
  file_look f;
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(st)) {
    f.error = ec ? ec.message() : "No such file or directory";
    return f;
  }
  f.found = true;
  f.regular = std::filesystem::is_regular_file(st);
  if (f.regular) f.size = static_cast<std::int64_t>(std::filesystem::file_size(path, ec));
  return f;
}

bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace qvtinfo
