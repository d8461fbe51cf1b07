// The I/O floor of a conversion: what a converter of a directory of
// logger files cannot avoid doing, with nothing else, done as fast as
// plain system calls allow. For each file of the input directory (in
// byte order of the names) it reads the file in 128 KiB pieces, counts
// its lines as the records, and writes a data set's files under mtconv's
// names: nine channel files of 4 bytes a record and a header of the size
// and form mtconv writes. No field is looked at, no number read, no time
// checked.
//
//   io_floor [-t THREADS] [-m trunc|inplace] IN_DIR OUT_DIR
//
// THREADS defaults to the processors it may run on, as the converter's
// count does. One file on several threads is read in THREADS parts side
// by side, and its ten files (nine channels and the header) are dealt out
// to the threads, each thread writing whole files: threads that share a
// file wait on each other's lock of it. Several files are dealt out to
// the threads round robin, each thread doing all of its files alone.
// -m trunc (the default) opens each output with O_CREAT | O_TRUNC;
// -m inplace first opens it O_RDWR and writes over it as mtconv does
// with a data set that is there, and makes it anew only when that fails.
// In place keeps the old length: ratios.py reuses a folder only for the
// same inputs, so each file is already the length it is given.
//
// Plain C library and POSIX threads, no C++ runtime: a program that loads
// libstdc++ at start pays about a millisecond for it, a fifth of a day
// file's floor, and the floor is what mtconv's ratios are taken against.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t piece = std::size_t{128} << 10;
constexpr int channels = 9;
// The most threads taken: far more than the files of one data set.
constexpr int max_threads = 256;

struct run_config {
  int threads = 1;
  bool inplace = false;
  const char* in = nullptr;
  const char* out = nullptr;
  char** names = nullptr;  // the input files' names, sorted
  int files = 0;
};
run_config cfg;

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

// Line feeds in [p, p + n): 32 byte counters, each run at most 255 times
// before they are summed, a loop that compilers turn into vector code
// wider than a hand-written one of a single 16-byte counter.
std::size_t count_lines(const char* p, std::size_t n) {
  std::size_t lines = 0;
  std::size_t i = 0;
  constexpr std::size_t lanes = 32;
  while (n - i >= lanes) {
    unsigned char acc[lanes] = {};
    std::size_t end = i + 255 * lanes;
    if (end > n) end = n;
    for (; i + lanes <= end; i += lanes)
      for (std::size_t k = 0; k < lanes; ++k)
        acc[k] = static_cast<unsigned char>(acc[k] + (p[i + k] == '\n'));
    for (std::size_t k = 0; k < lanes; ++k) lines += acc[k];
  }
  for (; i < n; ++i) lines += p[i] == '\n';
  return lines;
}

// Lines of [begin, end) of the open file, read in pieces into `buf`.
std::size_t count_range(int fd, off_t begin, off_t end, char* buf) {
  std::size_t lines = 0;
  for (off_t at = begin; at < end;) {
    const std::size_t want = end - at < static_cast<off_t>(piece)
                                 ? static_cast<std::size_t>(end - at)
                                 : piece;
    const ssize_t got = ::pread(fd, buf, want, at);
    if (got < 0) fail("read");
    if (got == 0) break;
    lines += count_lines(buf, static_cast<std::size_t>(got));
    at += got;
  }
  return lines;
}

int open_output(const char* path) {
  if (cfg.inplace) {
    const int fd = ::open(path, O_RDWR);
    if (fd >= 0) return fd;
  }
  return ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
}

// The channels' names and units, as mtconv's header gives them.
constexpr const char* channel_name[channels] = {"Bx", "By",  "Bz", "Ex", "Ey",
                                               "Ex2", "Ey2", "Te", "Tf"};
constexpr const char* channel_unit[channels] = {
    "nT", "nT", "nT", "mV/km", "mV/km", "mV/km", "mV/km", "deg", "deg"};

