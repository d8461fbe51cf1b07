// The POSIX half of qvt/output_file.h: the opens refuse a link at the
// path themselves (O_NOFOLLOW, O_EXCL), so nothing can be swapped in
// between a look and the open.
#include "qvt/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace qvt_out {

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

std::FILE* open_own(const std::string& path, long long& size) {
  // Non-blocking, so that a FIFO does not hold the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    ::close(fd);
    return nullptr;
  }
  size = static_cast<long long>(st.st_size);
  std::FILE* f = ::fdopen(fd, "rb");
  if (f == nullptr) ::close(fd);
  return f;
}

bool cut_at(std::FILE* f, long long size) {
  const int fd = ::fileno(f);
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || st.st_size <= size) return true;
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool sync_file(std::FILE* f) { return ::fsync(::fileno(f)) == 0; }

bool may_stay_open() { return true; }

bool still_at(std::FILE* f, const std::string& path) {
  struct stat open_st, path_st;
  return ::fstat(::fileno(f), &open_st) == 0 && ::lstat(path.c_str(), &path_st) == 0 &&
         S_ISREG(path_st.st_mode) && path_st.st_nlink == 1 &&
         open_st.st_dev == path_st.st_dev && open_st.st_ino == path_st.st_ino;
}

bool sync_folder(const std::string& path) {
  const std::string dir = std::filesystem::path(path).parent_path().string();
  const int dfd = ::open(dir.empty() ? "." : dir.c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return false;
  const bool ok = ::fsync(dfd) == 0;
  ::close(dfd);
  return ok;
}

}  // namespace qvt_out
