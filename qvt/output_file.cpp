#include "qvt/output_file.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace qvt_out {

#ifdef _WIN32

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

bool cut_at(std::FILE* f, long long size) {
  const int fd = ::_fileno(f);
  struct _stat64 st;
  if (::_fstat64(fd, &st) != 0) return false;
  if ((st.st_mode & _S_IFREG) == 0 || st.st_size <= size) return true;
  return ::_chsize_s(fd, size) == 0;
}

bool sync_file(std::FILE* f) { return ::_commit(::_fileno(f)) == 0; }

bool sync_folder(const std::string&) {
  return true;  // a folder's entries are the file system's own business
}

#else

namespace {

std::FILE* as_stream(int fd) {
  std::FILE* f = ::fdopen(fd, "r+b");
  if (f == nullptr) ::close(fd);
  return f;
}

// A link at the last component: ELOOP where O_NOFOLLOW meets one (Linux,
// the BSDs' newer releases, macOS), EMLINK on older FreeBSD.
bool is_link_error(int e) { return e == ELOOP || e == EMLINK; }

}  // namespace

std::FILE* open_fresh(const std::string& path, bool& reused, bool absent) {
  reused = false;
  constexpr int create = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  if (absent) {
    // Made at once; something put there since the listing fails O_EXCL
    // and is looked at below.
    const int fd = ::open(path.c_str(), create, 0666);
    if (fd >= 0) return as_stream(fd);
    if (errno != EEXIST) return nullptr;
  }
  // Non-blocking, so that a FIFO does not hold the open; the flag is
  // cleared again before a regular file is used.
  int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return nullptr;
    }
    if (st.st_nlink == 1) {
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
      }
      reused = true;
      return as_stream(fd);
    }
    ::close(fd);  // a second name: replaced, so that one keeps its bytes
  } else if (errno != ENOENT && !is_link_error(errno)) {
    return nullptr;
  }
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return nullptr;
  // O_EXCL never follows a link: one planted since the unlink fails the
  // open rather than take the bytes.
  fd = ::open(path.c_str(), create, 0666);
  if (fd < 0) return nullptr;
  return as_stream(fd);
}

std::FILE* open_existing(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return as_stream(fd);
}

bool cut_at(std::FILE* f, long long size) {
  const int fd = ::fileno(f);
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || st.st_size <= size) return true;
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool sync_file(std::FILE* f) { return ::fsync(::fileno(f)) == 0; }

bool sync_folder(const std::string& path) {
  const std::string dir = std::filesystem::path(path).parent_path().string();
  const int dfd = ::open(dir.empty() ? "." : dir.c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return false;
  const bool ok = ::fsync(dfd) == 0;
  ::close(dfd);
  return ok;
}

#endif

}  // namespace qvt_out