// The header in mtconv's form, so that its size is the converter's: the
// date is a fixed one of the same width, since no record is read.
std::size_t header_text(char* h, std::size_t cap, const char* set,
                        std::size_t records) {
  int n = std::snprintf(
      h, cap,
      "#qvtTXT0\n[info]\n version{100}\n date{05.05.2019 00:00:00.000000}\n"
      " sampling{1s}\n length{%zu}\n channels{%d}\n site{S01}\n"
      " latitude{5027.1234 N}\n longitude{03030.5678 E}\n height{179.3}\n"
      " comment*{LEMI-424 no }\n file{%s}\n",
      records, channels, set);
  for (int k = 0; k < channels && n > 0 && static_cast<std::size_t>(n) < cap;
       ++k)
    n += std::snprintf(
        h + n, cap - static_cast<std::size_t>(n),
        "[channel]\n offset{0}\n length{%zu}\n channel{%d}\n name{%s}\n"
        " unit{%s}\n sensitivity{1}\n scale{1}\n base{0}\n rotation{0}\n"
        " delay{0s}\n code{f4}\n comment*{}\n file{%s.%d}\n",
        records, k + 1, channel_name[k], channel_unit[k], set, k + 1);
  if (n > 0 && static_cast<std::size_t>(n) < cap)
    n += std::snprintf(h + n, cap - static_cast<std::size_t>(n), "[]\n");
  if (n <= 0 || static_cast<std::size_t>(n) >= cap) fail("header");
  return static_cast<std::size_t>(n);
}

// Files first to last (1 to 9 the channels, 10 the header) of the data
// set of input `name`, `records` long; `zeros` holds 4 bytes a record.
void write_files(const char* name, int first, int last, std::size_t records,
                 const char* zeros) {
  char set[1024];
  const int stem = static_cast<int>(std::strlen(name)) - 4;
  std::snprintf(set, sizeof set, "S01_%.*s", stem, name);
  char path[4096];
  for (int k = first; k <= last; ++k) {
    char header[4096];
    const char* data = zeros;
    std::size_t size = 4 * records;
    if (k == channels + 1) {
      std::snprintf(path, sizeof path, "%s/%s.qvt", cfg.out, set);
      size = header_text(header, sizeof header, set, records);
      data = header;
    } else {
      std::snprintf(path, sizeof path, "%s/%s.%d", cfg.out, set, k);
    }
    const int fd = open_output(path);
    if (fd < 0) fail(path);
    for (std::size_t done = 0; done < size;) {
      const ssize_t w = ::write(fd, data + done, size - done);
      if (w <= 0) fail(path);
      done += static_cast<std::size_t>(w);
    }
    ::close(fd);
  }
}

// Pages of their own for the reads: the kernel copies the file's pages to
// a page-aligned buffer faster than to malloc's (16 bytes past a page), a
// few per cent of a 30-day file's floor on one processor.
char* read_buffer() {
  void* p = ::mmap(nullptr, piece, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) fail("memory");
  return static_cast<char*>(p);
}

// The samples' bytes: pages never written, so that they all stay the
// kernel's one zero page and cost no memory. A small file's come from
// the program's own zero pages, with no mapping to make (and unmake).
char small_zeros[std::size_t{64} << 10];
const char* zero_pages(std::size_t size) {
  if (size <= sizeof small_zeros) return small_zeros;
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) fail("memory");
  return static_cast<const char*>(p);
}

void drop_zero_pages(const char* zeros, std::size_t size) {
  if (zeros != small_zeros) ::munmap(const_cast<char*>(zeros), size);
}

int open_input(const char* name, off_t& size) {
  char path[4096];
  std::snprintf(path, sizeof path, "%s/%s", cfg.in, name);
  const int fd = ::open(path, O_RDONLY);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) fail(path);
  size = st.st_size;
  return fd;
}

// Several files: thread `id` takes every threads-th from its own on.
void* whole_files(void* arg) {
  const int id = static_cast<int>(reinterpret_cast<std::intptr_t>(arg));
  char* buf = read_buffer();
  const char* zeros = nullptr;
  std::size_t zeros_size = 0;
  for (int f = id; f < cfg.files; f += cfg.threads) {
    off_t size = 0;
    const int fd = open_input(cfg.names[f], size);
    const std::size_t records = count_range(fd, 0, size, buf);
    ::close(fd);
    if (4 * records > zeros_size || zeros == nullptr) {
      if (zeros != nullptr) drop_zero_pages(zeros, zeros_size);
      zeros_size = 4 * records > 0 ? 4 * records : 1;
      zeros = zero_pages(zeros_size);
    }
    write_files(cfg.names[f], 1, channels + 1, records, zeros);
  }
  // The buffers go with the process, which ends once the threads do.
  return nullptr;
}

// One file on several threads: a part of it read, then a group of its
// data set's files written.
struct part {
  pthread_t thread;
  int fd;
  off_t begin, end;
  std::size_t lines;
  char* buf;
  int first, last;
  std::size_t records;
  const char* zeros;
};

void* count_part(void* arg) {
  part* p = static_cast<part*>(arg);
  p->lines = count_range(p->fd, p->begin, p->end, p->buf);
  return nullptr;
}

void* write_part(void* arg) {
  const part* p = static_cast<const part*>(arg);
  write_files(cfg.names[0], p->first, p->last, p->records, p->zeros);
  return nullptr;
}

