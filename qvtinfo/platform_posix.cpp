#include "qvtinfo/file_check.h"

#ifdef _WIN32
#include <filesystem>
#include <system_error>
#else
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#endif

namespace qvtinfo {

#ifdef _WIN32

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

#else

file_look look_at(const std::string& path) {
  file_look f;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    f.error = std::strerror(errno);
    return f;
  }
  f.found = true;
  f.regular = S_ISREG(st.st_mode);
  f.size = static_cast<std::int64_t>(st.st_size);
  return f;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

#endif

}  // namespace qvtinfo
