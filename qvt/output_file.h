// Opening a data set's file to be written, never through a link.
//
// A data set is written into a folder that others may write to as well.
// A symbolic link planted at a header's or a channel's path would take
// the data set's bytes to wherever it points and cut that file; a second
// hard link would change the file of the other name as well. Such a path
// is replaced by a new file of its own: the link is removed and a file
// is created where it stood, which never follows a link, so the link's
// target is never touched. A regular file of a single name is written
// over in place, as data_file relies on for speed. Anything else (a FIFO,
// a device, a folder) is refused: it is not a file that can be replaced
// by mistake.
//
// Where the system cannot tell a link from its target while opening
// (Windows), the path is looked at first and replaced the same way. One
// definition a system: qvt/platform_posix.cpp, qvt/platform_win32.cpp.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace qvt_out {

// Opens `path` read-write in binary: the regular file of a single name
// standing there (`reused` true; its bytes are still there), or a new
// empty one in place of a link or of nothing (`reused` false). Null when
// the path holds anything else or the file cannot be made.
// `absent`: the caller knows that nothing stood at the path (a folder's
// listing), so the new file is made at once, and only when something
// stands there after all is the path looked at as above.
std::FILE* open_fresh(const std::string& path, bool& reused,
                      bool absent = false);

// Opens the existing file at `path` read-write in binary, without
// following a link at it: a data set opened for update changes its own
// files only. Null when there is no such file or it is a link.
std::FILE* open_existing(const std::string& path);

// The same opens as the system's descriptors, -1 where those give null,
// and what data_file does with them. Its window is its only buffer, and
// a FILE would cost more than a copy: every stream of the process is on
// one list, locked at each open and close, so threads that open and
// close data files side by side (readers comparing data sets) would wait
// on each other.
int open_fresh_fd(const std::string& path, bool& reused, bool absent = false);
int open_existing_fd(const std::string& path);
// Read only, when it is a regular file of a single name, not reached
// through a link: a data set's own file, compared before it is written
// over. `size` gets its bytes.
int open_own_fd(const std::string& path, long long& size);
// Read only, as any reader opens a file (a link followed).
int open_read_fd(const std::string& path);
// n bytes read at byte `at` (`got` fewer only at the end of the file), or
// written there; false on failure.
bool read_at(int fd, void* to, std::size_t n, long long at, std::size_t& got);
bool write_at(int fd, const void* from, std::size_t n, long long at);
bool cut_fd(int fd, long long size);
bool sync_fd(int fd);
bool close_fd(int fd);

// Cuts the regular file open as f to `size` bytes when it is longer;
// anything else (a device) is left as it is. False when it cannot be.
bool cut_at(std::FILE* f, long long size);

// The open file's bytes on the device; false on failure.
bool sync_file(std::FILE* f);

// Whether a file made by open_fresh may stay open while it waits to be
// written: false where an open file keeps its name from being removed or
// replaced (Windows), so that it is closed and opened again instead.
bool may_stay_open();
// Whether `f`, open since open_fresh made it, is still the regular file
// of a single name at `path`: written through then, it is what a new
// open_fresh of the path would give. False when the path has been
// removed, replaced or given a link since (then open_fresh replaces it).
bool still_at(std::FILE* f, const std::string& path);

// The folder that holds `path`'s name on the device, so that a new name
// in it survives a power loss; true where the system keeps no such
// state for a program to flush.
bool sync_folder(const std::string& path);

}  // namespace qvt_out