void one_file_in_parts() {
  static part parts[max_threads];
  const int n = cfg.threads;
  off_t size = 0;
  const int fd = open_input(cfg.names[0], size);
  for (int t = 0; t < n; ++t) {
    parts[t].fd = fd;
    parts[t].begin = size * t / n;
    parts[t].end = size * (t + 1) / n;
    parts[t].buf = read_buffer();
    if (::pthread_create(&parts[t].thread, nullptr, count_part, &parts[t]) != 0)
      fail("thread");
  }
  std::size_t records = 0;
  for (int t = 0; t < n; ++t) {
    ::pthread_join(parts[t].thread, nullptr);
    records += parts[t].lines;
  }
  ::close(fd);
  const char* zeros = zero_pages(4 * records + 1);
  for (int t = 0; t < n; ++t) {
    parts[t].first = 1 + (channels + 1) * t / n;
    parts[t].last = (channels + 1) * (t + 1) / n;
    parts[t].records = records;
    parts[t].zeros = zeros;
    if (::pthread_create(&parts[t].thread, nullptr, write_part, &parts[t]) != 0)
      fail("thread");
  }
  for (int t = 0; t < n; ++t) ::pthread_join(parts[t].thread, nullptr);
}

int processors() {
  cpu_set_t s;
  CPU_ZERO(&s);
  if (::sched_getaffinity(0, sizeof s, &s) == 0 && CPU_COUNT(&s) > 0)
    return CPU_COUNT(&s);
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

int by_name(const void* x, const void* y) {
  return std::strcmp(*static_cast<char* const*>(x),
                     *static_cast<char* const*>(y));
}

// The logger's files of the directory: a name longer than 15 bytes
// ending in TXT or txt, as mtconv lists them.
void list_inputs() {
  DIR* d = ::opendir(cfg.in);
  if (d == nullptr) fail(cfg.in);
  int cap = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::size_t len = std::strlen(e->d_name);
    if (len <= 15) continue;
    const char* tail = e->d_name + len - 3;
    if (std::strcmp(tail, "TXT") != 0 && std::strcmp(tail, "txt") != 0)
      continue;
    if (cfg.files == cap) {
      cap = cap == 0 ? 64 : 2 * cap;
      void* grown = std::realloc(cfg.names, sizeof(char*) * static_cast<std::size_t>(cap));
      if (grown == nullptr) fail("memory");
      cfg.names = static_cast<char**>(grown);
    }
    cfg.names[cfg.files] = ::strdup(e->d_name);
    if (cfg.names[cfg.files] == nullptr) fail("memory");
    ++cfg.files;
  }
  ::closedir(d);
  if (cfg.files > 1)
    std::qsort(cfg.names, static_cast<std::size_t>(cfg.files), sizeof(char*),
               by_name);
}

int usage() {
  std::fprintf(stderr,
               "usage: io_floor [-t THREADS] [-m trunc|inplace] IN_DIR OUT_DIR\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool threads_given = false;  // else the processors, looked up once
  int a = 1;
  for (; a + 1 < argc && argv[a][0] == '-'; a += 2) {
    if (std::strcmp(argv[a], "-t") == 0 || std::strcmp(argv[a], "--threads") == 0)
      cfg.threads = std::atoi(argv[a + 1]), threads_given = true;
    else if (std::strcmp(argv[a], "-m") == 0 &&
             std::strcmp(argv[a + 1], "inplace") == 0)
      cfg.inplace = true;
    else if (std::strcmp(argv[a], "-m") != 0 ||
             std::strcmp(argv[a + 1], "trunc") != 0)
      return usage();
  }
  if (!threads_given) cfg.threads = processors();
  if (argc - a != 2 || cfg.threads < 1) return usage();
  if (cfg.threads > max_threads) cfg.threads = max_threads;
  cfg.in = argv[a];
  cfg.out = argv[a + 1];
  list_inputs();
  if (cfg.files == 0) return 0;
  if (cfg.threads > 1 && cfg.files == 1) {
    one_file_in_parts();
    return 0;
  }
  if (cfg.threads > cfg.files) cfg.threads = cfg.files;
  if (cfg.threads == 1) {
    whole_files(nullptr);
    return 0;
  }
  static pthread_t pool[max_threads];
  for (int t = 0; t < cfg.threads; ++t)
    if (::pthread_create(&pool[t], nullptr, whole_files,
                         reinterpret_cast<void*>(static_cast<std::intptr_t>(t))) != 0)
      fail("thread");
  for (int t = 0; t < cfg.threads; ++t) ::pthread_join(pool[t], nullptr);
  return 0;
}
