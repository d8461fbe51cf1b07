// What a path names on disk, before qvtinfo opens it.
//
// The library opens headers and data files as plain streams: a FIFO or a
// device would block the open or the read forever, so the reports read
// only regular files and look at a path first. A link counts as what it
// points to. The plot must not land on a file of the data set it shows,
// whatever name reaches that file. One definition a system:
// qvtinfo/platform_posix.cpp, qvtinfo/platform_win32.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace qvtinfo {

struct file_look {
  bool found = false;    // the path names something
  bool regular = false;  // a regular file (behind any links)
  std::int64_t size = 0;
  std::string error;     // the system's reason when not found
};

file_look look_at(const std::string& path);

// True when both paths name one existing file: the same device and inode
// (on Windows, std::filesystem::equivalent).
bool same_file(const std::string& a, const std::string& b);

}  // namespace qvtinfo
