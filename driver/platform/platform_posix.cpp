#include "driver/platform/platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <thread>

#include "driver/platform/interrupt_list.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GLIBC__) && \
    __has_include(<sys/platform/x86.h>)
// A C header: its _Bool is bool to a C++ compiler that has no _Bool
// (clang; g++ takes it as it is).
#if defined(__clang__)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define MTCONV_LOADER_CPU_FEATURES 1
#elif (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define MTCONV_BUILTIN_CPU_FEATURES 1
#endif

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
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return read_status::open_failed;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return read_status::not_regular;
  }
  file = ::fdopen(fd, "rb");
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
  mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
             st.st_mtim.tv_nsec;
  return true;
}

bool file_identity(const std::string& path, std::uint64_t& device,
                   std::uint64_t& inode) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  device = static_cast<std::uint64_t>(st.st_dev);
  inode = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

bool single_regular_file(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

bool processor_has_ssse3() {
#if defined(MTCONV_LOADER_CPU_FEATURES)
  return CPU_FEATURE_ACTIVE(SSSE3);
#elif defined(MTCONV_BUILTIN_CPU_FEATURES)
  return __builtin_cpu_supports("ssse3");
#else
  return false;
#endif
}

bool processor_has_avx2_bmi() {
#if defined(MTCONV_LOADER_CPU_FEATURES)
  // Active: the processor has it and the system saves its registers.
  return CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(BMI1);
#elif defined(MTCONV_BUILTIN_CPU_FEATURES)
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
#else
  return false;
#endif
}

long process_id() { return static_cast<long>(::getpid()); }

bool process_alive(long pid) {
  // 0 and below name process groups, not a process; a number past pid_t
  // is no process of this system's, and nothing is said of it.
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return true;
  // EPERM: there, another user's.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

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
  if (end > begin)
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)from;
  (void)to;
#endif
}

std::size_t page_bytes() {
  static const std::size_t size = [] {
    const long n = ::sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<std::size_t>(n) : std::size_t{4096};
  }();
  return size;
}

void* map_memory(std::size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void unmap_memory(void* p, std::size_t bytes) {
  if (p != nullptr) ::munmap(p, bytes);
}

lock_open open_lock_file(const std::string& path, lock_file& f) {
  constexpr int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  // Made here, or opened as another run made it; one that ends may
  // remove it in between, and it is made again.
  int fd = -1;
  bool made = false;
  for (int round = 0; round < 100 && fd < 0; ++round) {
    fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    made = fd >= 0;
    if (fd >= 0 || errno != EEXIST) break;
    fd = ::open(path.c_str(), flags);
    if (fd < 0 && errno != ENOENT) break;
  }
  if (fd < 0 && (errno == ELOOP || errno == EMLINK)) {
    // A link is never a lock file of ours: removing it races with no one.
    if (::unlink(path.c_str()) == 0) {
      fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
      made = fd >= 0;
      if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), flags);
    }
  }
  if (fd < 0) {
    const int e = errno;
    struct stat there;
    // A lock file this user may not lock is another user's run: going on
    // unclaimed would let the two write each other's data sets.
    if (e == EACCES && ::lstat(path.c_str(), &there) == 0) return lock_open::refused;
    return e == ENOENT || e == ENOTDIR || e == EACCES || e == EROFS
               ? lock_open::no_folder
               : lock_open::refused;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return lock_open::refused;
  }
  // Anyone who may write the folder's data sets may lock them, whatever
  // the umask of the run that made the file.
  if (made && (st.st_mode & 0666) != 0666) ::fchmod(fd, 0666);
  f.handle = fd;
  f.device = static_cast<std::uint64_t>(st.st_dev);
  f.inode = static_cast<std::uint64_t>(st.st_ino);
  return lock_open::opened;
}

lock_result lock_byte(lock_file& f, std::uint64_t at, long& holder) {
  holder = 0;
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = static_cast<off_t>(at);
  l.l_len = 1;
  const int fd = static_cast<int>(f.handle);
  // Record locks belong to the process and end with it. The run keeps
  // its one descriptor of the file open until it ends: closing any other
  // would drop them.
  if (::fcntl(fd, F_SETLK, &l) == 0) return lock_result::taken;
  if (errno != EACCES && errno != EAGAIN) return lock_result::failed;
  struct flock q {};
  q.l_type = F_WRLCK;
  q.l_whence = SEEK_SET;
  q.l_start = static_cast<off_t>(at);
  q.l_len = 1;
  if (::fcntl(fd, F_GETLK, &q) != 0) return lock_result::failed;
  // Claims are single bytes; the whole file is locked only by a run
  // that is removing it.
  if (q.l_type == F_UNLCK || q.l_len == 0) return lock_result::closing;
  holder = static_cast<long>(q.l_pid);
  return lock_result::held;
}

