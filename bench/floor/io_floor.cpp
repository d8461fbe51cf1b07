// The I/O floor of a conversion: what a converter of a directory of
// logger files cannot avoid doing, with nothing else, done as fast as
// plain system calls allow. For each file of the input directory (in
// byte order of the names) it reads the file in 128 KiB pieces, counts
// its lines with a vector loop as the records, and writes a data set's
// files under mtconv's names: nine channel files of 4 bytes a record and
// a header of the size and form mtconv writes. No field is looked at, no
// number read, no time checked.
//
//   io_floor [--threads N] IN_DIR OUT_DIR
//
// It uses as many threads as the processors it may run on (or N), as the
// converter does: a file of split_min bytes or more is cut at byte
// bounds into one part a thread, each part's lines counted side by side
// and each part's samples written at their place in the channel files;
// smaller files go to the threads one a thread. A data set that is there
// already is written over in place (the output folder reused), one that
// is not is made anew. bench/floor/ratios.py times mtconv against it.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t piece = std::size_t{128} << 10;
// Files this large are read in parts side by side.
constexpr std::uint64_t split_min = std::uint64_t{4} << 20;
constexpr int channels = 9;

// Line feeds in [p, p + n).
std::size_t count_lines(const char* p, std::size_t n) {
  std::size_t lines = 0;
  std::size_t k = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  while (n - k >= 16) {
    // Byte counters of at most 255 blocks, then summed into the total.
    __m128i acc = _mm_setzero_si128();
    const std::size_t blocks = std::min<std::size_t>((n - k) / 16, 255);
    for (std::size_t b = 0; b < blocks; ++b, k += 16)
      acc = _mm_sub_epi8(
          acc, _mm_cmpeq_epi8(
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)), lf));
    const __m128i sums = _mm_sad_epu8(acc, _mm_setzero_si128());
    lines += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  for (; k < n; ++k) lines += p[k] == '\n';
  return lines;
}

// Lines of [begin, end) of the open file, read in pieces into `buf`.
bool count_range(int fd, std::uint64_t begin, std::uint64_t end,
                 std::vector<char>& buf, std::size_t& lines) {
  lines = 0;
  for (std::uint64_t at = begin; at < end;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(piece, end - at));
    const ssize_t got = ::pread(fd, buf.data(), want, static_cast<off_t>(at));
    if (got < 0) return false;
    if (got == 0) break;
    lines += count_lines(buf.data(), static_cast<std::size_t>(got));
    at += static_cast<std::uint64_t>(got);
  }
  return true;
}

// Zeros to write from: the samples' bytes.
const std::vector<char>& zeros() {
  static const std::vector<char> z(std::size_t{1} << 20, 0);
  return z;
}

bool write_at(int fd, std::uint64_t at, std::uint64_t n) {
  const std::vector<char>& z = zeros();
  while (n > 0) {
    const std::size_t m =
        static_cast<std::size_t>(std::min<std::uint64_t>(n, z.size()));
    const ssize_t w = ::pwrite(fd, z.data(), m, static_cast<off_t>(at));
    if (w <= 0) return false;
    at += static_cast<std::uint64_t>(w);
    n -= static_cast<std::uint64_t>(w);
  }
  return true;
}

// Opens a data set's file for writing: made anew, or the one there
// already written over (its length set once it is written).
int open_output(const std::string& path) {
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0 || errno != EEXIST) return fd;
  return ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
}

// The header's text: mtconv's form, one section a channel, so that its
// size is what the converter writes.
std::string header_text(const std::string& set, std::size_t records) {
  const std::string length = std::to_string(records);
  std::string h =
      "#qvtTXT0\n[info]\n version{100}\n date{05.05.2019 00:00:00.000000}\n"
      " sampling{1s}\n length{" + length + "}\n channels{9}\n site{S01}\n"
      " latitude{5027.1234 N}\n longitude{03030.5678 E}\n height{179.3}\n"
      " comment*{LEMI-424 no }\n file{" + set + "}\n";
  for (int k = 1; k <= channels; ++k)
    h += "[channel]\n offset{0}\n length{" + length + "}\n channel{" +
         std::to_string(k) +
         "}\n name{Bx}\n unit{nT}\n sensitivity{1}\n scale{1}\n base{0}\n"
         " rotation{0}\n delay{0s}\n code{f4}\n comment*{}\n file{" + set +
         "." + std::to_string(k) + "}\n";
  return h;
}

bool write_whole(const std::string& path, const std::string& text) {
  const int fd = open_output(path);
  if (fd < 0) return false;
  bool ok = ::pwrite(fd, text.data(), text.size(), 0) ==
            static_cast<ssize_t>(text.size());
  ok = ::ftruncate(fd, static_cast<off_t>(text.size())) == 0 && ok;
  return ::close(fd) == 0 && ok;
}

struct data_set {
  std::string name, base;  // the file's name; the set's path without extension
  int fd[channels] = {};
  bool open(std::size_t records) {
    for (int k = 0; k < channels; ++k) {
      fd[k] = open_output(base + "." + std::to_string(k + 1));
      if (fd[k] < 0) return false;
      if (::ftruncate(fd[k], static_cast<off_t>(4 * records)) != 0) return false;
    }
    return true;
  }
  bool close(std::size_t records) {
    bool ok = true;
    for (int k = 0; k < channels; ++k) ok = ::close(fd[k]) == 0 && ok;
    const std::size_t slash = base.rfind('/');
    return write_whole(base + ".qvt",
                       header_text(base.substr(slash + 1), records)) &&
           ok;
  }
};

