#include "driver/files.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

const char* read_status_text(read_status s) {
  switch (s) {
    case read_status::ok: return "read";
    case read_status::open_failed: return "cannot be opened";
    case read_status::not_regular: return "not a regular file";
    case read_status::read_failed: return "cannot be read to its end";
  }
  return "unknown read status";
}

read_status open_regular(const std::string& path, std::FILE*& file) {
  file = nullptr;
#ifdef _WIN32
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec || st.type() == fs::file_type::not_found)
    return read_status::open_failed;
  if (!fs::is_regular_file(st)) return read_status::not_regular;
  file = std::fopen(path.c_str(), "rb");
  return file == nullptr ? read_status::open_failed : read_status::ok;
#else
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
#endif
}

read_status read_all(const std::string& path, std::string& text) {
  std::FILE* file;
  if (const read_status s = open_regular(path, file); s != read_status::ok)
    return s;
  text.clear();
  char chunk[1 << 16];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    text.append(chunk, got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return failed ? read_status::read_failed : read_status::ok;
}

namespace {

// A directory entry's name as a narrow text, or nothing when it has none.
std::optional<std::string> narrow_name(const fs::path& file) {
#ifdef _WIN32
  // Converting a wide name that the code page cannot hold throws; such a
  // name cannot be opened through the narrow path text either, so skip it.
  std::string r;
  for (const wchar_t c : file.native()) {
    if (c >= 0x80) return std::nullopt;
    r += static_cast<char>(c);
  }
  return r;
#else
  return file.native();
#endif
}

}  // namespace

bool list_files(const std::string& dir, bool (*accept)(std::string_view name),
                std::vector<std::string>& names) {
  names.clear();
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), last; !ec && it != last;
       it.increment(ec)) {
    const std::optional<std::string> name = narrow_name(it->path().filename());
    if (!name || !accept(*name)) continue;
    std::error_code type_ec;
    if (it->is_regular_file(type_ec)) names.push_back(*name);
  }
  if (ec) {
    names.clear();
    return false;
  }
  // std::string compares as unsigned bytes: the same order on every
  // system.
  std::sort(names.begin(), names.end());
  return true;
}
