// Input files: opening them for reading, reading them whole, listing a
// directory, and why a read failed.
//
//   std::FILE* f;
//   if (const read_status s = open_regular(path, f); s != read_status::ok)
//     std::puts(read_status_text(s));      // "not a regular file"
//
// Only regular files are read: a FIFO would block the open until someone
// writes to it and a device such as /dev/zero never ends.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

enum class read_status {
  ok,
  open_failed,  // missing, unreadable, or the system refused
  not_regular,  // a directory, FIFO, device or socket
  read_failed,  // opened, but not read to its end
};

// The status in words, for messages and tests.
const char* read_status_text(read_status s);

// Opens `path` for reading in binary when it is a regular file. On POSIX
// the test is made on the opened file itself, so a name that is swapped
// for something else after the listing is caught too.
read_status open_regular(const std::string& path, std::FILE*& file);

// The whole file at `path`.
read_status read_all(const std::string& path, std::string& text);

// The names of the regular files (a link counts by its target) in `dir`
// that `accept` takes, sorted in byte order, whatever order the directory
// lists in. False when the directory cannot be listed (missing, not a
// directory, unreadable); `names` is then empty.
bool list_files(const std::string& dir, bool (*accept)(std::string_view name),
                std::vector<std::string>& names);