// A small file, on one thread.
bool convert_whole(const std::string& path, data_set& set,
                   std::vector<char>& buf) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t records = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buf.data(), buf.size());
    if (got < 0) return false;
    if (got == 0) break;
    records += count_lines(buf.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (!set.open(records)) return false;
  for (int k = 0; k < channels; ++k)
    if (!write_at(set.fd[k], 0, 4 * std::uint64_t{records})) return false;
  return set.close(records);
}

// A large file in `parts` parts side by side: each part's lines counted,
// then each part's samples written at their place.
bool convert_parts(const std::string& path, std::uint64_t size, data_set& set,
                   unsigned parts, std::vector<std::vector<char>>& bufs) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<std::size_t> lines(parts + 1, 0);
  std::vector<char> ok(parts, 1);
  const auto bound = [&](unsigned k) { return size / parts * k; };
  {
    std::vector<std::thread> t;
    const auto count = [&](unsigned k) {
      ok[k] = count_range(fd, bound(k), k + 1 == parts ? size : bound(k + 1),
                          bufs[k], lines[k + 1]);
    };
    for (unsigned k = 1; k < parts; ++k) t.emplace_back(count, k);
    count(0);
    for (std::thread& x : t) x.join();
  }
  ::close(fd);
  if (std::find(ok.begin(), ok.end(), 0) != ok.end()) return false;
  for (unsigned k = 0; k < parts; ++k) lines[k + 1] += lines[k];
  const std::size_t records = lines[parts];
  if (!set.open(records)) return false;
  {
    std::vector<std::thread> t;
    const auto write = [&](unsigned k) {
      for (int c = 0; c < channels && ok[k]; ++c)
        ok[k] = write_at(set.fd[c], 4 * std::uint64_t{lines[k]},
                         4 * std::uint64_t{lines[k + 1] - lines[k]});
    };
    for (unsigned k = 1; k < parts; ++k) t.emplace_back(write, k);
    write(0);
    for (std::thread& x : t) x.join();
  }
  if (std::find(ok.begin(), ok.end(), 0) != ok.end()) return false;
  return set.close(records);
}

unsigned processors() {
  cpu_set_t s;
  CPU_ZERO(&s);
  if (::sched_getaffinity(0, sizeof s, &s) == 0 && CPU_COUNT(&s) > 0)
    return static_cast<unsigned>(CPU_COUNT(&s));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = processors();
  int a = 1;
  if (argc == 5 && std::strcmp(argv[1], "--threads") == 0) {
    threads = static_cast<unsigned>(std::max(1, std::atoi(argv[2])));
    a = 3;
  }
  if (argc - a != 2) {
    std::fprintf(stderr, "usage: io_floor [--threads N] IN_DIR OUT_DIR\n");
    return 2;
  }
  const std::string in = std::string(argv[a]) + "/";
  const std::string out = std::string(argv[a + 1]) + "/";
  // One listing; the sizes come from the opened files' stats of the
  // listing's directory.
  struct entry {
    std::string name;
    std::uint64_t size;
  };
  std::vector<entry> files;
  DIR* d = ::opendir(in.c_str());
  if (d == nullptr) return 1;
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n.size() <= 15 || !(n.ends_with("TXT") || n.ends_with("txt"))) continue;
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, 0) != 0) return 1;
    files.push_back({n, static_cast<std::uint64_t>(st.st_size)});
  }
  ::closedir(d);
  std::sort(files.begin(), files.end(),
            [](const entry& x, const entry& y) { return x.name < y.name; });

  std::vector<std::vector<char>> bufs(threads, std::vector<char>(piece));
  std::vector<data_set> sets(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    sets[i].name = files[i].name;
    sets[i].base = out + "S01_" + files[i].name.substr(0, files[i].name.size() - 4);
  }
  std::atomic<bool> failed{false};
  for (std::size_t i = 0; i < files.size();) {
    if (threads > 1 && files[i].size >= split_min) {
      if (!convert_parts(in + files[i].name, files[i].size, sets[i], threads,
                         bufs))
        return 1;
      ++i;
      continue;
    }
    // The small files up to the next large one, one a thread at a time.
    std::size_t j = i;
    while (j < files.size() && (threads == 1 || files[j].size < split_min)) ++j;
    std::atomic<std::size_t> next{i};
    const auto work = [&](unsigned t) {
      for (std::size_t f; (f = next.fetch_add(1)) < j;)
        if (!convert_whole(in + files[f].name, sets[f], bufs[t])) failed = true;
    };
    std::vector<std::thread> pool;
    const unsigned n = static_cast<unsigned>(
        std::min<std::size_t>(threads, j - i));
    for (unsigned t = 1; t < n; ++t) pool.emplace_back(work, t);
    work(0);
    for (std::thread& x : pool) x.join();
    if (failed) return 1;
    i = j;
  }
  return 0;
}
