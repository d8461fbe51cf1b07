// A fresh directory under the system's temporary directory, removed with
// everything in it when the test ends.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

class temp_dir {
 public:
  temp_dir() {
    static std::atomic<int> serial{0};
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
      path_ = base / ("qvt_read_" + std::to_string(::getpid()) + "_" +
                      std::to_string(serial++));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  ~temp_dir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

  // The path of name inside the directory, with a "/" separator.
  std::string operator/(const std::string& name) const {
    return (path_ / name).string();
  }

 private:
  std::filesystem::path path_;
};

// Writes bytes exactly, no line-end translation.
inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream os(path, std::ios_base::binary | std::ios_base::trunc);
  os.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::string& path) {
  std::ifstream is(path, std::ios_base::binary);
  return {std::istreambuf_iterator<char>(is), std::istreambuf_iterator<char>()};
}
