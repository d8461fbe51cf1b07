// A fresh directory under the system's temporary directory for one test,
// removed with everything in it when the test ends.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

// A test that makes a folder fills it: the whole-file helpers come along.
#include "tests/support/slurp.h"

class temp_dir {
 public:
  temp_dir() {
    // CTest runs test processes side by side: a name is taken only when
    // this process created the directory itself.
    static std::atomic<int> serial{0};
    const auto base = std::filesystem::temp_directory_path();
    const auto stamp =
        std::chrono::steady_clock::now().time_since_epoch().count();
    for (;;) {
      path_ = base / ("mtconv_test_" + std::to_string(stamp) + "_" +
                      std::to_string(serial++));
      std::error_code ec;
      if (std::filesystem::create_directory(path_, ec)) break;
    }
  }
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  ~temp_dir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

  // path / name as a string, the form the library takes.
  std::string operator/(const std::string& name) const {
    return (path_ / name).string();
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};
