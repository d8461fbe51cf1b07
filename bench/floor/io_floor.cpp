// The I/O floor of a conversion: what a converter of a directory of
// logger files cannot avoid doing, with nothing else. For each file of
// the input directory (in byte order of the names) it reads the file
// with read(), counts its lines as the records, and writes a data set's
// files: nine channel files of 4 bytes a record and a small header. No
// field is looked at, no number read, no time checked.
//
//   io_floor IN_DIR OUT_DIR
//
// bench/floor/ratios.py times mtconv against it.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool write_file(const std::string& path, const char* p, std::size_t n) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const bool ok = write_all(fd, p, n);
  return ::close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: io_floor IN_DIR OUT_DIR\n");
    return 2;
  }
  const std::string in = std::string(argv[1]) + "/";
  const std::string out = std::string(argv[2]) + "/";
  std::vector<std::string> names;
  DIR* d = ::opendir(in.c_str());
  if (d == nullptr) return 1;
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n.size() > 15 && (n.ends_with("TXT") || n.ends_with("txt")))
      names.push_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());

  // One reused buffer, as a converter reads: a file's text is never
  // held whole.
  std::vector<char> chunk(1 << 18), channel;
  for (const std::string& name : names) {
    const int fd = ::open((in + name).c_str(), O_RDONLY);
    if (fd < 0) return 1;
    std::size_t records = 0;
    for (;;) {
      const ssize_t got = ::read(fd, chunk.data(), chunk.size());
      if (got < 0) return 1;
      if (got == 0) break;
      records += static_cast<std::size_t>(
          std::count(chunk.data(), chunk.data() + got, '\n'));
    }
    ::close(fd);
    channel.assign(4 * records, 0);
    const std::string base = out + "S_" + name.substr(0, name.size() - 4);
    for (int k = 1; k <= 9; ++k)
      if (!write_file(base + "." + std::to_string(k), channel.data(),
                      channel.size()))
        return 1;
    const std::string header = "records " + std::to_string(records) +
                               "\nchannels 9\nfile " + name + "\n";
    if (!write_file(base + ".qvt", header.data(), header.size())) return 1;
  }
  return 0;
}
