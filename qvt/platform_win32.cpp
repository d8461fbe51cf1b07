// The Windows half of qvt/output_file.h: the C runtime's opens cannot
// refuse a link, so the path is looked at first.
#include "qvt/output_file.h"

#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <system_error>

namespace qvt_out {

std::FILE* open_fresh(const std::string& path, bool& reused, bool absent) {
  reused = false;
  if (absent)
    if (std::FILE* f = std::fopen(path.c_str(), "w+bx")) return f;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (st.type() == fs::file_type::regular) {
    if (fs::hard_link_count(path, ec) == 1 && !ec) {
      std::FILE* f = std::fopen(path.c_str(), "r+b");
      reused = f != nullptr;
      return f;
    }
    if (!fs::remove(path, ec)) return nullptr;
  } else if (st.type() == fs::file_type::symlink) {
    if (!fs::remove(path, ec)) return nullptr;
  } else if (st.type() != fs::file_type::not_found) {
    return nullptr;
  }
  // "x": fails when something was put there meanwhile.
  return std::fopen(path.c_str(), "w+bx");
}

std::FILE* open_existing(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
    return nullptr;
  return std::fopen(path.c_str(), "r+b");
}

std::FILE* open_own(const std::string& path, long long& size) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::is_regular_file(st) ||
      std::filesystem::hard_link_count(path, ec) != 1 || ec)
    return nullptr;
  const std::uintmax_t n = std::filesystem::file_size(path, ec);
  if (ec) return nullptr;
  size = static_cast<long long>(n);
  return std::fopen(path.c_str(), "rb");
}

bool cut_at(std::FILE* f, long long size) {
  const int fd = ::_fileno(f);
  struct _stat64 st;
  if (::_fstat64(fd, &st) != 0) return false;
  if ((st.st_mode & _S_IFREG) == 0 || st.st_size <= size) return true;
  return ::_chsize_s(fd, size) == 0;
}

bool sync_file(std::FILE* f) { return ::_commit(::_fileno(f)) == 0; }

// An open file cannot be removed or renamed over here: nothing waits open.
bool may_stay_open() { return false; }

bool still_at(std::FILE*, const std::string&) { return false; }

bool sync_folder(const std::string&) {
  return true;  // a folder's entries are the file system's own business
}

}  // namespace qvt_out
