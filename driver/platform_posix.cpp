/*
 * Opens, creates, measures and reads files through POSIX descriptors wrapped in stdio streams, and
 * asks the system about pages and processors. A stream from open_regular can go to file_size for
 * its length and then to read_at for pieces at chosen offsets. Those two work on the descriptor
 * beneath the stream, so they bypass its buffer and leave its position alone. The functions keep
 * no state between calls.
 */
#include "driver/platform.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

read_status open_regular(const std::string& path, std::FILE*& file) {
  file = nullptr;
  // Non-blocking, so that a FIFO swapped in does not hold the open; the
  // flag does not change reads of a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return read_status::open_failed;
  struct stat st;
  // The type is taken from the open descriptor, not the path, so a rename after the open cannot
  // change which file was checked.
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return read_status::open_failed;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return read_status::not_regular;
  }
  file = ::fdopen(fd, "rb");
  // Until fdopen succeeds the descriptor is still ours to close; afterwards fclose on the stream
  // closes it.
  if (file == nullptr) {
    ::close(fd);
    return read_status::open_failed;
  }
  return read_status::ok;
}

bool file_size(std::FILE* file, std::uint64_t& size) {
  struct stat st;
  if (::fstat(::fileno(file), &st) != 0) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool positional_reads() { return true; }

bool read_at(std::FILE* file, char* into, std::size_t n, std::uint64_t offset,
             std::size_t& got) {
  for (;;) {
    const ssize_t r =
        ::pread(::fileno(file), into, n, static_cast<off_t>(offset));
    // A short count is passed on as it is, and 0 means the offset is at or past the end; callers
    // needing all n bytes must check got.
    if (r >= 0) {
      got = static_cast<std::size_t>(r);
      return true;
    }
    if (errno != EINTR) return false;
  }
}

std::FILE* create_new_file(const std::string& path) {
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0666);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) ::close(fd);
  return f;
}

bool file_stamp(const std::string& path, std::uint64_t& size,
                std::int64_t& mtime_ns) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  // 2 s and 5 ns give 2000000005.
  mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
             st.st_mtim.tv_nsec;
  return true;
}

long process_id() { return static_cast<long>(::getpid()); }

std::optional<std::string> narrow_name(const std::filesystem::path& file) {
  return file.native();
}

char directory_separator() {
  // A backslash is an ordinary file name character on POSIX: appending
  // one would name a file, not a directory.
  return '/';
}

void populate_storage(const void* from, const void* to) {
#ifdef MADV_POPULATE_WRITE
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (page_size <= 0) return;
  const auto page = static_cast<std::uintptr_t>(page_size);
  // The whole pages of the range.
  const auto begin =
      (reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(to) & ~(page - 1);
  // With 4096-byte pages, 5000 to 13000 becomes 8192 to 12288, one page; a range holding no whole
  // page is skipped. The result is ignored, as untouched pages still get storage on first use.
  if (end > begin)
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)from;
  (void)to;
#endif
}

unsigned usable_processors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the processors this thread may run on, which can be fewer than the machine has.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
#endif
  const unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the number is unknown.
  return n > 0 ? n : 1;
}
