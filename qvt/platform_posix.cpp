// The POSIX half of qvt/output_file.h: the opens refuse a link at the
// path themselves (O_NOFOLLOW, O_EXCL), so nothing can be swapped in
// between a look and the open.
#include "qvt/file_kind.h"
#include "qvt/output_file.h"

#include <dirent.h>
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

int open_fresh_fd(const std::string& path, bool& reused, bool absent) {
  reused = false;
  constexpr int create = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  if (absent) {
    // Made at once; something put there since the listing fails O_EXCL
    // and is looked at below.
    const int fd = ::open(path.c_str(), create, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  // Non-blocking, so that a FIFO does not hold the open; the flag is
  // cleared again before a regular file is used.
  int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return -1;
    }
    if (st.st_nlink == 1) {
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
      }
      reused = true;
      return fd;
    }
    ::close(fd);  // a second name: replaced, so that one keeps its bytes
  } else if (errno != ENOENT && !is_link_error(errno)) {
    return -1;
  }
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
  // O_EXCL never follows a link: one planted since the unlink fails the
  // open rather than take the bytes.
  return ::open(path.c_str(), create, 0666);
}

std::FILE* open_fresh(const std::string& path, bool& reused, bool absent) {
  const int fd = open_fresh_fd(path, reused, absent);
  return fd < 0 ? nullptr : as_stream(fd);
}

int open_existing_fd(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
}

std::FILE* open_existing(const std::string& path) {
  const int fd = open_existing_fd(path);
  return fd < 0 ? nullptr : as_stream(fd);
}

int open_own_fd(const std::string& path, long long& size) {
  // Non-blocking, so that a FIFO does not hold the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    ::close(fd);
    return -1;
  }
  size = static_cast<long long>(st.st_size);
  return fd;
}

int open_read_fd(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

bool read_at(int fd, void* to, std::size_t n, long long at, std::size_t& got) {
  got = 0;
  auto* p = static_cast<char*>(to);
  while (got < n) {
    const ssize_t r =
        ::pread(fd, p + got, n - got, static_cast<off_t>(at + static_cast<long long>(got)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) break;  // the end of the file
    got += static_cast<std::size_t>(r);
  }
  return true;
}

bool write_at(int fd, const void* from, std::size_t n, long long at) {
  const auto* p = static_cast<const char*>(from);
  for (std::size_t done = 0; done < n;) {
    const ssize_t w =
        ::pwrite(fd, p + done, n - done, static_cast<off_t>(at + static_cast<long long>(done)));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

bool cut_fd(int fd, long long size) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || st.st_size <= size) return true;
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool sync_fd(int fd) { return ::fsync(fd) == 0; }

bool close_fd(int fd) { return ::close(fd) == 0; }

bool cut_at(std::FILE* f, long long size) { return cut_fd(::fileno(f), size); }

bool sync_file(std::FILE* f) { return sync_fd(::fileno(f)); }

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

namespace qvt_path {

bool list_folder(const std::string& dir,
                 const std::function<void(std::string_view, listed_kind)>& see) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return false;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) break;
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      // A file system that leaves the kind to a look at the entry.
      struct stat st;
      if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        type = S_ISREG(st.st_mode)   ? DT_REG
               : S_ISLNK(st.st_mode) ? DT_LNK
               : S_ISDIR(st.st_mode) ? DT_DIR
                                     : DT_UNKNOWN;
    }
    see(name, type == DT_REG   ? listed_kind::regular
              : type == DT_LNK ? listed_kind::link
              : type == DT_DIR ? listed_kind::folder
                               : listed_kind::other);
  }
  const bool whole = errno == 0;
  ::closedir(d);
  return whole;
}

}  // namespace qvt_path
