// The POSIX half of qvtinfo/file_check.h.
#include "qvtinfo/file_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace qvtinfo {

file_look look_at(const std::string& path) {
  file_look f;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    // Read at once, before another call can change errno.
    f.error = std::strerror(errno);
    return f;
  }
  f.found = true;
  f.regular = S_ISREG(st.st_mode);
  f.size = static_cast<std::int64_t>(st.st_size);
  return f;
}

// Two equal paths still give false when nothing can be looked up there.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  // Inode numbers repeat across file systems, so the device must match too.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace qvtinfo
