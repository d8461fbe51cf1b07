// The Windows half of qvt/output_file.h: the C runtime's opens cannot
// refuse a link, so the path is looked at first.
#include "qvt/file_kind.h"
#include "qvt/output_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qvt_out {

// Hands back a read-write binary stream on a regular file that has no other name. reused tells the
// caller whether old bytes may remain: "r+b" does not truncate, so after a true the caller has to
// cut the file, as qvt::create does to 0 and qvt::close to the new header's length. A file made
// here starts empty and leaves reused false.
std::FILE* open_fresh(const std::string& path, bool& reused, bool absent) {
  reused = false;
  // absent is only a hint: when the exclusive create fails, the path is looked at below as if
  // nothing had been said.
  if (absent)
    if (std::FILE* f = std::fopen(path.c_str(), "w+bx")) return f;
  namespace fs = std::filesystem;
  std::error_code ec;
  // Describes a link itself rather than its target. A look that fails gives a type matching none
  // of the first three branches, and ends in null.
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

// Never creates: "r+b" fails on a missing path. A link is turned down here, where open_fresh
// replaces it.
std::FILE* open_existing(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
    return nullptr;
  return std::fopen(path.c_str(), "r+b");
}

// The descriptors: the same looks, then the C runtime's own opens.
int open_fresh_fd(const std::string& path, bool& reused, bool absent) {
  reused = false;
  // _O_BINARY keeps the runtime from turning "\n" into "\r\n", which would shift every byte
  // position after it.
  constexpr int create = _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY;
  if (absent) {
    const int fd = ::_open(path.c_str(), create, _S_IREAD | _S_IWRITE);
    if (fd >= 0) return fd;
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (st.type() == fs::file_type::regular) {
    // With a second name on the file, this name is removed and a new file made, so the other name
    // keeps its bytes.
    if (fs::hard_link_count(path, ec) == 1 && !ec) {
      const int fd = ::_open(path.c_str(), _O_RDWR | _O_BINARY);
      reused = fd >= 0;
      return fd;
    }
    if (!fs::remove(path, ec)) return -1;
  } else if (st.type() == fs::file_type::symlink) {
    if (!fs::remove(path, ec)) return -1;
  } else if (st.type() != fs::file_type::not_found) {
    return -1;
  }
  return ::_open(path.c_str(), create, _S_IREAD | _S_IWRITE);
}

int open_existing_fd(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return -1;
  return ::_open(path.c_str(), _O_RDWR | _O_BINARY);
}

// size is set only on success; after -1 the caller's value stands.
int open_own_fd(const std::string& path, long long& size) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::is_regular_file(st) ||
      std::filesystem::hard_link_count(path, ec) != 1 || ec)
    return -1;
  const int fd = ::_open(path.c_str(), _O_RDONLY | _O_BINARY);
  if (fd < 0) return -1;
  const long long n = ::_filelengthi64(fd);
  if (n < 0) {
    ::_close(fd);
    return -1;
  }
  size = n;
  return fd;
}

// Takes the path as it is: a link is followed and further names do not matter, unlike open_own_fd.
int open_read_fd(const std::string& path) { return ::_open(path.c_str(), _O_RDONLY | _O_BINARY); }

// A descriptor is one data_file's alone: a seek and a read or write is as
// good as a positional one.
bool read_at(int fd, void* to, std::size_t n, long long at, std::size_t& got) {
  // got grows with each piece, so true with got below n means the file ended early.
  got = 0;
  if (::_lseeki64(fd, at, SEEK_SET) < 0) return false;
  auto* p = static_cast<char*>(to);
  while (got < n) {
    // _read returns an int, so a piece is at most 1 GiB: a request for 2.5 GiB goes as 1, 1 and
    // 0.5. Each read moves the position on, so one seek is enough.
    const unsigned k = static_cast<unsigned>(std::min<std::size_t>(n - got, 1u << 30));
    const int r = ::_read(fd, p + got, k);
    if (r < 0) return false;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

bool write_at(int fd, const void* from, std::size_t n, long long at) {
  if (::_lseeki64(fd, at, SEEK_SET) < 0) return false;
  const auto* p = static_cast<const char*>(from);
  for (std::size_t done = 0; done < n;) {
    const unsigned k = static_cast<unsigned>(std::min<std::size_t>(n - done, 1u << 30));
    const int w = ::_write(fd, p + done, k);
    // Zero counts as failure too, since done would not grow and the loop would not end.
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

// Only ever shortens: with size 40, a file of 100 bytes is cut to 40 and one of 30 is left alone,
// with true. Without the size test _chsize_s would lengthen the shorter one.
bool cut_fd(int fd, long long size) {
  struct _stat64 st;
  if (::_fstat64(fd, &st) != 0) return false;
  if ((st.st_mode & _S_IFREG) == 0 || st.st_size <= size) return true;
  return ::_chsize_s(fd, size) == 0;
}

bool sync_fd(int fd) { return ::_commit(fd) == 0; }

bool close_fd(int fd) { return ::_close(fd) == 0; }

// Works beneath the stream's buffer, so what was written has to be flushed first, as qvt::close
// does.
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

// True, because qvt::close with sync on takes a false for header_write.
bool sync_folder(const std::string&) {
  return true;  // a folder's entries are the file system's own business
}

}  // namespace qvt_out

namespace qvt_path {

bool list_folder(const std::string& dir,
                 const std::function<void(std::string_view, listed_kind)>& see) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // If the folder cannot be opened, ec is set, the loop is skipped and the result is false.
  fs::directory_iterator it(dir.empty() ? "." : dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec, so that one entry of unreadable kind is passed on as other and the
    // listing goes on.
    std::error_code type_ec;
    const fs::file_type t = it->symlink_status(type_ec).type();
    see(it->path().filename().string(),
        type_ec                         ? listed_kind::other
        : t == fs::file_type::regular   ? listed_kind::regular
        : t == fs::file_type::symlink   ? listed_kind::link
        : t == fs::file_type::directory ? listed_kind::folder
                                        : listed_kind::other);
  }
  // False can come after see has already been given some entries: the listing is then incomplete.
  return !ec;
}

}  // namespace qvt_path