std::uint64_t lock_range_size() {
  // Offsets are off_t: half its range leaves room for the byte itself.
  return static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) / 2;
}

bool lock_file_is_at(const lock_file& f, const std::string& path) {
  // The open file's identity is the one fstat gave when it was opened: a
  // file keeps its number while it is open, removed or not.
  struct stat path_st;
  return f.handle >= 0 && ::lstat(path.c_str(), &path_st) == 0 &&
         static_cast<std::uint64_t>(path_st.st_dev) == f.device &&
         static_cast<std::uint64_t>(path_st.st_ino) == f.inode;
}

void lock_file_done(lock_file& f, const std::string& path) {
  if (f.handle < 0) return;
  const int fd = static_cast<int>(f.handle);
  // This run's own locks go first: of two runs that end together, the
  // one that looks last then finds no other's lock and removes the file,
  // where each could otherwise see the other's and leave it.
  struct flock l {};
  l.l_type = F_UNLCK;
  l.l_whence = SEEK_SET;
  l.l_start = 0;
  l.l_len = 0;
  ::fcntl(fd, F_SETLK, &l);
  // The whole file locked is no other process's: removed while locked,
  // a run that opened it meanwhile finds it gone and opens it anew.
  l.l_type = F_WRLCK;
  if (!path.empty() && ::fcntl(fd, F_SETLK, &l) == 0 && lock_file_is_at(f, path))
    ::unlink(path.c_str());
  ::close(fd);
  f.handle = -1;
  f.device = f.inode = 0;
}

namespace {

std::atomic<bool> handler_installed{false};

bool same_inode(int fd, const char* path) {
  struct stat a, b;
  return ::fstat(fd, &a) == 0 && ::lstat(path, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// Held (interrupts_held), a signal is left pending; whichever of the
// handler and the last release takes it back ends the run by it.
std::atomic<int> holding{0}, pending_signal{0};

void end_by(int sig);

extern "C" void on_interrupt(int sig) {
  pending_signal.store(sig);
  if (holding.load() > 0) return;
  if (const int s = pending_signal.exchange(0); s != 0) end_by(s);
}

void end_by(int sig) {
  const int saved = errno;
  interrupt_list::each([](int kind, const char* path, int fd) {
    if (kind == interrupt_list::slot::file) {
      ::unlink(path);
      return;
    }
    if (kind == interrupt_list::slot::folder) {
      ::rmdir(path);  // only when empty: what else is in it stays
      return;
    }
    struct flock l {};
    l.l_type = F_UNLCK;
    l.l_whence = SEEK_SET;
    ::fcntl(fd, F_SETLK, &l);
    l.l_type = F_WRLCK;
    if (::fcntl(fd, F_SETLK, &l) == 0 && same_inode(fd, path)) ::unlink(path);
  });
  // Ended as the signal ends a process, for the shell and the caller.
  ::signal(sig, SIG_DFL);
  errno = saved;
  ::raise(sig);
}

int take_slot(const std::string& path, int kind, int fd) {
  if (!handler_installed.exchange(true)) {
    struct sigaction a {};
    a.sa_handler = on_interrupt;
    // A signal left pending returns from the handler: the calls it cut
    // short go on rather than fail.
    a.sa_flags = SA_RESTART;
    sigemptyset(&a.sa_mask);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction old {};
      // A signal the caller ignores (nohup, a background job's SIGINT)
      // stays ignored.
      if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
      ::sigaction(sig, &a, nullptr);
    }
  }
  return interrupt_list::take(path, kind, fd);
}

}  // namespace

int remove_on_interrupt(const std::string& path) {
  return take_slot(path, interrupt_list::slot::file, -1);
}

int release_on_interrupt(const lock_file& f, const std::string& path) {
  return take_slot(path, interrupt_list::slot::lock, static_cast<int>(f.handle));
}

int remove_folder_on_interrupt(const std::string& path) {
  return take_slot(path, interrupt_list::slot::folder, -1);
}

void forget_on_interrupt(int slot) { interrupt_list::forget(slot); }

interrupts_held::interrupts_held() { holding.fetch_add(1); }

interrupts_held::~interrupts_held() {
  if (holding.fetch_sub(1) == 1)
    if (const int s = pending_signal.exchange(0); s != 0) end_by(s);
}

void reserve_descriptors(unsigned count) {
  // The table holds 64 from the start: nothing to do below that.
  if (count <= 64) return;
  rlim_t top = count;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    top = std::min(top, limit.rlim_cur);
  if (top <= 64) return;
  // A copy of any open descriptor at number top - 1 or above grows the
  // table to hold it; closed at once, the table stays that large.
  for (int fd = 0; fd <= 2; ++fd) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, static_cast<int>(top - 1));
    if (copy >= 0) {
      ::close(copy);
      return;
    }
  }
}

unsigned usable_processors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
#endif
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}
