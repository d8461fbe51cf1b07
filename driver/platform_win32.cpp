#include "driver/platform.h"

#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <system_error>
#include <thread>

read_status open_regular(const std::string& path, std::FILE*& file) {
  file = nullptr;
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (ec || st.type() == std::filesystem::file_type::not_found)
    return read_status::open_failed;
  if (!std::filesystem::is_regular_file(st)) return read_status::not_regular;
  file = std::fopen(path.c_str(), "rb");
  return file == nullptr ? read_status::open_failed : read_status::ok;
}

bool file_size(std::FILE* file, std::uint64_t& size) {
  struct _stat64 st;
  if (::_fstat64(::_fileno(file), &st) != 0) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

// A file is read in one piece: the C runtime has no positioned read that
// leaves the file's own position alone.
bool positional_reads() { return false; }

bool read_at(std::FILE*, char*, std::size_t, std::uint64_t, std::size_t& got) {
  got = 0;
  return false;
}

std::FILE* create_new_file(const std::string& path) {
  // "x": fails when the file exists (C11).
  return std::fopen(path.c_str(), "wbx");
}

bool file_stamp(const std::string& path, std::uint64_t& size,
                std::int64_t& mtime_ns) {
  struct _stat64 st;
  if (::_stat64(path.c_str(), &st) != 0) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  mtime_ns = static_cast<std::int64_t>(st.st_mtime) * 1000000000;
  return true;
}

long process_id() { return static_cast<long>(::_getpid()); }

std::optional<std::string> narrow_name(const std::filesystem::path& file) {
  // Converting a wide name that the code page cannot hold throws; such a
  // name cannot be opened through the narrow path text either, so skip it.
  std::string r;
  for (const wchar_t c : file.native()) {
    if (c >= 0x80) return std::nullopt;
    r += static_cast<char>(c);
  }
  return r;
}

char directory_separator() { return '\\'; }

void populate_storage(const void*, const void*) {}

unsigned usable_processors() {
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}
